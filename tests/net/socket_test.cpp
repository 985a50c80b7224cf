/*
 * Drives client sockets through the script functions and checks the events, return values and log
 * lines that follow. Stream and datagram tests talk to bare loopback peers, so the exact bytes on
 * the wire are under the test's control. The WebSocket test swaps in a fake client and feeds it
 * messages. Results of asynchronous work show up only while the fixture ticks, so a test first
 * acts, then ticks until the expected event count is reached, and only then reads m_events.
 */
#include "net_fixture.h"

#include "net/websocket_client.h"
#include "platform/timing.h"
#include "runtime/command_line.h"

#include <deque>

namespace {

// A WebSocket client whose messages the test hands in and whose sends it reads back.
class CFakeWebSocket : public WebSocketClient
{
  public:
    // Poll and Wait answer at once with m_opened, so the test decides whether the connection
    // counts as open. The default of 1 makes the first poll succeed.
    int Poll() override { return m_opened; }
    int Wait(int) override { return m_opened; }
    bool Send(const void* bytes, int size, bool text) override
    {
        // The bytes are copied along with the text flag, so a test can still compare them after
        // the sender's buffer has changed or gone.
        m_sent.emplace_back(std::string(static_cast<const char*>(bytes), size_t(size)), text);
        return true;
    }
    bool Receive(const uint8_t** bytes, int* size, bool* text) override
    {
        if (m_inbox.empty()) return false;
        // The message moves into m_current before its queue entry is popped, because the caller
        // gets a pointer and not a copy. That pointer holds until the next Receive that returns a
        // message.
        m_current = m_inbox.front().first;
        *text = m_inbox.front().second;
        m_inbox.pop_front();
        *bytes = reinterpret_cast<const uint8_t*>(m_current.data());
        *size = int(m_current.size());
        return true;
    }
    bool IsClosed() override { return false; }

    int m_opened = 1;
    std::deque<std::pair<std::string, bool>> m_inbox;
    std::vector<std::pair<std::string, bool>> m_sent;
    std::string m_current;
};

} // namespace

TEST_F(NetworkTest, ConnectsToAClosedPortFail)
{
    CRawPeer closed;
    ASSERT_TRUE(closed.BindAny()); // bound, never listening: connects are refused
    const int blocking = int(Num("network_create_socket", {N(0)}));
    EXPECT_EQ(Num("network_connect", {N(blocking), Str("127.0.0.1"), N(closed.Port())}), -1);
    EXPECT_TRUE(Logged("Socket error connecting\n"));

    const int async = int(Num("network_create_socket", {N(0)}));
    // The asynchronous call returns the socket's own handle straight away. The refusal comes
    // later, as a connect event with succeeded set to 0.
    ASSERT_EQ(Num("network_connect_async", {N(async), Str("127.0.0.1"), N(closed.Port())}), async);
    EXPECT_FALSE(g_network_async_connect) << "the mode is only borrowed for the call";
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_NonBlockingConnect) == 1; }));
    // Ticking goes on after the first event so that a second report of the same failure would show
    // up in the size check below.
    TickFor(10);
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_events[0].Num("succeeded"), 0);
    EXPECT_EQ(m_events[0].Num("socket"), async);
}

