/*
 * Tests the WebSocket client, from URL parsing up to whole connections. Its peers are the engine's
 * own server and a scripted Python server whose URL path selects the behaviour to meet.
 * Connections go through the same script functions a game uses, so outcomes are read from return
 * values, events and log lines. Log lines carry the socket handle as a prefix, which ties each one
 * to its connection. Handles are reused, so a test that opens several connections in turn has to
 * clear old events and log text between them.
 */
#include "net/websocket_client.h"

#include "loopback_servers.h"
#include "net_fixture.h"
#include "os/os_tls.h"

#include <stdexcept>

namespace {

class WebSocketClientTest : public NetworkTest
{
  protected:
    // The trust file is a setting outside the fixture object, so it is put back here to keep one
    // test's certificate from reaching the next.
    void TearDown() override
    {
        OsTls_SetTrustFile("");
        NetworkTest::TearDown();
    }
    // A kind-6 (or 7) socket connected without the framed handshake; -1 when it failed.
    int Connect(const std::string& url, int kind = eSocketType_ws)
    {
        const int socket = int(Num("network_create_socket", {N(kind)}));
        // Kept even when the connect fails and -1 is returned, since the caller still needs the
        // handle to match log prefixes and to destroy the socket.
        m_lastSocket = socket;
        // The port argument is 0 because the URL carries the port.
        return Num("network_connect_raw", {N(socket), Str(url.c_str()), N(0)}) == 0 ? socket : -1;
    }
    // The pointers lead into m_events, and further events may move its elements. Callers therefore
    // ask again after each tick instead of keeping the result.
    std::vector<const SNetEvent*> DataOf(int socket) const
    {
        std::vector<const SNetEvent*> data;
        for (const SNetEvent& e : m_events)
            if (e.Type() == eNetworkEvent_Data && int(e.Num("id")) == socket) data.push_back(&e);
        return data;
    }
    size_t LinesLogged(const std::string& prefix) const
    {
        size_t n = 0;
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        for (const std::string& line : m_log.m_lines)
            if (line.rfind(prefix, 0) == 0) ++n;
        return n;
    }

    int m_lastSocket = -1;
};

} // namespace

TEST(WebSocketUrl, SplitsHostPortAndPath)
{
    struct SCase
    {
        const char* text;
        int32_t defaultSecure;
        int32_t secure;
        const char* host;
        int port;
        const char* path;
        const char* printed;
    };
    constexpr SCase kCases[] = {
        {"ws://h:8080/chat", 0, 0, "h", 8080, "/chat", "ws://h:8080/chat"},
        {"ws://h", 0, 0, "h", 80, "/", "ws://h/"},
        {"h", 1, 1, "h", 443, "/", "wss://h/"},
        {"wss://h:443/a?b=c", 0, 1, "h", 443, "/a?b=c", "wss://h/a?b=c"},
        {"ws:///h/x", 0, 0, "h", 80, "/x", "ws://h/x"},
        {"h:9", 0, 0, "h", 9, "/", "ws://h:9/"},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.text);
        const WebSocketUrl url = ParseWebSocketUrl(c.text, c.defaultSecure);
        EXPECT_EQ(url.secure, c.secure);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.path, c.path);
        EXPECT_EQ(WebSocketUrl_ToString(url), c.printed);
    }
    // Refused here are an unknown scheme, an upper-case scheme, a port above 65535, an empty port,
    // a missing host and letters after the port. The message must quote the whole input.
    for (const char* bad : {"http://h", "WS://h", "ws://h:70000", "h:", "ws://", "ws://h:80x", "ws://:80/"}) {
        try {
            ParseWebSocketUrl(bad, 0);
            ADD_FAILURE() << bad << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid WebSocket URL '") + bad + "'");
        }
    }
}

