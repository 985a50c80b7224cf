/*
 * Checks WebSocket framing at two levels: the encode and read functions on plain byte buffers, and
 * a raw server driven by a browser-like peer over a socket. The socket tests first go through
 * Browser, which starts the server, upgrades the peer and reads the HTTP answer, so that later
 * reads begin with frames. A test then sends frames built by ClientFrame, ticks until an event or
 * log line appears, and looks at the messages through Data. The waits compare exact event counts,
 * so a test that starts over must clear m_events first.
 */
#include "net/websocket_frames.h"

#include "net_fixture.h"

#include <atomic>

namespace {

// A client's frame as a browser sends it: masked with a fixed key.
std::string ClientFrame(uint8_t first, const std::string& payload)
{
    static const uint8_t kKey[4] = {0x37, 0xFA, 0x21, 0x3D};
    std::vector<uint8_t> out;
    WebSocket_AppendFrame(out, first & 0x0F, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                          kKey);
    // Replaces the whole first byte, so a test controls the final bit as well as the opcode: 0x02
    // opens a fragmented binary message, 0x80 ends one.
    out[0] = first;
    return std::string(out.begin(), out.end());
}

class WebSocketServerTest : public NetworkTest
{
  protected:
    // A browser upgraded on a raw kind-6 server; the accepted client's handle.
    int Browser(CRawPeer& browser)
    {
        m_server = FramedServer(4, /*raw=*/true, eSocketType_ws);
        EXPECT_TRUE(browser.Connect(ServerPort(m_server)));
        browser.Send("GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        std::string response;
        EXPECT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Connect, m_server) == 1; }));
        EXPECT_TRUE(
            TickUntil([&] { return (response += browser.Take()).find("\r\n\r\n") != std::string::npos; }));
        // The newest event is taken to be the Connect just waited for, so nothing else may be
        // ticked in before this.
        return m_events.empty() ? -1 : int(m_events.back().Num("socket"));
    }
    // The pointers lead into m_events, so callers ask again after each tick instead of keeping a
    // list.
    std::vector<const SNetEvent*> Data() const
    {
        std::vector<const SNetEvent*> data;
        for (const SNetEvent& e : m_events)
            if (e.Type() == eNetworkEvent_Data) data.push_back(&e);
        return data;
    }

    int m_server = -1;
};

} // namespace

TEST(WebSocketFrames, EncodesTheShortestLengthForm)
{
    struct SCase
    {
        int size;
        int headLength;
        uint8_t second;
    };
    constexpr SCase kCases[] = {{0, 2, 0},     {125, 2, 125},   {126, 4, 126},
                                {300, 4, 126}, {65535, 4, 126}, {65536, 10, 127}};
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> payload(size_t(c.size), 0xAB);
        // One byte is too small even for an empty frame. The refused call still stores the size it
        // needs, e.g. 4 + 300 = 304, which then sizes the buffer.
        int room = 1;
        ASSERT_FALSE(WebSocket_EncodeFrame(nullptr, &room, payload.data(), c.size, false)) << "no room";
        EXPECT_EQ(room, c.headLength + c.size);
        std::vector<uint8_t> frame(static_cast<size_t>(room));
        ASSERT_TRUE(WebSocket_EncodeFrame(frame.data(), &room, payload.data(), c.size, true));
        EXPECT_EQ(frame[0], 0x81);
        EXPECT_EQ(frame[1], c.second) << "unmasked";
        SWebSocketFrame read;
        ASSERT_EQ(WebSocket_ReadFrame(frame.data(), frame.size(), &read), EFrameRead::Complete);
        EXPECT_EQ(read.payloadLength, size_t(c.size));
        EXPECT_EQ(read.headerLength, size_t(c.headLength));
        // One byte short must read as incomplete at every header size, even for the empty payload,
        // where half the header is missing.
        EXPECT_EQ(WebSocket_ReadFrame(frame.data(), frame.size() - 1, &read), EFrameRead::Incomplete);
    }
    const uint8_t over[10] = {0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 0}; // 2^63
    SWebSocketFrame read;
    EXPECT_EQ(WebSocket_ReadFrame(over, sizeof over, &read), EFrameRead::TooLarge);
}

