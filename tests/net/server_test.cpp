/*
 * Runs framed, WebSocket, datagram and debugger servers over loopback, against the library's own
 * clients and against raw peers that write their bytes by hand. A framed client gets a greeting,
 * sends a reply and gets an answer; then the server posts Connect, and later Data and Disconnect.
 * Connect and Disconnect carry the server's handle as id and the connection's as socket, while
 * Data on a stream carries the connection's as id. The sockets move when a test ticks them, and
 * the events pile up in m_events unless it clears them.
 */
#include "net_fixture.h"

#include "platform/buffer.h"

namespace {

// The headers passed in must end with their own line breaks; the blank line added here ends the
// request.
std::string Upgrade(const std::string& headers)
{
    return "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

} // namespace

TEST_F(NetworkTest, FramedConnectExchangeAndCloseRaiseTheirEvents)
{
    const int server = FramedServer();
    const int client = int(Num("network_create_socket", {N(0)}));
    // Answers with the client's handle at once. Whether the connection was made comes later, as an
    // event.
    ASSERT_EQ(Num("network_connect_async", {N(client), Str("127.0.0.1"), N(ServerPort(server))}), client);
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Connect) == 1; }));
    ASSERT_EQ(m_events.size(), 2u);
    // Both finish in the same pass; the lower handle (the server's) is visited first.
    const SNetEvent& connected = m_events[0];
    const SNetEvent& result = m_events[1];
    EXPECT_EQ(result.Type(), eNetworkEvent_NonBlockingConnect);
    EXPECT_EQ(result.Num("succeeded"), 1);
    EXPECT_EQ(result.Num("socket"), client);
    EXPECT_EQ(result.Num("id"), client);
    EXPECT_EQ(result.Text("ip"), "127.0.0.1:" + std::to_string(ServerPort(server)));
    EXPECT_EQ(connected.Type(), eNetworkEvent_Connect);
    EXPECT_EQ(connected.Num("id"), server);
    EXPECT_EQ(connected.Text("ip"), "127.0.0.1");
    EXPECT_EQ(connected.Num("port"), 0) << "the server's own port field";
    EXPECT_GT(connected.Num("other_port"), 0);
    // Copied out of the event, because later ticks add to m_events and may leave the references
    // above dangling.
    const int accepted = int(connected.Num("socket"));
    EXPECT_EQ(g_SocketTable[accepted].serverClient, 1);

    // The count includes the frame: 12 bytes of header and 5 of payload. The receiver's event
    // below reports 5, since the header is taken off.
    ASSERT_EQ(Num("network_send_packet", {N(client), N(Buffer("ping!")), N(5)}), 17);
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Data) == 1; }));
    const SNetEvent& data = m_events.back();
    EXPECT_EQ(data.Num("id"), accepted);
    EXPECT_EQ(data.Num("size"), 5);
    EXPECT_EQ(data.bufferBytes, "ping!");
    // The buffer can be read while the event runs and is gone right after, so a game that wants
    // the bytes later must copy them.
    EXPECT_TRUE(data.bufferLiveDuringEvent);
    EXPECT_FALSE(data.Has("message_type"));
    EXPECT_EQ(Buffer_Get(int(data.Num("buffer"))), nullptr) << "the buffer goes with its event";

    Call("network_destroy", {N(client)});
    // The server learns of the close by reading from its side, which takes some ticks.
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Disconnect) == 1; }));
    EXPECT_EQ(m_events.back().Num("id"), server);
    EXPECT_EQ(m_events.back().Num("socket"), accepted);
    // The connection's slot is free again, though the test did not destroy that handle.
    EXPECT_EQ(g_SocketTable[accepted].used, 0);
}