TEST_F(WebSocketClientTest, TalksToTheEnginesOwnServer)
{
    const int server = FramedServer(4, /*raw=*/true, eSocketType_ws);
    const int client = Connect("ws://127.0.0.1:" + std::to_string(ServerPort(server)) + "/chat");
    ASSERT_GE(client, 0);
    EXPECT_TRUE(Logged("Socket(" + std::to_string(client) + "): WebSocket connection established\n"));
    ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Connect, server) == 1; }));
    // The Connect event has only just arrived and is the newest, so its socket field names the
    // server's end. This has to be read before further ticks append data events.
    const int accepted = int(m_events.back().Num("socket"));

    // Three messages in one step arrive in order, each with its own kind.
    const std::pair<const char*, int> sent[] = {{"first", 2}, {"second", 1}, {"third", 2}};
    for (const auto& [text, type] : sent)
        ASSERT_EQ(
            Num("network_send_raw", {N(client), N(Buffer(text)), N(double(std::strlen(text))), N(type)}),
            double(std::strlen(text)));
    ASSERT_TRUE(TickUntil([&] { return DataOf(accepted).size() == 3; }));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(DataOf(accepted)[i]->bufferBytes, sent[i].first);
        EXPECT_EQ(DataOf(accepted)[i]->Num("message_type"), sent[i].second);
    }

    // 70000 is more than the 65535 a 16-bit length can hold, so the frame header must use the
    // 64-bit form that 127 announces.
    const std::string big(70000, 'b'); // the 127 length form on the way back
    ASSERT_EQ(Num("network_send_raw", {N(accepted), N(Buffer(big)), N(double(big.size())), N(1)}),
              double(big.size()));
    ASSERT_TRUE(TickUntil([&] { return DataOf(client).size() == 1; }));
    EXPECT_EQ(DataOf(client)[0]->bufferBytes, big);
    EXPECT_EQ(DataOf(client)[0]->Num("message_type"), 1);
}

TEST_F(WebSocketClientTest, RefusedUpgradeLogsTheBodyAndFails)
{
    CPythonServer peer(Game(), "ws_server.py", kWebSocketServerScript);
    ASSERT_GT(peer.Port(), 0);
    EXPECT_EQ(Connect(peer.Url("ws", "/refuse")), -1);
    const std::string socket = "Socket(" + std::to_string(m_lastSocket) + "): ";
    // The 1,500-character line is cut, but keeps its line break.
    const std::string cut = socket + std::string(1022 - socket.size(), 'L') + "\n";
    EXPECT_TRUE(Logged(socket + "Bad HTTP response code from server (404)\n" + socket + "first line\n" + cut +
                       socket + "second line\n"))
        << m_log.m_text;
}

TEST_F(WebSocketClientTest, ServerCloseEndsSendingAndPingsArePonged)
{
    CPythonServer peer(Game(), "ws_server.py", kWebSocketServerScript);
    ASSERT_GT(peer.Port(), 0);
    const int pinged = Connect(peer.Url("ws", "/ping"));
    ASSERT_GE(pinged, 0);
    // The ping itself must not surface as data: the only event is the text the server sends.
    ASSERT_TRUE(TickUntil([&] { return DataOf(pinged).size() == 1; })) << m_log.m_text;
    EXPECT_EQ(DataOf(pinged)[0]->bufferBytes, "pong ok");

    const int closed = Connect(peer.Url("ws", "/close"));
    ASSERT_GE(closed, 0);
    // Waiting for the lost-connection line makes sure the close has been handled before the send
    // below is expected to fail with -1.
    ASSERT_TRUE(TickUntil(
        [&] { return Logged("Socket(" + std::to_string(closed) + ") - Lost connection to 127.0.0.1\n"); }));
    ASSERT_EQ(DataOf(closed).size(), 1u) << "what came before the close is still delivered";
    EXPECT_EQ(DataOf(closed)[0]->bufferBytes, "bye");
    EXPECT_EQ(Num("network_send_raw", {N(closed), N(Buffer("late")), N(4)}), -1);
    EXPECT_TRUE(Logged("Attempted to send packet on closed WebSocket\n"));
}

