// network_events.cpp: the maps of the networking event. Each is built whole before it is
// queued, so the async pass never sees a half-filled map.
#include "net/network_events.h"

#include "ds/ds_async_map.h"
#include "net/async_event.h"
#include "net/socket.h"
#include "net/socket_table.h"

namespace {

// A pair whose value is a number carries no text.
const char* const kNoText = nullptr;

// The address text and port that type 3 and 4 events report for a handle.
void SocketAddress(int32_t handle, const char** address, double* port)
{
    *address = "";
    *port = 0;
    if (const kvSocket* socket = Network_GetSocket(handle)) {
        *address = socket->m_addressText;
        *port = socket->m_port;
    }
}

} // namespace

void Network_PostConnectEvent(int32_t server, int32_t client, int32_t port, int32_t otherPort,
                              const char* address, bool connected)
{
    const double type = connected ? eNetworkEvent_Connect : eNetworkEvent_Disconnect;
    const int32_t map = DsMap_CreateFromPairs(
        6, "type", type, kNoText, "id", double(server), kNoText, "socket", double(client), kNoText, "port",
        double(port), kNoText, "other_port", double(otherPort), kNoText, "ip", 0.0, address);
    Async_CreateEventWithMap(map, kNetworkAsyncEvent);
}

void Network_PostDataEvent(int32_t socket, int32_t buffer, int32_t size, int32_t messageType)
{
    NetworkLockHold hold;
    const char* address = nullptr;
    double port = 0;
    SocketAddress(socket, &address, &port);
    const int32_t map = DsMap_CreateFromPairs(
        6, "type", double(eNetworkEvent_Data), kNoText, "id", double(socket), kNoText, "buffer",
        double(buffer), kNoText, "size", double(size), kNoText, "ip", 0.0, address, "port", port, kNoText);
    if (messageType != 0) DsMap_TryAddReal(map, "message_type", messageType);
    Async_CreateEventWithMapAndBuffer(map, buffer, kNetworkAsyncEvent);
}

void Network_PostConnectResult(int32_t socket, bool succeeded)
{
    NetworkLockHold hold;
    const char* address = nullptr;
    double port = 0;
    SocketAddress(socket, &address, &port);
    const int32_t map =
        DsMap_CreateFromPairs(6, "type", double(eNetworkEvent_NonBlockingConnect), kNoText, "socket",
                              double(socket), kNoText, "id", double(socket), kNoText, "succeeded",
                              succeeded ? 1.0 : 0.0, kNoText, "ip", 0.0, address, "port", port, kNoText);
    Async_CreateEventWithMap(map, kNetworkAsyncEvent);
}
