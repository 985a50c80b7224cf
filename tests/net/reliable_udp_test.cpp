/*
 * Tests the reliable layer over datagrams: resending, acknowledging, discarding bad or repeated
 * packets, and the limits per socket. A sends to the relay's port and B's answers go back there,
 * so the edit function given to Relay decides what is lost, changed or doubled. Nothing crosses
 * until a test calls Relay, and the sockets work when the test ticks them. What reached the relay
 * is kept in m_seen, from which the tests count sends and acknowledgements; other tests send
 * hand-built packets straight to B.
 */
#include "net_fixture.h"

#include "net/reliable_udp.h"
#include "platform/crc32.h"

namespace {

// Lays out a packet as checksum (4 bytes), type (1), three zero bytes, sequence (4), then the body
// from byte 12. The checksum covers what follows it: for the body "hi" the packet is 14 bytes and
// the checksum is taken over the last 10.
std::string RelyPacket(uint8_t type, uint32_t sequence, const std::string& body)
{
    // The leading zero word just holds the checksum's place, so that the offsets are right while
    // it is computed.
    std::string packet = Word(0) + std::string(1, char(type)) + std::string(3, '\0') + Word(sequence) + body;
    const uint32_t crc = CRC32_Buffer(packet.data() + 4, int(packet.size()) - 4);
    return Word(crc) + packet.substr(4);
}

// 0xFF marks a datagram too short to have a type byte; it matches none of the types counted here.
uint8_t TypeOf(const std::string& packet)
{
    return packet.size() > 4 ? uint8_t(packet[4]) : 0xFF;
}

// Two reliable sockets, A and B, that reach each other only through a relay the test runs.
class ReliableUdpTest : public NetworkTest
{
  protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        m_a = MakeSocket();
        m_b = MakeSocket();
        ASSERT_TRUE(m_relay.BindAny());
    }
    void TearDown() override
    {
        // The options are shared by all sockets and outlive a test, so the values the other tests
        // count on, such as the three seconds before a resend, are put back.
        Rely_SetOption("resend_time", "3");
        Rely_SetOption("ack_send_time", "1");
        NetworkTest::TearDown();
    }

    // Asks for port 0, so the system picks a free port and PortOf reads it back.
    int MakeSocket()
    {
        const int socket = int(Num("network_create_socket_ext", {N(1), N(0)}));
        Num("network_set_config", {N(2), N(socket)});
        return socket;
    }
    static int PortOf(int socket)
    {
        SOsSocketAddress a;
        return OsSocket_LocalAddress(g_SocketTable[socket].socket->m_handle, &a) ? a.port : -1;
    }
    // Answers the payload's size, without the packet header: 5 for "hello".
    double SendFromA(const std::string& payload)
    {
        return Num("network_send_udp", {N(m_a), Str("127.0.0.1"), N(m_relay.Port()), N(Buffer(payload)),
                                        N(double(payload.size()))});
    }
    // Passes what reached the relay on to the other socket; `edit` may change or drop
    // (empty) each datagram. The datagrams seen, by sender ("A" or "B").
    void Relay(const std::function<std::string(const std::string& from, const std::string& bytes)>& edit)
    {
        std::string bytes;
        int port = 0;
        while (m_relay.TakeDatagram(&bytes, &port)) {
            // Whatever did not come from A's current port counts as B's.
            const std::string from = port == PortOf(m_a) ? "A" : "B";
            // Noted before the edit, so a datagram that is dropped or changed still counts as
            // sent.
            m_seen.emplace_back(from, bytes);
            const std::string out = edit(from, bytes);
            // Goes out from the relay's own socket, so the receiver takes the relay for its peer
            // and sends its acknowledgements there.
            if (!out.empty()) m_relay.SendTo(from == "A" ? PortOf(m_b) : PortOf(m_a), out);
        }
    }
    void RelayFor(int milliseconds,
                  const std::function<std::string(const std::string&, const std::string&)>& edit)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            Network_Tick();
            Collect();
            Relay(edit);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static std::string Pass(const std::string&, const std::string& bytes) { return bytes; }
    // The tests look for type 1, which carries data, and type 2, which carries acknowledgements.
    size_t Seen(const std::string& from, uint8_t type) const
    {
        size_t n = 0;
        for (const auto& [who, bytes] : m_seen)
            if (who == from && TypeOf(bytes) == type) ++n;
        return n;
    }