TEST_F(NetworkTest, HostilePeersLoseOnlyTheirOwnConnection)
{
    struct SCase
    {
        const char* what;
        std::string bytes;
        bool thenClose;
        std::vector<std::string> delivered; // data events for the hostile peer
        bool malformed;
    };
    std::string random(300, '\0');
    // A fixed pattern rather than real chance, so a failure can be repeated: the first bytes are
    // 13, 252 and 235.
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) & 0xFF);
    // Bytes that do not start like a packet are passed on as they came. Framed("cut short") is 21
    // bytes, so its first 15 are a good header and three bytes of payload. The other cases are
    // whole headers with an impossible size, which must end the connection without waiting for a
    // payload.
    const SCase cases[] = {
        {"garbage", "garbage!", false, {"garbage!"}, false},
        {"random bytes", random, false, {random}, false},
        {"truncated packet, then close", Framed("cut short").substr(0, 15), true, {}, false},
        {"4 GB header", Word(kPacketMagic) + Word(12) + Word(0xFFFFFFFF), false, {}, true},
        {"debugger size 0", Word(kDebugPacketMagic) + Word(44) + Word(0), false, {}, true},
        {"debugger size 15", Word(kDebugPacketMagic) + Word(44) + Word(15), false, {}, true},
        {"over 64 MiB", Word(kPacketMagic) + Word(12) + Word(uint32_t(kMaxPacketSize)), false, {}, true},
    };
    const int server = FramedServer();
    // This client stays connected through all the rounds, so any harm done to the server by one
    // case would show in its traffic.
    const int good = ConnectedClient(server);
    int round = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Events and log start empty in each round, which is why the waits below can count from
        // one.
        m_events.clear();
        m_log.m_text.clear();
        {
            // The block ends the peer's life before the good client is tried.
            CRawPeer hostile;
            Handshake(hostile, server);
            ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Connect) == 1; }));
            const int hostileSocket = int(m_events.back().Num("socket"));
            hostile.Send(c.bytes);
            if (c.thenClose) {
                // Lets the server read the partial packet first, so the close finds bytes still on
                // hold.
                TickFor(5);
                OsSocket_Close(hostile.m_handle);
                // Marks the handle as gone, so the peer does not use it again.
                hostile.m_handle = kOsInvalidSocket;
            }
            if (c.malformed || c.thenClose) {
                EXPECT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Disconnect) == 1; }));
                // Checks both ways: a bad header must log this line, and a connection that closed
                // in the middle of a packet must not.
                EXPECT_EQ(Logged("malformed packet header, closing connection\n"), c.malformed);
            } else {
                // A stream may hand over raw bytes in several reads, so this waits for the total
                // length. A time-out is not checked here, as the comparison below would then fail.
                TickUntil([&] {
                    std::string got;
                    for (const SNetEvent& e : m_events)
                        if (e.Type() == eNetworkEvent_Data) got += e.bufferBytes;
                    return got.size() >= c.bytes.size();
                });
            }
            std::vector<std::string> delivered;
            for (const SNetEvent& e : m_events)
                if (e.Type() == eNetworkEvent_Data && int(e.Num("id")) == hostileSocket)
                    delivered.push_back(e.bufferBytes);
            // Raw bytes have no packet bounds, so several deliveries are joined where one is
            // expected. Where none is expected they are left alone, and a stray one still fails.
            if (c.delivered.size() == 1 && delivered.size() > 1) {
                std::string joined;
                for (const std::string& d : delivered)
                    joined += d;
                delivered = {joined};
            }
            EXPECT_EQ(delivered, c.delivered);
        }
        // The well-behaved client of the same server still gets through.
        const std::string payload = "still here " + std::to_string(round++);
        // The text has the round's number in it, so each round waits for its own message.
        ASSERT_EQ(Num("network_send_packet", {N(good), N(Buffer(payload)), N(double(payload.size()))}),
                  double(payload.size() + 12));
        EXPECT_TRUE(TickUntil([&] {
            for (const SNetEvent& e : m_events)
                if (e.Type() == eNetworkEvent_Data && e.bufferBytes == payload) return true;
            return false;
        }));
        // Waits for the peer's disconnect, so that it does not fall into the next round after the
        // events are cleared.
        TickUntil([&] { return Count(eNetworkEvent_Disconnect) == 1; });
    }
}

