// network_events.h: the asynchronous networking event (68) that every socket and server
// happening reaches the game as. Each post builds a ds_map ("type" 1 connected, 2 gone,
// 3 data, 4 connect result) and queues it; the map, and a data event's buffer, are freed
// right after the event has run.
#pragma once

#include <cstdint>

constexpr int32_t kNetworkAsyncEvent = 68;

enum ENetworkEventType : int32_t
{
    eNetworkEvent_Connect = 1,
    eNetworkEvent_Disconnect = 2,
    eNetworkEvent_Data = 3,
    eNetworkEvent_NonBlockingConnect = 4,
};

// Type 1 when connected, else type 2: "type", "id", "socket", "port", "other_port", "ip".
void Network_PostConnectEvent(int32_t server, int32_t client, int32_t port, int32_t otherPort,
                              const char* address, bool connected);
// Type 3: "type", "id", "buffer", "size", "ip", "port", and "message_type" unless 0.
void Network_PostDataEvent(int32_t socket, int32_t buffer, int32_t size, int32_t messageType);
// Type 4: "type", "socket", "id", "succeeded", "ip", "port".
void Network_PostConnectResult(int32_t socket, bool succeeded);
