// websocket_client.h: the client side of sockets of kind 6 (ws) and 7 (wss): the URL they
// connect to and the client that connects, upgrades and frames messages for them. The
// socket owns its client and polls it once per step on the game thread; the client's
// helper thread does all of its network work (connect, TLS, the upgrade, reading and
// writing frames) and meets the game thread only through three locks: state (with its
// condition variable), receive and send. No path holds two of them at once.
// Invariant: deleting a client stops and joins its thread first, so nothing the thread
// does can outlive the client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "os/os_tls.h"

struct SOsThread;
struct SOsWake;

class WebSocketClient
{
  public:
    virtual ~WebSocketClient() = default;
    // 1 connected, 0 still opening, 2 failed.
    virtual int Poll() = 0;
    // Waits at most `milliseconds` (negative: without limit): 1 connected, 0 not yet, 2 failed.
    virtual int Wait(int milliseconds) = 0;
    // True when the message was queued or sent.
    virtual bool Send(const void* bytes, int size, bool text) = 0;
    // True with one complete message, which stays valid until the next call.
    virtual bool Receive(const uint8_t** bytes, int* size, bool* text) = 0;
    virtual bool IsClosed() = 0;
};

struct WebSocketUrl
{
    int32_t secure = 0; // 0 ws, 1 wss
    std::string host;
    uint16_t port = 80;
    std::string path = "/";
};

// Throws std::invalid_argument "Invalid WebSocket URL '<text>'" for a text that is not a
// ws or wss URL. Without a scheme the URL is secure when defaultSecure is 1.
WebSocketUrl ParseWebSocketUrl(const char* text, int32_t defaultSecure);
// "ws://" or "wss://", the host, ":port" unless the scheme's default, then the path.
std::string WebSocketUrl_ToString(const WebSocketUrl& url);

class WinHTTPWebSocketClient final : public WebSocketClient
{
  public:
    // Starts opening at once; subprotocol may be null.
    WinHTTPWebSocketClient(int32_t socketIndex, const WebSocketUrl& url, const char* subprotocol);
    ~WinHTTPWebSocketClient() override;
    WinHTTPWebSocketClient(const WinHTTPWebSocketClient&) = delete;
    WinHTTPWebSocketClient& operator=(const WinHTTPWebSocketClient&) = delete;

    int Poll() override;
    int Wait(int milliseconds) override;
    bool Send(const void* bytes, int size, bool text) override;
    bool Receive(const uint8_t** bytes, int* size, bool* text) override;
    bool IsClosed() override;

  private:
    struct SMessage
    {
        std::vector<uint8_t> bytes;
        bool text;
    };

    static int ThreadMain(void* client);
    void Run();
    bool Open();
    bool Upgrade();
    bool ReadResponseHead(std::string* head);
    void LogRefusal(const std::string& head);
    void Exchange();
    bool ReadFrames();
    bool TakeFrames();
    bool HandleFrame(uint8_t opcode, bool fin, const uint8_t* payload, size_t length);
    bool NextOutgoing();
    void Lose();
    void Fail();
    EOsTlsIo ReadSome(void* bytes, int size, int* count);
    EOsTlsIo WriteSome(const void* bytes, int size, int* count);
    bool WaitFor(EOsTlsIo want);
    bool WriteAll(const std::string& bytes);
    unsigned LastError() const;
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FlushLog();
    bool Stopping() const;

    int32_t m_socketIndex;
    WebSocketUrl m_url;
    std::string m_subprotocol;

    std::mutex m_stateLock;
    std::condition_variable m_stateChanged; // broadcast when the opening succeeds or fails
    bool m_opening;
    bool m_connected;
    bool m_failed;

    std::mutex m_receiveLock;
    std::deque<SMessage> m_received; // complete messages, oldest first
    size_t m_receivedBytes;          // their sizes together
    SMessage m_handedOut;            // the message Receive gave last
    bool m_closed;                   // the server has closed, or the connection was lost

    std::mutex m_sendLock;
    std::deque<SMessage> m_sendQueue;

    std::mutex m_logLock;
    std::vector<std::string> m_logLines; // written by the helper thread, printed on the game thread

    // The helper thread's own; nobody else touches these while it runs.
    int m_handle;                               // the OS socket, -1 when none
    SOsTlsStream* m_pTls;                       // wss only
    std::vector<uint8_t> m_in;                  // bytes read and not yet taken as frames
    std::vector<uint8_t> m_out;                 // the frame being written
    size_t m_outDone;                           // bytes of it already written
    std::deque<std::vector<uint8_t>> m_control; // pongs and the close answer, ahead of data
    std::vector<uint8_t> m_message;             // the message being joined from frames
    bool m_messageText;
    bool m_inMessage;
    EOsTlsIo m_readWants;  // what the last read waits for
    EOsTlsIo m_writeWants; // what the last write waits for
    bool m_serverClosed;   // the server's close came; only its answer is still written

    SOsWake* m_pWake;
    SOsThread* m_pThread;
    std::atomic<bool> m_stop;
};
