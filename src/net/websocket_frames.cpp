// websocket_frames.cpp: seams; the WebSocket frames module fills them in. Until then a
// server's WebSocket client hands on its upgrade request and nothing after it, and no frame
// is written (*room 0), so sends to it fail.
#include "net/websocket_frames.h"

#include "net/socket.h"

bool WebSocket_EncodeFrame(uint8_t* destination, int* room, const uint8_t* payload, int size, bool text)
{
    *room = 0;
    return false;
}

bool kvSocket::UnpackWebSocket(const uint8_t** cursor, const uint8_t** end, const uint8_t** message,
                               int32_t* length, bool* text)
{
    // Until the upgrade is done the chunk is the HTTP request, handed on whole.
    if (m_state != eSocketState_AwaitingUpgrade || *cursor == *end) return false;
    *message = *cursor;
    *length = int32_t(*end - *cursor);
    *text = false;
    *cursor = *end;
    return true;
}
