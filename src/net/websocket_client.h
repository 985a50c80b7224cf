// websocket_client.h: what a socket of kind 6 (ws) or 7 (wss) asks of its WebSocket client.
// The socket owns the client and polls it once per step on the game thread; the client
// does the HTTP upgrade, TLS and framing on its own and guards its state itself.
#pragma once

#include <cstdint>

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
