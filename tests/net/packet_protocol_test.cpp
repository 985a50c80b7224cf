/*
 * Checks how a byte stream is cut into packets, and how the client side of the connect handshake
 * ends when it succeeds, is refused or gets wrong words. The cutting tests are pure memory work:
 * hand-built chunks go through Cut, or straight into the cutter, and no socket is opened. The
 * handshake tests run over loopback, against a framed server or a raw listener that plays the
 * server by hand, and judge the result by return values, log lines and posted events.
 */
#include "net_fixture.h"

namespace {

// Feeds the chunks through one holding area as successive reads would, and lists the
// packets cut (and "!" where a header was malformed).
std::vector<std::string> Cut(const std::vector<std::string>& chunks)
{
    // Lives across all the chunks, so the bytes left over from one read are there to be joined
    // with the next.
    SHoldingArea hold;
    std::vector<std::string> packets;
    for (const std::string& chunk : chunks) {
        const uint8_t* cursor = reinterpret_cast<const uint8_t*>(chunk.data());
        const uint8_t* end = cursor + chunk.size();
        const uint8_t* packet = nullptr;
        int32_t length = 0;
        // One read may hold several packets. The loop relies on the cutter to move the cursor past
        // what it took and to answer Incomplete once nothing whole is left.
        for (;;) {
            const EUnpack cut = UnpackVXS(hold, &cursor, &end, &packet, &length);
            if (cut == EUnpack::Incomplete) break;
            if (cut == EUnpack::Malformed) {
                // A bad header gives up the rest of its chunk, since there is no telling where the
                // next packet would start.
                packets.push_back("!");
                break;
            }
            // Copied at once, because the next call sets the packet pointer anew.
            packets.emplace_back(reinterpret_cast<const char*>(packet), size_t(length));
        }
    }
    return packets;
}

// The last word is the size of the whole packet, header included: 20 stands for these 12 bytes and
// 8 more.
std::string DebugHead(uint32_t size)
{
    return Word(kDebugPacketMagic) + Word(kDebugPacketHeaderSize) + Word(size);
}

} // namespace

TEST(UnpackVXS, CutsStreamsIntoPackets)
{
    const std::string one = Framed("hello");
    const std::string two = Framed("world!");
    // The header size word says 16, yet the packet ends after 12 + 3 = 15 bytes, so that word has
    // no say in the length. If it had, 19 bytes would be needed and nothing would be cut.
    const std::string odd = Word(kPacketMagic) + Word(16) + Word(3) + "abc";
    const std::string debug = DebugHead(20) + "12345678";
    struct SCase
    {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> want;
    };
    // Framed("hello") is 12 + 5 = 17 bytes, so a split at 14 leaves two payload bytes in the first
    // read and a split at 5 cuts the header's second word. In the 4 GB case, 0xFFFFFFFF + 12 would
    // wrap to 11 in 32 bits and pass for a tiny packet. Bytes without a known first word come out
    // as they were read.
    const SCase cases[] = {
        {"split over two reads", {one.substr(0, 14), one.substr(14)}, {one}},
        {"split inside the header", {one.substr(0, 5), one.substr(5)}, {one}},
        {"two in one read", {one + two}, {one, two}},
        {"one and a half, then the rest", {one + two.substr(0, 3), two.substr(3)}, {one, two}},
        {"raw bytes", {"hello"}, {"hello"}},
        {"raw read after raw read", {"abc", "defgh"}, {"abc", "defgh"}},
        {"header size other than 12", {odd}, {odd}},
        {"debugger packet by its size word", {debug + "tail"}, {debug, "tail"}},
        {"empty framed packet", {Framed("")}, {Framed("")}},
        {"4 GB header", {Word(kPacketMagic) + Word(12) + Word(0xFFFFFFFF) + "x"}, {"!"}},
        {"over the packet limit", {Word(kPacketMagic) + Word(12) + Word(uint32_t(kMaxPacketSize))}, {"!"}},
        {"debugger size 0", {DebugHead(0) + "rest"}, {"!"}},
        {"debugger size under 16", {DebugHead(15) + "rest"}, {"!"}},
        {"good packet, then a bad header", {one + DebugHead(3)}, {one, "!"}},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Cut(c.chunks), c.want) << c.what;
}