TEST_F(WebSocketServerTest, BrowserFramesArriveAsMessagesOfTheirKind)
{
    CRawPeer browser;
    const int client = Browser(browser);
    const std::string fragments =
        ClientFrame(0x02, "one,") + ClientFrame(0x00, "two,") + ClientFrame(0x80, "three");
    browser.Send(ClientFrame(0x81, "hello"));
    // Each masked frame has 2 header and 4 mask bytes, so 7 bytes end after the first payload
    // byte, "o". The server has to keep them until the rest comes.
    browser.Send(fragments.substr(0, 7)); // a frame split across two reads
    ASSERT_TRUE(TickUntil([&] { return Data().size() == 1; }));
    browser.Send(fragments.substr(7));
    ASSERT_TRUE(TickUntil([&] { return Data().size() == 2; }));
    EXPECT_EQ(Data()[0]->bufferBytes, "hello");
    EXPECT_EQ(Data()[0]->Num("message_type"), 2);
    EXPECT_EQ(Data()[0]->Num("id"), client);
    EXPECT_EQ(Data()[1]->bufferBytes, "one,two,three");
    // The kind comes from the opening fragment (0x02, binary); the continuation frames carry
    // opcode 0.
    EXPECT_EQ(Data()[1]->Num("message_type"), 1);

    browser.Send(ClientFrame(0x89, "hi"));
    std::string pong;
    ASSERT_TRUE(TickUntil([&] { return (pong += browser.Take()).size() >= 4; }));
    EXPECT_EQ(pong, std::string("\x8A\x02hi", 4));

    const int buffer = Buffer(std::string(300, 'q'));
    ASSERT_EQ(Num("network_send_raw", {N(client), N(buffer), N(300), N(2)}), 300);
    std::string frame;
    ASSERT_TRUE(TickUntil([&] { return (frame += browser.Take()).size() >= 304; }));
    // 300 is 0x012C, so the length takes the 16-bit form: marker 0x7E, then 01 2C. With the 4
    // header bytes the peer receives 304 bytes, while the call reports the 300 of the payload.
    EXPECT_EQ(frame.substr(0, 4), std::string("\x81\x7E\x01\x2C", 4));
}

TEST_F(WebSocketServerTest, RefusedAndClosingFramesOnlyDropTheirChunk)
{
    CRawPeer browser;
    Browser(browser);
    // Both frames go out in one send: 6 + 3 and 6 + 4 bytes make the 19 in the log line. Refusing
    // the first one drops "lost" along with it.
    browser.Send(ClientFrame(0x83, "xyz") + ClientFrame(0x81, "lost"));
    ASSERT_TRUE(
        TickUntil([&] { return Logged("Unknown WebSocket opcode 3 (header is 0x83, length is 19)\n"); }));
    // The payload is the close code in network order: 0x03E8 is 1000. The connection stays usable,
    // as the next message shows.
    browser.Send(ClientFrame(0x88, "\x03\xE8"));
    ASSERT_TRUE(TickUntil([&] { return Logged("Connection closed, error code 1000.\n"); }));
    browser.Send(ClientFrame(0x81, "still here"));
    ASSERT_TRUE(TickUntil([&] { return Data().size() == 1; }));
    EXPECT_EQ(Data()[0]->bufferBytes, "still here");
}

TEST_F(WebSocketServerTest, OversizedFramesAndMessagesCloseOnlyTheirConnection)
{
    struct SCase
    {
        const char* what;
        std::function<void(CRawPeer&)> send;
    };
    const SCase cases[] = {
        {"2^63 length", [](CRawPeer& p) { p.Send(std::string("\x82\xFF\x80\0\0\0\0\0\0\0", 10) + "mask"); }},
        {"endless fragments",
         [](CRawPeer& p) {
             const std::string piece = ClientFrame(0x00, std::string(60000, 'f'));
             p.Send(ClientFrame(0x02, "f"));
             // 1200 pieces of 60000 bytes are 72,000,000, enough to pass 64 MiB (67,108,864) at
             // about the 1119th piece.
             for (int i = 0; i < 1200 && !p.m_closed; ++i) {
                 p.Send(piece);
                 if (i % 50 == 0) p.Take();
             }
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The log line of the previous round would otherwise satisfy the wait below at once.
        m_log.m_text.clear();
        CRawPeer bystander;
        const int bystanderHandle = Browser(bystander);
        CRawPeer hostile;
        ASSERT_TRUE(hostile.Connect(ServerPort(m_server)));
        hostile.Send(
            "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: a2V5\r\n\r\n");
        ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Connect, m_server) == 2; }));
        // A send that finds the server gone gives up instead of waiting for it.
        OsSocket_SetSendTimeout(hostile.m_handle, 2000);
        std::atomic<bool> sent{false};
        // Sending runs on its own thread because this one must keep ticking the server; otherwise
        // full socket buffers could stall both sides.
        std::thread sender([&] {
            c.send(hostile);
            sent = true;
        });
        // 64 MiB pass through the reader before the limit trips: a sanitizer build on a busy
        // machine needs its time.
        const bool closed =
            TickUntil([&] { return Logged("WebSocket frame too large, closing connection\n"); }, 120);
        TickUntil([&] { return sent.load(); }, 120);
        // Joined before the assertion on closed: a failing ASSERT returns from the test, and
        // destroying a joinable thread ends the process.
        sender.join();
        ASSERT_TRUE(closed);
        ASSERT_TRUE(TickUntil([&] { return Count(eNetworkEvent_Disconnect, m_server) == 1; }));
        bystander.Send(ClientFrame(0x82, "fine"));
        ASSERT_TRUE(TickUntil([&] { return !Data().empty() && Data().back()->bufferBytes == "fine"; }));
        EXPECT_EQ(Data().back()->Num("id"), bystanderHandle);
        Call("network_destroy", {N(m_server)});
        // The next round waits for exactly one Connect, then two, so old events must not be
        // counted.
        m_events.clear();
    }
}