TEST_F(NetworkTest, RawStreamsArriveReadByReadAndFramedBytesUnwrapped)
{
    CRawPeer listener;
    ASSERT_TRUE(listener.BindAny());
    ASSERT_TRUE(OsSocket_Listen(listener.m_handle, 1));
    const int client = int(Num("network_create_socket", {N(0)}));
    ASSERT_EQ(Num("network_connect_raw", {N(client), Str("127.0.0.1"), N(listener.Port())}), 0);
    // The connect above has already returned by now. The system completes it from the listen
    // queue, so accepting afterwards on the same thread does not deadlock.
    const OsSocketHandle peer = OsSocket_Accept(listener.m_handle, nullptr);
    ASSERT_NE(peer, kOsInvalidSocket);
    const std::string sends[] = {"hello", Framed("unwrapped")};
    // Each send waits for its own data event before the next one goes out. A TCP stream keeps no
    // message borders, so two sends in a row could arrive in a single read and give one event
    // instead of two.
    for (const std::string& bytes : sends) {
        OsSocket_Send(peer, bytes.data(), int(bytes.size()));
        const size_t before = Count(eNetworkEvent_Data);
        ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Data) > before; }));
    }
    OsSocket_Close(peer);
    ASSERT_EQ(m_events.size(), 2u);
    EXPECT_EQ(m_events[0].bufferBytes, "hello");
    EXPECT_EQ(m_events[1].bufferBytes, "unwrapped");
    // The size counts the payload alone: "unwrapped" has 9 bytes, and the 12-byte packet header in
    // front of it is left out.
    EXPECT_EQ(m_events[1].Num("size"), 9);
    EXPECT_EQ(m_events[1].Num("id"), client);
    EXPECT_EQ(m_events[1].Text("ip"), "127.0.0.1:" + std::to_string(listener.Port()));
}

TEST_F(NetworkTest, DatagramsAreDeliveredOneByOne)
{
    // Port 0 lets the system choose a free port, which is why the bound address is read back
    // before anything is sent.
    const int socket = int(Num("network_create_socket_ext", {N(1), N(0)}));
    ASSERT_GE(socket, 0);
    SOsSocketAddress bound;
    ASSERT_TRUE(OsSocket_LocalAddress(g_SocketTable[socket].socket->m_handle, &bound));
    CRawPeer sender(EOsSocketType::Datagram);
    ASSERT_TRUE(sender.BindAny());
    sender.SendTo(bound.port, "");
    sender.SendTo(bound.port, "plain");
    sender.SendTo(bound.port, Framed("framed"));
    // The framed packet is 12 header bytes plus 8 payload bytes. Cutting it to 14 leaves the whole
    // header and 2 payload bytes, which gives the "announces 8 bytes but holds 2" line checked
    // below. No event is expected for it, and "after" must still get through.
    sender.SendTo(bound.port, Framed("too long").substr(0, 14));
    sender.SendTo(bound.port, "after");
    // The empty datagram ends a read pass without an event, and holds up nothing behind it.
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Data) == 3; }));
    const std::string want[] = {"plain", "framed", "after"};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_events[i].bufferBytes, want[i]) << i;
    EXPECT_EQ(m_events[2].Num("port"), sender.Port());
    EXPECT_EQ(m_events[2].Text("ip"), "127.0.0.1");
    EXPECT_TRUE(Logged("packet announces 8 bytes but holds 2, dropping it\n"));
}

TEST_F(NetworkTest, SendUdpFramesUnlessRaw)
{
    const int socket = int(Num("network_create_socket", {N(1)}));
    CRawPeer receiver(EOsSocketType::Datagram);
    ASSERT_TRUE(receiver.BindAny());
    const int buffer = Buffer("data");
    // The framed send reports what went out on the wire: 12 header bytes plus 4 of payload make
    // 16. The raw send below adds nothing and reports 4.
    EXPECT_EQ(Num("network_send_udp", {N(socket), Str("127.0.0.1"), N(receiver.Port()), N(buffer), N(4)}),
              16);
    EXPECT_EQ(Num("network_send_udp_raw", {N(socket), Str("localhost"), N(receiver.Port()), N(buffer), N(4)}),
              4);
    std::string got;
    int port = 0;
    ASSERT_TRUE(TickUntil([&] { return receiver.TakeDatagram(&got, &port); }));
    EXPECT_EQ(got, Framed("data"));
    ASSERT_TRUE(TickUntil([&] { return receiver.TakeDatagram(&got, &port); }));
    EXPECT_EQ(got, "data");
}