TEST_F(NetworkTest, FailedLoginsPostNothingAndFreeTheClient)
{
    // A whole reply is four words. The second one here is just 8 bytes, but its second word is
    // already wrong; the third is right as far as it goes and can fail only by running out of
    // time.
    const std::string replies[] = {
        Word(kHandshakeReplyWord1) + Word(0x12345678) + Word(16) + Word(0),
        Word(kHandshakeReplyWord1) + Word(0x12345678), // wrong before the reply is whole
        Word(kHandshakeReplyWord1) + Word(kHandshakeReplyWord2), // right so far, then nothing more
    };
    // The unfinished reply waits for the rest until the connect time-out.
    g_network_connect_timeout = 300;
    const int server = FramedServer();
    for (const std::string& reply : replies) {
        m_log.m_text.clear();
        CRawPeer peer;
        ASSERT_TRUE(peer.Connect(ServerPort(server)));
        std::string greeting;
        // Gathers across reads, as the greeting may come in pieces.
        ASSERT_TRUE(TickUntil([&] { return (greeting += peer.Take()).size() >= kHandshakeGreetingSize; }));
        EXPECT_EQ(greeting, std::string(kHandshakeGreeting, kHandshakeGreetingSize));
        peer.Send(reply);
        ASSERT_TRUE(TickUntil([&] { return Logged("ERROR: login failed\n"); }));
        // The peer notices a close when it reads, so Take must run before m_closed means anything.
        EXPECT_TRUE(TickUntil([&] {
            peer.Take();
            return peer.m_closed;
        })) << "the server let the client go";
    }
    TickFor(10);
    EXPECT_TRUE(m_events.empty());
    // The login failed, so the client must be gone from the server's count as well as from the
    // socket table, where the server's own slot alone stays in use.
    EXPECT_EQ(g_SocketTable[server].server->m_clientCount, 0);
    for (int i = 0; i < kSocketTableSize; ++i)
        EXPECT_EQ(g_SocketTable[i].used, i == server ? 1 : 0) << i;
}

TEST_F(NetworkTest, ReplyAndPacketsSplitOrJoinedByTheStreamArriveWhole)
{
    const int server = FramedServer();
    CRawPeer peer;
    ASSERT_TRUE(peer.Connect(ServerPort(server)));
    std::string greeting;
    ASSERT_TRUE(TickUntil([&] { return (greeting += peer.Take()).size() >= kHandshakeGreetingSize; }));
    const std::string reply = HandshakeReply();
    // The ticks between the pieces make the server read them one by one, so it has to keep a
    // partial reply and go on from there.
    for (size_t at = 0; at < reply.size(); at += 4) {
        peer.Send(reply.substr(at, 4));
        TickFor(15);
    }
    std::string answer;
    ASSERT_TRUE(TickUntil([&] { return (answer += peer.Take()).size() >= kHandshakeAnswerSize; }));
    EXPECT_EQ(answer, HandshakeAnswer());
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Connect) == 1; }));
    EXPECT_FALSE(Logged("ERROR: login failed"));
    const int accepted = int(m_events.back().Num("socket"));

    const std::string slow = Framed("one byte at a time");
    // 18 characters and a 12-byte header make 30 separate sends, so the header is split at all its
    // bytes too.
    for (char c : slow) {
        peer.Send(std::string(1, c));
        TickFor(2);
    }
    // The opposite case: two packets in one send, which must still give two events.
    peer.Send(Framed("second") + Framed("third"));
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Data) == 3; }));
    std::vector<std::string> got;
    for (const SNetEvent& e : m_events)
        if (e.Type() == eNetworkEvent_Data) got.push_back(e.bufferBytes);
    EXPECT_EQ(got, (std::vector<std::string>{"one byte at a time", "second", "third"}));

    // The server answers on the connection the split reply opened.
    ASSERT_EQ(Num("network_send_packet", {N(accepted), N(Buffer(got[0])), N(double(got[0].size()))}),
              double(got[0].size() + 12));
    std::string echoed;
    EXPECT_TRUE(TickUntil([&] { return (echoed += peer.Take()).size() >= slow.size(); }));
    // The server sends the first payload back, so the framed bytes must equal the ones the peer
    // sent.
    EXPECT_EQ(echoed, slow);
}