TEST_F(WebSocketClientTest, HostileServersEndOnlyTheirOwnConnection)
{
    CPythonServer peer(Game(), "ws_server.py", kWebSocketServerScript);
    ASSERT_GT(peer.Port(), 0);
    // Opened first and left alone while the other connections fail, then used at the end to show
    // that it still works.
    const int bystander = Connect(peer.Url("ws", "/echo"));
    ASSERT_GE(bystander, 0);
    struct SCase
    {
        const char* path;
        bool connects;
        const char* line;
    };
    // Where connects is false, the failure comes during the upgrade and the connect call returns
    // -1. Where it is true, the upgrade succeeds and the connection ends later, on an oversized
    // frame or message.
    const SCase cases[] = {
        {"/garbage", false, "Bad response (error code 71)\n"},
        {"/badaccept", false, "WebSocket upgrade failed (error code 71)\n"},
        {"/huge", false, "Bad HTTP response code from server (500)\n"},
        {"/length", true, "WebSocket frame too large, closing connection\n"},
        {"/fragments", true, "WebSocket frame too large, closing connection\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.path);
        const int socket = Connect(peer.Url("ws", c.path));
        EXPECT_EQ(socket >= 0, c.connects);
        const std::string prefix = "Socket(" + std::to_string(m_lastSocket) + "): ";
        // The log can hold hundreds of body lines by now, so a failure prints just its first 2000
        // characters.
        ASSERT_TRUE(TickUntil([&] { return Logged(prefix + c.line); }, 30)) << m_log.m_text.substr(0, 2000);
        if (c.connects) {
            EXPECT_TRUE(TickUntil(
                [&] { return Logged("Socket(" + std::to_string(socket) + ") - Lost connection"); }));
        }
        if (std::string(c.path) == "/huge") {
            const size_t bodyLines = LinesLogged(prefix + "yyy");
            // The lower bound shows that a large part of the body is logged and not just its
            // beginning.
            EXPECT_GT(bodyLines, 600u);
            EXPECT_LE(bodyLines, 656u) << "a refused upgrade's body is logged only up to 64 KiB";
        }
        if (std::string(c.path) == "/fragments") {
            // The fragments that form "abc" must be delivered as one event before the oversized
            // message closes the connection.
            ASSERT_FALSE(DataOf(socket).empty());
            EXPECT_EQ(DataOf(socket)[0]->bufferBytes, "abc") << "fragments are joined";
        }
        // The next case gets this same handle, as the lowest free entry is handed out first. Its
        // events and log lines would then look just like the ones from this case, so both are
        // dropped here, or the next wait could be met by old output. The bystander's events have
        // another id and stay.
        Call("network_destroy", {N(m_lastSocket)});
        std::erase_if(m_events, [&](const SNetEvent& e) { return int(e.Num("id")) == m_lastSocket; });
        m_log.m_lines.clear();
        m_log.m_text.clear();
    }

    // A client waiting on a silent server is deleted at once: its thread is woken, not waited out.
    const int silent = int(Num("network_create_socket", {N(eSocketType_ws)}));
    ASSERT_EQ(Num("network_connect_raw_async", {N(silent), Str(peer.Url("ws", "/silent").c_str()), N(0)}),
              silent);
    // No tick runs between the connect and this call, so the socket is destroyed while its
    // connection is still being opened.
    Call("network_destroy", {N(silent)});

    ASSERT_EQ(Num("network_send_raw", {N(bystander), N(Buffer("still")), N(5), N(2)}), 5);
    ASSERT_TRUE(TickUntil([&] { return DataOf(bystander).size() == 1; }));
    EXPECT_EQ(DataOf(bystander)[0]->bufferBytes, "still");
}

TEST_F(WebSocketClientTest, SecureConnectionsCheckTheCertificate)
{
    const auto [cert, key] = MakeCertificate(Game());
    CPythonServer peer(Game(), "ws_server.py", kWebSocketServerScript, {cert, key});
    ASSERT_GT(peer.Port(), 0);
    // The server's certificate is not trusted yet, so the connection must fail while opening. The
    // number of the error code is left unchecked.
    const int untrusted = Connect(peer.Url("wss", "/echo"), eSocketType_wss);
    EXPECT_EQ(untrusted, -1);
    EXPECT_TRUE(Logged("Socket(" + std::to_string(m_lastSocket) +
                       "): Error opening WebSocket connection (error code "));

    // The server and its certificate stay the same, and only the trust file changes. It has to be
    // set before the connect, because the certificate is checked while the connection opens.
    OsTls_SetTrustFile(cert.c_str());
    // A kind-7 socket takes a ws URL as wss.
    const int trusted = Connect("ws://localhost:" + std::to_string(peer.Port()) + "/echo", eSocketType_wss);
    ASSERT_GE(trusted, 0);
    EXPECT_TRUE(Logged("URL (ws://localhost:" + std::to_string(peer.Port()) +
                       "/echo) is insecure - upgrading to wss://\n"));
    ASSERT_EQ(Num("network_send_raw", {N(trusted), N(Buffer("secret")), N(6), N(1)}), 6);
    ASSERT_TRUE(TickUntil([&] { return DataOf(trusted).size() == 1; }));
    EXPECT_EQ(DataOf(trusted)[0]->bufferBytes, "secret");
    EXPECT_EQ(DataOf(trusted)[0]->Num("message_type"), 1);
}