TEST_F(NetworkTest, WebSocketClientsHandshakeAndDeliverMessages)
{
    const int socket = int(Num("network_create_socket", {N(eSocketType_ws)}));
    kvSocket* ws = g_SocketTable[socket].socket;
    auto* fake = new CFakeWebSocket; // the socket owns it, as it owns the client it starts
    ws->m_pWebSocketClient = fake;
    // These fields put the socket into the state of a connection that is still opening and wants
    // the framed handshake, so the next ticks carry on from there without any real connect.
    ws->m_wsOpeningPending = true;
    ws->m_handshakeRequested = true;
    ws->m_connectStart = Timing_GetTime();
    // Both server messages of the handshake are queued up front. The client should send exactly
    // one reply between them and then report success.
    fake->m_inbox.emplace_back(std::string(kHandshakeGreeting, kHandshakeGreetingSize), false);
    fake->m_inbox.emplace_back(HandshakeAnswer(), false);
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_NonBlockingConnect) == 1; }));
    EXPECT_EQ(m_events[0].Num("succeeded"), 1);
    ASSERT_EQ(fake->m_sent.size(), 1u);
    EXPECT_EQ(fake->m_sent[0].first, HandshakeReply());
    EXPECT_FALSE(fake->m_sent[0].second) << "the reply goes as a binary message";

    // Every packet of a message is delivered, each with its message's kind.
    fake->m_inbox.emplace_back(Framed("text") + "raw tail", true);
    fake->m_inbox.emplace_back("binary", false);
    // The empty message yields no data event. It is noticed only through the log line awaited at
    // the end of this step.
    fake->m_inbox.emplace_back("", false);
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Data) == 3; }));
    // Index 0 holds the connect event, so data starts at 1. Type 2 stands for a text message and
    // type 1 for a binary one.
    EXPECT_EQ(m_events[1].bufferBytes, "text");
    EXPECT_EQ(m_events[1].Num("message_type"), 2);
    EXPECT_EQ(m_events[2].bufferBytes, "raw tail");
    EXPECT_EQ(m_events[2].Num("message_type"), 2);
    EXPECT_EQ(m_events[3].bufferBytes, "binary");
    EXPECT_EQ(m_events[3].Num("message_type"), 1);
    EXPECT_TRUE(TickUntil(
        [&] { return Logged("Got a WebSocket message, but UnpackVXS() didn't like it, dropping!\n"); }));

    const int buffer = Buffer("out");
    // Unlike the UDP send, this returns the 3 payload bytes although the message carries the
    // header as well. It goes out as binary, while the fourth argument 2 of the raw send below
    // asks for text.
    EXPECT_EQ(Num("network_send_packet", {N(socket), N(buffer), N(3)}), 3);
    EXPECT_EQ(Num("network_send_raw", {N(socket), N(buffer), N(3), N(2)}), 3);
    ASSERT_EQ(fake->m_sent.size(), 3u);
    EXPECT_EQ(fake->m_sent[1], std::make_pair(Framed("out"), false));
    EXPECT_EQ(fake->m_sent[2], std::make_pair(std::string("out"), true));
}

TEST_F(NetworkTest, NetworkDebugDumpsWhatIsWrittenAndReceived)
{
    const int server = FramedServer(4, true);
    const int client = ConnectedClient(server, true);
    // Dumping is switched on only after the client has connected, so the dumps come from this one
    // packet.
    g_CommandLine.networkDebug = true;
    Num("network_send_packet", {N(client), N(Buffer("dump me")), N(7)});
    // The outcome is kept in a variable and the global flag is cleared before the assertion. A
    // failing ASSERT leaves the function at once and would otherwise leave dumping on for later
    // tests.
    const bool received = TickUntil([&] { return Count(eNetworkEvent_Data) == 1; });
    g_CommandLine.networkDebug = false;
    ASSERT_TRUE(received);
    EXPECT_TRUE(Logged("WRI : "));
    EXPECT_TRUE(Logged("00000000 ::  64 75 6d 70 20 6d 65\t d u m p . m e\n"));
    EXPECT_TRUE(Logged("RCV : "));
    // The received dump includes the header: 12 header bytes, with the payload length 7 in the
    // last four, then "dump" fill the 16-byte row. The written dump above starts directly with the
    // payload, and its space is shown as a dot.
    EXPECT_TRUE(Logged("00000000 ::  de c0 ad de 0c 00 00 00 07 00 00 00 64 75 6d 70\t"));
}