TEST_F(NetworkTest, AFullServerRefusesWithByeUntilAClientLeaves)
{
    // Two places: the next two clients fill them and the raw peer is the one too many.
    const int server = FramedServer(2);
    const int first = ConnectedClient(server);
    ConnectedClient(server);
    CRawPeer third;
    ASSERT_TRUE(third.Connect(ServerPort(server)));
    std::string refusal;
    ASSERT_TRUE(TickUntil([&] {
        refusal += third.Take();
        return third.m_closed;
    }));
    // The bye comes in place of the greeting, and nothing follows it before the close.
    EXPECT_EQ(refusal, "VX:BYE");
    EXPECT_TRUE(Logged("Client Refused: 127.0.0.1\n"));
    Call("network_destroy", {N(first)});
    // The place becomes free when the server notices the close, not when the client is destroyed,
    // so a connect before this event could still be refused.
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Disconnect) == 1; }));
    ConnectedClient(server);
    // The two early clients and the late one; the refused peer posted nothing.
    EXPECT_EQ(Count(eNetworkEvent_Connect, server), 3u);
}

TEST_F(NetworkTest, ManyClientsKeepTheirOrder)
{
    constexpr int kClients = 100;
    constexpr int kPackets = 10;
    const int server = FramedServer(kClients);
    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(ConnectedClient(server));
    ASSERT_EQ(Count(eNetworkEvent_Connect, server), size_t(kClients));
    // Sends in turns, packet 0 of all clients before packet 1 of any, so the server has many
    // connections with data at once.
    for (int p = 0; p < kPackets; ++p)
        for (int i = 0; i < kClients; ++i) {
            // Names client and packet: "7:3" is the fourth packet of client 7.
            const std::string payload = std::to_string(i) + ":" + std::to_string(p);
            Num("network_send_packet",
                {N(clients[size_t(i)]), N(Buffer(payload)), N(double(payload.size()))});
        }
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Data) == size_t(kClients * kPackets); }));
    // The next packet number due from each client. Order is required within a connection; between
    // connections any mix passes.
    std::vector<int> next(kClients, 0);
    for (const SNetEvent& e : m_events) {
        if (e.Type() != eNetworkEvent_Data) continue;
        const size_t colon = e.bufferBytes.find(':');
        const int i = std::stoi(e.bufferBytes.substr(0, colon));
        EXPECT_EQ(std::stoi(e.bufferBytes.substr(colon + 1)), next[size_t(i)]++) << "client " << i;
    }
    for (int client : clients)
        Call("network_destroy", {N(client)});
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Disconnect, server) == size_t(kClients); }));
}

TEST_F(NetworkTest, WebSocketUpgradeAnswersWithTheAcceptValue)
{
    const int server = FramedServer(4, /*raw=*/true, eSocketType_ws);
    CRawPeer browser;
    ASSERT_TRUE(browser.Connect(ServerPort(server)));
    // The Connection header is a list, and Upgrade has to be found in it behind another entry. The
    // key and the accept value below are the well-known sample pair of the WebSocket standard, so
    // the expected answer does not come from the code under test.
    browser.Send(Upgrade("Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"));
    std::string response;
    const std::string want =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    ASSERT_TRUE(TickUntil([&] { return (response += browser.Take()).size() >= want.size(); }));
    EXPECT_EQ(response, want);
    // The connect event waits for the upgrade: a WebSocket server has no use for a client that has
    // merely opened the connection.
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Connect, server) == 1; }));
    EXPECT_TRUE(Logged("WebSocket handshake completed, switching to WS protocol.\n"));
}

