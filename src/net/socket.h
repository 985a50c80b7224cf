// socket.h: kvSocket, one engine socket: a TCP, UDP or WebSocket endpoint with its buffers,
// its connect state machine and its receive and send paths. Sockets of the table are made
// by the network built-ins, accepted ones by their server, the debugger's by the debugger.
// Every use happens under "SocketMutex" on the game thread (or the debugger's thread).
// Invariant: m_handle is kOsInvalidSocket exactly when no OS socket is open; buffers grow
// and are never shrunk.
#pragma once

#include "net/packet_protocol.h"
#include "net/websocket_client.h"
#include "os/os_socket.h"

#include <cstdint>
#include <string>
#include <vector>

class IBuffer;
class kvServer;

// Socket kinds; games pass these numbers to the create built-ins.
enum eSocketType : int32_t
{
    eSocketType_tcp = 0,
    eSocketType_udp = 1,
    eSocketType_bluetooth = 2,
    eSocketType_ws = 6,
    eSocketType_wss = 7,
};

// Stream kinds are polled as streams (0, 3, 6, 7); 1, 4 and 5 as datagrams.
bool Socket_IsStreamKind(int32_t kind);
bool Socket_IsDatagramKind(int32_t kind);

enum ESocketState : int32_t
{
    eSocketState_New = 0,
    eSocketState_AwaitingReply = 1, // a server's client: the handshake reply is awaited
    eSocketState_Connected = 2,
    eSocketState_Closed = 3,
    eSocketState_AwaitingUpgrade = 4, // a server's client: the WebSocket upgrade is awaited
};

// Message types of delivered data; 0 when the data did not come in a WebSocket message.
constexpr int32_t kMessageNone = 0;
constexpr int32_t kMessageBinary = 1;
constexpr int32_t kMessageText = 2;

constexpr int32_t kSocketTableReceiveSize = 65536;
constexpr int32_t kAcceptedReceiveSize = 4096;
constexpr int32_t kAddressTextSize = 64;

class kvSocket
{
  public:
    explicit kvSocket(int32_t kind);
    // Around an accepted OS socket, with a 4096-byte receive buffer.
    kvSocket(OsSocketHandle accepted, int32_t kind);
    ~kvSocket();
    kvSocket(const kvSocket&) = delete;
    kvSocket& operator=(const kvSocket&) = delete;

    // ---- construction and options (0 or a negative code) ----
    int CreateSocket();
    int Bind(const SOsSocketAddress& address);
    int Listen(int backlog);
    OsSocketHandle Accept();
    int SetTimeouts(int readMs, int writeMs);
    int SetNoTimeWait();
    void Close();
    // The peer's numeric address into the address text, its port into the other port.
    void ReadPeerName();

    // ---- connecting ----
    int Connect(const char* url, int port, bool handshake);
    int ConnectTcp(const char* host, int port);
    // Once per step: finishes a non-blocking connect, WebSocket opening and handshake.
    void PollConnect();
    // 1 connected, -1 failed, 0 not yet.
    int CheckConnected();
    // Kinds 6 and 7: parses the URL and starts the WebSocket client; 0 or -1.
    int StartWebSocket(const char* url, int port);

    // ---- receiving ----
    int BytesAvailable();
    int Read(void* bytes, int size);
    // One datagram; the sender's numeric text (kAddressTextSize) and port.
    int ReceiveFrom(void* bytes, int size, char* senderText, int* senderPort);
    int ReadExact(uint8_t* destination, int count);
    void ProcessDatagrams();
    // False when nothing could be read (a server takes it as the client having gone).
    bool ProcessStream(kvServer* server);
    void DeliverData(int size, const uint8_t* bytes, int messageType);
    // A server's WebSocket client: the next complete message of the received bytes.
    bool UnpackWebSocket(const uint8_t** cursor, const uint8_t** end, const uint8_t** message,
                         int32_t* length, bool* text);

    // ---- sending (counts, or negative codes) ----
    int Write(const void* bytes, int size);
    int WritePacket(const void* bytes, int size);
    int SendTo(const char* address, int port, const void* bytes, int size, bool framed);
    int SendPacket(const void* bytes, int size, bool framed, bool text);
    int SendBroadcast(int port, const void* bytes, int size);
    int SendDatagram(const char* address, int port, const void* bytes, int size);

    OsSocketHandle m_handle;
    int32_t m_kind;
    bool m_broadcastEnabled;
    int32_t m_state; // ESocketState
    bool m_debuggerLink;
    bool m_tcpConnectPending;
    bool m_wsOpeningPending;
    bool m_handshakeRequested;
    bool m_handshakePending;
    bool m_reliableUdp;
    bool m_released;          // a server's client its server has let go; freed once its read pass ends
    int32_t m_handshakeStep;  // 0 not started, 1 awaiting the greeting, 3 awaiting the answer
    int64_t m_handshakeStart; // microseconds, when the current step began
    int64_t m_connectStart;   // microseconds
    IBuffer* m_pLinkBuffer;   // owned: a datagram server's socket or a debugger link
    std::vector<uint8_t> m_receive;
    std::vector<uint8_t> m_sendScratch;
    SHoldingArea m_streamHold;
    int32_t m_index;                      // table index; -1 for a debugger link
    char m_addressText[kAddressTextSize]; // the peer, or the last sender
    int32_t m_port;           // connected or bound to; last sender's for datagrams; a client's server port
    int32_t m_otherPort;      // an accepted client's remote port
    int32_t m_readTimeout;    // milliseconds
    int32_t m_writeTimeout;   // milliseconds
    std::string m_wsProtocol; // WebSocket subprotocol
    WebSocketUrl m_url;       // a WebSocket client's parsed URL
    WebSocketClient* m_pWebSocketClient; // owned
    kvServer* m_pOwnerServer;            // the server that accepted this socket; not owned
    // A server's WebSocket client: the unfinished frame of the last chunk, and the message
    // being joined from several frames (bytes so far, and whether it is text).
    SHoldingArea m_frameHold;
    std::vector<uint8_t> m_reassembly;
    int32_t m_reassembled;
    bool m_reassemblyText;

  private:
    int ConnectBlocking();
    void FailConnect();
    void FinishConnectStep();
    void DeleteWebSocketClient();
    bool ProcessWebSocketMessages(kvServer* server);
    void CutWebSocketMessage(kvServer* server, const uint8_t* message, int size, bool text);
    bool CloseOversizedWebSocket(const uint8_t** cursor, const uint8_t** end);
    int ReadStreamChunk();
    bool CutStream(const uint8_t* bytes, int count, kvServer* server, int messageType);
    bool TakeHandshakeReply(const uint8_t** cursor, const uint8_t** end, kvServer* server, int messageType);
    void Hand(kvServer* server, const uint8_t* packet, int32_t length, int messageType);
};
