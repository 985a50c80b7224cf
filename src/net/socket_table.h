// socket_table.h: the process-wide socket table whose index is the socket handle scripts
// hold, its lock "SocketMutex", the process-wide network settings, the per-step pump and the
// shutdown sweep.
// Invariant: a used entry holds a socket or a server, never both; an accepted client has an
// entry of its own with the server-client flag set; every access is under the lock.
#pragma once

#include <cstdint>

class kvServer;
class kvSocket;

constexpr int32_t kSocketTableSize = 1024;

struct SSocketEntry
{
    uint8_t used;
    uint8_t serverClient; // accepted by a server, which reads its data
    kvSocket* socket;     // owned; null for a server entry
    kvServer* server;     // owned
};

extern SSocketEntry g_SocketTable[kSocketTableSize];
extern int32_t g_network_connect_timeout; // milliseconds: connects, WebSocket opening, each handshake step
extern bool g_network_async_connect;      // connects return at once and finish in Network_Tick

// "SocketMutex": re-entrant for the thread that holds it.
void Network_Lock();
void Network_Unlock();
class NetworkLockHold
{
  public:
    NetworkLockHold() { Network_Lock(); }
    ~NetworkLockHold() { Network_Unlock(); }
    NetworkLockHold(const NetworkLockHold&) = delete;
    NetworkLockHold& operator=(const NetworkLockHold&) = delete;
};

// The lowest free entry, taken (used 1, nothing in it); -1 when all are taken.
int32_t Network_AllocSocketEntry();
// Frees the entry: a server with every client entry it holds, or a socket (which leaves
// every server's client set). Logs "FreeSocket: Specified socket %d invalid" outside the table.
void FreeSocket(int32_t handle);
// Frees the entry that holds `socket`; its index, or -1 when no entry holds it.
int32_t FreeSocket(kvSocket* socket);
// The entry's socket, or its server's listening socket; null for a free or invalid handle.
kvSocket* Network_GetSocket(int32_t handle);
// kvServer::Process for every server of the table, in index order.
void Network_ProcessServers();
// The work of network_send_udp(_raw) and the reliable layer's sends: the buffer's first
// `size` bytes (its used size when size is -1) as one datagram. Bytes sent, or negative.
double Network_SendUdp(int32_t handle, const char* address, int32_t port, int32_t buffer, int32_t size,
                       bool framed);
// True: WebSocket sockets are available on this platform.
bool Network_IsWebSocketSupported();
// 2 when the machine reports a connection to the internet, else 0.
int32_t Network_ConnectionState(int32_t mode);