TEST_F(NetworkTest, WebSocketUpgradeRefusals)
{
    struct SCase
    {
        std::string request;
        const char* reason;
    };
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    // The requests each break one rule, and the log must name it. Header names are matched by
    // case, so "upgrade:" counts as not sent. The request that stops after "Connection:" has no
    // Upgrade header either, yet the reason is the Connection one, so that check comes first; it
    // is also refused without waiting for the blank line.
    const SCase cases[] = {
        {Upgrade("Upgrade: websocket\r\nConnection: keep-alive\r\n" + key),
         "'Connection' does not contain 'Upgrade'"},
        {Upgrade("upgrade: websocket\r\nConnection: Upgrade\r\n" + key), "'Upgrade' was not sent"},
        {Upgrade("Upgrade: h2c\r\nConnection: Upgrade\r\n" + key), "'Upgrade' is not 'websocket'"},
        {Upgrade("Upgrade: websocket\r\nConnection: Upgrade\r\n"), "'Sec-WebSocket-Key' was not sent"},
        {Upgrade("Upgrade: websocket\r\n" + key), "'Connection' was not sent"},
        {"GET / HTTP/1.1\r\nConnection:", "'Connection' does not contain 'Upgrade'"},
        {"POST / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request"},
    };
    const int server = FramedServer(4, true, eSocketType_ws);
    for (const SCase& c : cases) {
        m_log.m_text.clear();
        CRawPeer browser;
        ASSERT_TRUE(browser.Connect(ServerPort(server)));
        browser.Send(c.request);
        EXPECT_TRUE(TickUntil([&] {
            browser.Take();
            return browser.m_closed;
        })) << c.reason;
        EXPECT_TRUE(Logged(std::string("WS handshake failed (") + c.reason + ").\n")) << c.reason << "\n"
                                                                                      << m_log.m_text;
    }
    // The log was cleared before each request, so this belongs to the last one. The dump puts a
    // blank between the characters.
    EXPECT_TRUE(Logged("Request data: P O S T"));
    TickFor(5);
    EXPECT_TRUE(m_events.empty()) << "a failed upgrade posts nothing";
}

TEST_F(NetworkTest, DatagramServerDeliversEachDatagramUnderItsOwnHandle)
{
    const int server = FramedServer(4, false, eSocketType_udp);
    CRawPeer sender(EOsSocketType::Datagram);
    ASSERT_TRUE(sender.BindAny());
    // One bare datagram and one with a packet header. Both give just their text, as the header is
    // taken off when there is one.
    sender.SendTo(ServerPort(server), "one");
    sender.SendTo(ServerPort(server), Framed("two"));
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Data) == 2; }));
    EXPECT_EQ(m_events[0].bufferBytes, "one");
    EXPECT_EQ(m_events[1].bufferBytes, "two");
    // A datagram server accepts no connections, so its own handle is the id, and the sender is
    // known by address and port.
    EXPECT_EQ(m_events[1].Num("id"), server);
    EXPECT_EQ(m_events[1].Num("port"), sender.Port());
    EXPECT_EQ(m_events[1].Text("ip"), "127.0.0.1");
}

namespace {

// Global because the hooks are plain functions without a user pointer; the test empties it before
// it sets them.
struct SDebuggerSeen
{
    int connected = 0;
    int disconnected = 0;
    std::vector<std::string> packets;
};
SDebuggerSeen g_Debugger;

} // namespace

