// server.h: kvServer, a listening endpoint. A stream server accepts clients (raw, framed
// behind the handshake, or WebSocket after an HTTP upgrade) and gives each a table entry of
// its own; a datagram server receives on its port. The remote debugger uses the same class
// for its link: one client, no table entries, its packets handed to the debugger's hooks.
// All work happens in Process, once per step, under "SocketMutex".
#pragma once

#include <cstdint>
#include <vector>

class IBuffer;
class kvSocket;

// What the remote debugger installs to hear about its link. Null members are not called;
// without a packet handler the link's packets are dropped.
struct SDebuggerLinkHooks
{
    // A whole 0xBE11C0DE packet from the link, with the link's rewound reply buffer.
    void (*processDebugPacket)(kvSocket* link, IBuffer* buffer, const uint8_t* bytes, int32_t count);
    // The handshake has finished: the announcement socket can go, the debugger is connected.
    void (*connected)();
    // The link has gone: breakpoints cleared, the game resumed, the debugger disconnected.
    void (*disconnected)();
};
void Network_SetDebuggerHooks(const SDebuggerLinkHooks& hooks);

constexpr int32_t kServerClientSlots = 1024;
constexpr int32_t kMaxServerClients = 1014;
constexpr int32_t kServerReceiveSize = 65536;
constexpr int32_t kLinkBufferSize = 131072;

class kvServer
{
  public:
    explicit kvServer(bool raw);
    ~kvServer();
    kvServer(const kvServer&) = delete;
    kvServer& operator=(const kvServer&) = delete;

    // Binds (and listens, for streams) at port on the any-address, the debugger's link on
    // loopback only: 0 or a negative code.
    int Init(int32_t kind, int32_t port, int32_t maxClients, bool debuggerLink);
    void Process();
    void Free();
    void SetIndex(int32_t index);
    // Takes the socket out of the client set; true (and one client less) when it was there.
    bool RemoveClient(kvSocket* socket);
    bool HoldsClient(const kvSocket* socket) const;
    void HandleData(kvSocket* client, const uint8_t* bytes, int32_t count, int32_t messageType);
    void HandleWebSocketUpgrade(kvSocket* client, const uint8_t* bytes, int32_t count);
    // A 44-byte debugger packet head carrying the command number, on the link.
    static void SendDebuggerHeader(kvSocket* link, int32_t command);

    kvSocket* m_pListen;                         // owned
    kvSocket* m_clientSlots[kServerClientSlots]; // the listening socket and every accepted client
    std::vector<uint8_t> m_receive;              // datagram receive area
    int32_t m_index;
    bool m_raw; // no handshake: clients count as connected at once
    int32_t m_kind;
    int32_t m_maxClients;
    int32_t m_clientCount;

  private:
    void AddClient(kvSocket* socket);
    void ProcessDatagrams();
    void ProcessStreams();
    void DropStalledReplies();
    void AcceptClient();
    void RefuseClient(kvSocket* socket);
    void ProcessClient(kvSocket* client);
    void HandleReply(kvSocket* client, const uint8_t* bytes, int32_t count);
    void FailUpgrade(kvSocket* client, const char* reason);
};
