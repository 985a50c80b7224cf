// socket_table.cpp: the socket table, its lock, the per-step pump and the shutdown sweep.
#include "net/socket_table.h"

#include "extension/extension_lifecycle.h"
#include "net/net_lifecycle.h"
#include "net/reliable_udp.h"
#include "net/request_context.h"
#include "net/server.h"
#include "net/socket.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "platform/console.h"
#include "platform/mutex.h"

#include <algorithm>

// Keeps the sockets and servers behind the integer handles and drives them once per step.
// Network_AllocSocketEntry only reserves an index; its caller then stores a socket or a server
// there, and both FreeSocket overloads and the shutdown sweep end in FreeEntry. Network_Tick polls
// connects, lets servers read for their clients, reads the remaining sockets itself and finishes
// with the reliable layer. Functions that touch the table take the lock themselves, and since it
// is re-entrant they may call one another.
SSocketEntry g_SocketTable[kSocketTableSize];
int32_t g_network_connect_timeout = 50000;
bool g_network_async_connect = false;

namespace {

// A function-local static is built on first use, so the lock exists even for a caller that runs
// during static initialisation.
Mutex& SocketMutex()
{
    static Mutex lock("SocketMutex");
    return lock;
}

bool InTable(int32_t handle)
{
    // The cast turns a negative handle into a huge number: -1 becomes 4294967295, which is not
    // below 1024, so one comparison checks both ends.
    return uint32_t(handle) < uint32_t(kSocketTableSize);
}

void ClearEntry(SSocketEntry& entry)
{
    entry = SSocketEntry{};
}

void DestroySocket(int32_t index, kvSocket* socket)
{
    socket->Close();
    socket->m_state = eSocketState_Closed;
    Rely_ForgetSocket(index);
    delete socket;
}

// Steps shared by FreeSocket and the shutdown sweep; the caller holds the lock.
void FreeEntry(int32_t index)
{
    SSocketEntry& entry = g_SocketTable[index];
    if (entry.used == 0) return;
    // Cleared before the teardown, so a nested free of this index returns at the check above and
    // the search for servers further down skips this entry.
    entry.used = 0;
    entry.serverClient = 0;
    if (kvServer* server = entry.server) {
        // Clients are found by their owner, so none outlives the server it points at.
        for (int32_t i = 0; i < kSocketTableSize; ++i) {
            SSocketEntry& client = g_SocketTable[i];
            if (client.serverClient == 0 || client.socket == nullptr ||
                client.socket->m_pOwnerServer != server)
                continue;
            // The server drops its pointer before the socket is deleted, so its client set never
            // holds a dead one.
            server->RemoveClient(client.socket);
            DestroySocket(i, client.socket);
            ClearEntry(client);
        }
        Rely_ForgetSocket(index);
        delete server;
    }
    if (kvSocket* socket = entry.socket) {
        for (const SSocketEntry& other : g_SocketTable)
            if (other.used != 0 && other.server != nullptr) other.server->RemoveClient(socket);
        DestroySocket(index, socket);
    }
    ClearEntry(entry);
}

} // namespace

void Network_Lock()
{
    SocketMutex().Lock();
}

void Network_Unlock()
{
    SocketMutex().Unlock();
}

int32_t Network_AllocSocketEntry()
{
    NetworkLockHold hold;
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        if (g_SocketTable[i].used == 0) {
            // Marked used while the lock is still held, so two threads cannot get the same index.
            // Until the caller fills it in, Network_GetSocket gives null for it.
            g_SocketTable[i] = SSocketEntry{1, 0, nullptr, nullptr};
            return i;
        }
    }
    return -1;
}

void FreeSocket(int32_t handle)
{
    if (!InTable(handle)) {
        g_DebugConsole->Output("FreeSocket: Specified socket %d invalid\n", handle);
        return;
    }
    NetworkLockHold hold;
    FreeEntry(handle);
}

int32_t FreeSocket(kvSocket* socket)
{
    NetworkLockHold hold;
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        if (g_SocketTable[i].used != 0 && g_SocketTable[i].socket == socket) {
            FreeEntry(i);
            return i;
        }
    }
    return -1;
}

// The lock is released on return, so a caller that needs the socket to stay alive while using it
// must hold Network_Lock around both the call and the use.
kvSocket* Network_GetSocket(int32_t handle)
{
    if (!InTable(handle)) return nullptr;
    NetworkLockHold hold;
    const SSocketEntry& entry = g_SocketTable[handle];
    if (entry.used == 0) return nullptr;
    if (entry.socket != nullptr) return entry.socket;
    return entry.server != nullptr ? entry.server->m_pListen : nullptr;
}

void Network_ProcessServers()
{
    NetworkLockHold hold;
    for (SSocketEntry& entry : g_SocketTable)
        if (entry.used != 0 && entry.server != nullptr) entry.server->Process();
}

double Network_SendUdp(int32_t handle, const char* address, int32_t port, int32_t bufferIndex, int32_t size,
                       bool framed)
{
    NetworkLockHold hold;
    if (!InTable(handle) || g_SocketTable[handle].used == 0) return -1;
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr) return -1;
    if (size == -1) size = buffer->m_usedSize;
    if (size < 0) return -1;
    // Never past the buffer's end, whatever size the game passed.
    size = std::min(size, int32_t(buffer->m_size));
    const SSocketEntry& entry = g_SocketTable[handle];
    if (entry.socket != nullptr && framed && entry.socket->m_reliableUdp) {
        const int32_t sent = Rely_SendReliable(handle, address, port, buffer->m_pData, size);
        if (sent < 0) return sent;
        // A reliable send of 13 or more is reported less 12, so 112 comes back as 100; 0 to 12
        // becomes -4.
        return sent >= 13 ? sent - 12 : -4;
    }
    kvSocket* socket = entry.socket != nullptr   ? entry.socket
                       : entry.server != nullptr ? entry.server->m_pListen
                                                 : nullptr;
    if (socket == nullptr) return -1;
    return socket->SendTo(address, port, buffer->m_pData, size, framed);
}

bool Network_IsWebSocketSupported()
{
    return true;
}

int32_t Network_ConnectionState(int32_t mode)
{
    return OS_IsInternetConnected() ? 2 : 0;
}

void Network_Tick()
{
    NetworkLockHold hold;
    for (SSocketEntry& entry : g_SocketTable) {
        if (entry.used == 0) continue;
        if (entry.socket != nullptr) entry.socket->PollConnect();
        if (entry.server != nullptr) {
            entry.server->Process();
            continue;
        }
        kvSocket* socket = entry.socket;
        // An accepted client is skipped because its server reads it, and a pending connect or
        // handshake still needs the incoming bytes for itself.
        if (socket == nullptr || socket->m_receive.empty() || entry.serverClient != 0 ||
            socket->m_tcpConnectPending || socket->m_wsOpeningPending || socket->m_handshakePending)
            continue;
        if (Socket_IsStreamKind(socket->m_kind))
            socket->ProcessStream(nullptr);
        else if (Socket_IsDatagramKind(socket->m_kind))
            socket->ProcessDatagrams();
    }
    Rely_Tick();
}

void Network_Shutdown()
{
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        // Taken anew for each entry, so other threads can get in between two frees, and no longer
        // held when the HTTP requests are freed.
        NetworkLockHold hold;
        FreeEntry(i);
    }
    HttpReq_FreeAll();
}