TEST_F(NetworkTest, DebuggerLinkHandsOnlyDebuggerPacketsToItsHooks)
{
    g_Debugger = {};
    Network_SetDebuggerHooks({[](kvSocket* link, IBuffer* buffer, const uint8_t* bytes, int32_t count) {
                                  // The hook gets the buffer rewound, ready to be read from the
                                  // start.
                                  EXPECT_EQ(buffer->m_position, 0);
                                  // The link's connection has no slot in the socket table, so its
                                  // index is -1 and scripts have no handle for it.
                                  EXPECT_EQ(link->m_index, -1);
                                  g_Debugger.packets.emplace_back(reinterpret_cast<const char*>(bytes),
                                                                  size_t(count));
                                  // Answers from inside the hook, while the packet is still being
                                  // handled; the test reads this reply further down.
                                  kvServer::SendDebuggerHeader(link, 7);
                              },
                              [] { ++g_Debugger.connected; }, [] { ++g_Debugger.disconnected; }});
    // This server stands outside the socket table, so the fixture's ticks do not drive it and pump
    // calls Process itself.
    kvServer link(false);
    ASSERT_EQ(link.Init(0, 0, 1, true), 0);
    SOsSocketAddress bound;
    ASSERT_TRUE(OsSocket_LocalAddress(link.m_pListen->m_handle, &bound));
    CRawPeer debugger;
    ASSERT_TRUE(debugger.Connect(bound.port));
    std::string greeting;
    // Tries up to 2000 passes with a millisecond between them, about two seconds at least. The
    // condition is asked once more at the end, so it must hold when repeated; those used here
    // compare a count or a text that only grows.
    const auto pump = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            link.Process();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(pump([&] { return (greeting += debugger.Take()).size() >= kHandshakeGreetingSize; }));
    debugger.Send(HandshakeReply());
    ASSERT_TRUE(pump([&] { return g_Debugger.connected == 1; }));
    EXPECT_EQ(debugger.Take().substr(0, 12), HandshakeAnswer());
    // The size word covers the whole packet: 12 bytes of header and 36 of filler make 48.
    const std::string packet = Word(kDebugPacketMagic) + Word(44) + Word(48) + std::string(36, 'd');
    // Sent first on purpose. The stream keeps its order, so by the time the debugger's packet is
    // in, this one has been dealt with, and a count of one shows that it was left out.
    debugger.Send(Framed("not for the debugger"));
    debugger.Send(packet);
    ASSERT_TRUE(pump([&] { return g_Debugger.packets.size() == 1; }));
    EXPECT_EQ(g_Debugger.packets[0], packet);
    std::string head;
    ASSERT_TRUE(pump([&] { return (head += debugger.Take()).size() >= 44; }));
    // The header is 44 bytes long. Its fourth word is the 7 that the hook passed in, and the size
    // word is 0.
    EXPECT_EQ(head.substr(0, 16), Word(kDebugPacketMagic) + Word(44) + Word(0) + Word(7));
    OsSocket_Close(debugger.m_handle);
    debugger.m_handle = kOsInvalidSocket;
    ASSERT_TRUE(pump([&] { return g_Debugger.disconnected == 1; }));
    Collect();
    EXPECT_TRUE(m_events.empty()) << "a debugger link posts no events";
    // The hooks are shared by the whole process, so they are taken off again for the tests that
    // follow.
    Network_SetDebuggerHooks({});
}

TEST_F(NetworkTest, APortWithConnectionsInTimeWaitCanBeListenedOnAgain)
{
    const int first = FramedServer(4, true);
    const int port = ServerPort(first);
    CRawPeer peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Connect) == 1; }));
    Call("network_destroy", {N(first)}); // the server side closes first ...
    // The peer closes after it has seen the server's close, because TCP leaves the waiting state
    // with the side that closed first, and here that has to be the server's port.
    ASSERT_TRUE(TickUntil([&] {
        peer.Take();
        return peer.m_closed;
    }));
    OsSocket_Close(peer.m_handle); // ... and waits out its connection once the peer has closed too
    peer.m_handle = kOsInvalidSocket;
    // Gives the peer's close time to arrive, so that the old connection is waiting when the port
    // is asked for again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(Num("network_create_server", {N(0), N(port), N(4)}), 0) << m_log.m_text;
    // The port was free to reuse a moment ago, but now it has a live listener, and a second server
    // on it must fail.
    EXPECT_EQ(Num("network_create_server", {N(0), N(port), N(4)}), -1);
    EXPECT_TRUE(Logged("Can't bind port even with SO_REUSEADDR\n"))
        << "a port that is listened on stays taken";
}