    int m_a = -1;
    int m_b = -1;
    CRawPeer m_relay{EOsSocketType::Datagram};
    std::vector<std::pair<std::string, std::string>> m_seen;
};

} // namespace

TEST_F(ReliableUdpTest, ADroppedFirstSendIsResentOnceItIsDue)
{
    ASSERT_EQ(SendFromA("hello"), 5);
    bool dropped = false;
    const auto dropFirst = [&](const std::string& from, const std::string& bytes) {
        if (from == "A" && !dropped) {
            dropped = true;
            return std::string();
        }
        return bytes;
    };
    // 300 ms here and 200 ms below stay well under the three seconds, so a second copy by then
    // would be a resend sent too early.
    TickFor(300);
    Relay(dropFirst);
    ASSERT_TRUE(dropped);
    TickFor(200);
    Relay(dropFirst);
    EXPECT_EQ(Seen("A", 1), 1u) << "not resent before three seconds";
    EXPECT_EQ(Count(eNetworkEvent_Data), 0u);

    // The shorter time also applies to the packet that is already waiting.
    Rely_SetOption("resend_time", "0.2");
    ASSERT_TRUE(TickUntil([&] {
        Relay(dropFirst);
        return Count(eNetworkEvent_Data) == 1;
    }));
    // At least two, as a further resend may leave before the acknowledgement is back.
    EXPECT_GE(Seen("A", 1), 2u);
    EXPECT_EQ(m_events[0].bufferBytes, "hello");
    EXPECT_EQ(m_events[0].Num("id"), m_b);
    EXPECT_EQ(m_events[0].Num("size"), 5);
}

TEST_F(ReliableUdpTest, AFlippedByteIsDiscardedAndADuplicateDeliveredOnce)
{
    ASSERT_EQ(SendFromA("flip me"), 7);
    ASSERT_EQ(SendFromA("twice"), 5);
    int fromA = 0;
    const auto flipThenDuplicate = [&](const std::string& from, const std::string& bytes) {
        if (from != "A") return bytes;
        if (fromA++ == 0) {
            std::string flipped = bytes;
            // Byte 14 is in the body, which begins at byte 12, so type and sequence stay right and
            // the checksum alone gives the change away.
            flipped[14] = char(flipped[14] ^ 0x20);
            return flipped;
        }
        // Sent once here and once more by Relay through the return value.
        m_relay.SendTo(PortOf(m_b), bytes);
        return bytes;
    };
    ASSERT_TRUE(TickUntil([&] {
        Relay(flipThenDuplicate);
        return Logged("Already received packet");
    }));
    TickFor(20);
    const std::string relay = "127.0.0.1:" + std::to_string(m_relay.Port());
    EXPECT_TRUE(Logged("RELY: crc on incoming packet from " + relay + " does not match, discarding!\n"));
    // The damaged packet is not due for a resend yet, so "twice" is the one delivery. It is not
    // held back for the packet before it.
    ASSERT_EQ(Count(eNetworkEvent_Data), 1u);
    EXPECT_EQ(m_events[0].bufferBytes, "twice");
}

TEST_F(ReliableUdpTest, MalformedDatagramsAreDiscardedWithTheirReason)
{
    struct SCase
    {
        std::string bytes;
        const char* line;
    };
    // The cases fail at different checks. "plain" is shorter than a header; the longer text has a
    // wrong checksum; type 9 has a right checksum but no meaning. The last has a type and a right
    // checksum over its bytes 4 to 7, but ends before the sequence number.
    const SCase cases[] = {
        {"plain", "(too short).  discarding!\n"},
        {"plain text, no header", "does not match, discarding!\n"},
        {RelyPacket(9, 1, "x"), "(unknown type).  discarding!\n"},
        {RelyPacket(1, 1, "").substr(0, 8).replace(0, 4, Word(CRC32_Buffer("\x01\0\0\0", 4))),
         "(too short)."},
    };
    for (const SCase& c : cases) {
        // Cleared so that a line from an earlier case cannot satisfy this one.
        m_log.m_text.clear();
        m_relay.SendTo(PortOf(m_b), c.bytes);
        EXPECT_TRUE(TickUntil([&] { return Logged(c.line); })) << c.line;
    }
    EXPECT_EQ(Count(eNetworkEvent_Data), 0u);
}