TEST(UnpackVXS, APacketAtTheLimitIsHeldNotRefused)
{
    SHoldingArea hold;
    // The limit counts the header too: this payload plus its header is exactly kMaxPacketSize,
    // while the refused case above is one header larger.
    const std::string head =
        Word(kPacketMagic) + Word(12) + Word(uint32_t(kMaxPacketSize - kPacketHeaderSize));
    const uint8_t* cursor = reinterpret_cast<const uint8_t*>(head.data());
    const uint8_t* end = cursor + head.size();
    const uint8_t* packet = nullptr;
    int32_t length = 0;
    EXPECT_EQ(UnpackVXS(hold, &cursor, &end, &packet, &length), EUnpack::Incomplete);
    // The twelve header bytes have moved into the holding area, to wait for a payload that this
    // test does not send.
    EXPECT_EQ(hold.pending, 12);
}

TEST_F(NetworkTest, BlockingHandshakeRefusedWithByeTimesOutInStepOne)
{
    // The first client takes the only place, so the second is turned away with a bye where step
    // one waits for the greeting. The shorter time-out keeps the blocking call brief.
    const int server = FramedServer(1);
    ConnectedClient(server);
    g_network_connect_timeout = 150;
    const int second = int(Num("network_create_socket", {N(0)}));
    EXPECT_EQ(Num("network_connect", {N(second), Str("127.0.0.1"), N(ServerPort(server))}), -1);
    EXPECT_TRUE(Logged("Client Refused: 127.0.0.1\n"));
    EXPECT_TRUE(Logged("Socket(" + std::to_string(second) + "): Handshake step 1 timed out (start="));
}

TEST_F(NetworkTest, BlockingConnectToAFramedServerCompletesTheHandshake)
{
    const int server = FramedServer();
    const int client = int(Num("network_create_socket", {N(0)}));
    // A blocking connect answers 0 for success, where the asynchronous one answers with the
    // client's handle.
    EXPECT_EQ(Num("network_connect", {N(client), Str("localhost"), N(ServerPort(server))}), 0);
    EXPECT_TRUE(Logged("Socket(" + std::to_string(client) + "): Synchronous connection completed\n"));
    Collect();
    EXPECT_EQ(Count(eNetworkEvent_Connect, server), 1u);
    EXPECT_EQ(Count(eNetworkEvent_NonBlockingConnect), 0u) << "blocking connects post no result";
}

TEST_F(NetworkTest, WrongAnswerWordsFailTheClientsHandshake)
{
    CRawPeer listener;
    ASSERT_TRUE(listener.BindAny());
    ASSERT_TRUE(OsSocket_Listen(listener.m_handle, 1));
    const int client = int(Num("network_create_socket", {N(0)}));
    ASSERT_EQ(Num("network_connect_async", {N(client), Str("127.0.0.1"), N(listener.Port())}), client);
    TickFor(20);
    SOsSocketAddress peer;
    const OsSocketHandle accepted = OsSocket_Accept(listener.m_handle, &peer);
    ASSERT_NE(accepted, kOsInvalidSocket);
    OsSocket_Send(accepted, kHandshakeGreeting, kHandshakeGreetingSize);
    // The first word and the size are right and the second word is wrong, so a client that looked
    // at the first word alone would let this pass.
    const std::string wrong = Word(kHandshakeAnswerWord1) + Word(12345) + Word(12);
    std::string reply;
    ASSERT_TRUE(TickUntil([&] {
        char bytes[64];
        // Asks for waiting bytes first, so the receive does not hold up the ticks that make the
        // client send its reply.
        const int n =
            OsSocket_BytesAvailable(accepted) > 0 ? OsSocket_Receive(accepted, bytes, sizeof bytes) : 0;
        if (n > 0) reply.append(bytes, size_t(n));
        return reply.size() >= kHandshakeReplySize;
    }));
    EXPECT_EQ(reply, HandshakeReply());
    OsSocket_Send(accepted, wrong.data(), int(wrong.size()));
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_NonBlockingConnect) == 1; }));
    OsSocket_Close(accepted);
    EXPECT_EQ(m_events[0].Num("succeeded"), 0);
    // The log prints the words as signed 32-bit numbers, hence the cast.
    EXPECT_TRUE(Logged("ProcessVXSHandshakeData2 failed SIG1 " +
                       std::to_string(int32_t(kHandshakeAnswerWord1)) + " SIG2 12345 Size 12\n"));
    EXPECT_TRUE(
        Logged("Socket(" + std::to_string(client) + "): Handshake step 2 failed (format mismatch).\n"));
}