TEST_F(ReliableUdpTest, AnAcknowledgedPacketIsNotResent)
{
    Rely_SetOption("resend_time", "0.2");
    Rely_SetOption("ack_send_time", "0.05");
    ASSERT_EQ(SendFromA("once"), 4);
    // 600 ms is three resend times, so a sender that ignored the acknowledgement would show up
    // with more than one packet.
    RelayFor(600, Pass);
    EXPECT_EQ(Seen("A", 1), 1u);
    EXPECT_GE(Seen("B", 2), 1u);
    EXPECT_EQ(Count(eNetworkEvent_Data), 1u);
}

TEST_F(ReliableUdpTest, PendingAcknowledgementsGoOutBeforeTheRingWraps)
{
    Rely_SetOption("ack_send_time", "10"); // the timer cannot be what sends them
    for (int i = 0; i < 254; ++i) {
        ASSERT_EQ(SendFromA("p" + std::to_string(i)), double(std::to_string(i).size() + 1));
        // Emptied every 16 packets, so that few datagrams wait in a socket's receive buffer. The
        // last 14 (240 to 253) are passed on in the wait below.
        if (i % 16 == 15) {
            Relay(Pass);
            Network_Tick();
        }
    }
    ASSERT_TRUE(TickUntil([&] {
        Relay(Pass);
        return Seen("B", 2) >= 1;
    })) << "no acknowledgement before the timer";
    EXPECT_EQ(Count(eNetworkEvent_Data), 254u);
    std::string acks;
    for (const auto& [who, bytes] : m_seen)
        if (who == "B" && TypeOf(bytes) == 2) acks = bytes;
    // One packet acknowledges the whole run: a 12-byte header and 254 sequence numbers of 4 bytes
    // make 1028 bytes.
    EXPECT_EQ(acks.size(), 12u + 254u * 4u);
}

TEST_F(ReliableUdpTest, ADestroyedSocketsPacketsAreNotResentFromItsSuccessor)
{
    ASSERT_EQ(SendFromA("orphan"), 6);
    // Swallows the first send, so the packet is still unacknowledged when its socket goes.
    Relay([](const std::string&, const std::string&) { return std::string(); });
    Call("network_destroy", {N(m_a)});
    ASSERT_EQ(MakeSocket(), m_a) << "the successor takes the same handle";
    Rely_SetOption("resend_time", "0.05");
    TickFor(250);
    Relay(Pass);
    // A resend from the successor would count as a second one from A, and one from another port
    // would count as B's, so these two checks cover both.
    EXPECT_EQ(Seen("A", 1), 1u);
    EXPECT_EQ(Seen("B", 1), 0u);
}

TEST_F(ReliableUdpTest, ASocketKeepsAtMostItsPeerLimit)
{
    // Runs one past the limit; the extra sender is the one refused.
    for (int sender = 0; sender <= kRelyMaxPeersPerSocket; ++sender) {
        // Each from its own loopback address, so reused ports still make new senders.
        SOsSocketAddress from = CRawPeer::Loopback(0);
        // Sender 0 gets 1.1 as the last two parts of its address, sender 249 gets 1.250 and sender
        // 250 gets 2.1.
        from.bytes[2] = uint8_t(sender / 250 + 1);
        from.bytes[3] = uint8_t(sender % 250 + 1);
        CRawPeer peer(EOsSocketType::Datagram);
        ASSERT_TRUE(OsSocket_SetDualStack(peer.m_handle) && OsSocket_Bind(peer.m_handle, from));
        // All use sequence 1, so the packets pass as new only because their senders are told
        // apart.
        peer.SendTo(PortOf(m_b), RelyPacket(1, 1, "hi"));
        if (sender % 64 == 63) Network_Tick();
    }
    ASSERT_TRUE(TickUntil([&] { return Logged("RELY: too many peers on socket"); }));
    EXPECT_EQ(Count(eNetworkEvent_Data), size_t(kRelyMaxPeersPerSocket));
}

TEST_F(ReliableUdpTest, UnacknowledgedPacketsAreBoundedPerSocket)
{
    // One more than the limit. The last send still answers 1, so the caller sees no difference and
    // the log is where the drop shows.
    for (int i = 0; i <= kRelyMaxResendsPerSocket; ++i) {
        ASSERT_EQ(SendFromA("x"), 1);
        if (i % 256 == 255) Relay([](const std::string&, const std::string&) { return std::string(); });
    }
    EXPECT_TRUE(Logged("RELY: too many unacknowledged packets on socket " + std::to_string(m_a) +
                       ", dropping packet "));
}
