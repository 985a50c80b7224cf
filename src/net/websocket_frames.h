// websocket_frames.h: RFC 6455 frames: the unmasked frames a WebSocket server (kind 6)
// writes on its accepted connections, the masked ones the WebSocket client writes, and the
// frame reader both sides share. Every length comes from a peer: heads are read in 64
// bits and checked against the message limit before anything is added to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest frame or reassembled message either side accepts.
constexpr uint64_t kMaxWebSocketMessage = 64u << 20;

enum EWebSocketOpcode : uint8_t
{
    eWSOpcode_Continuation = 0,
    eWSOpcode_Text = 1,
    eWSOpcode_Binary = 2,
    eWSOpcode_Close = 8,
    eWSOpcode_Ping = 9,
    eWSOpcode_Pong = 10,
};

struct SWebSocketFrame
{
    uint8_t first; // FIN, reserved bits, opcode
    uint8_t opcode;
    bool fin;
    bool masked;
    uint8_t key[4];
    size_t headerLength; // with the masking key
    size_t payloadLength;
};

enum class EFrameRead
{
    Complete,   // the whole frame is there
    Incomplete, // more bytes are needed
    TooLarge    // the frame announces more than kMaxWebSocketMessage
};

bool WebSocket_IsKnownOpcode(uint8_t opcode);
EFrameRead WebSocket_ReadFrame(const uint8_t* bytes, size_t count, SWebSocketFrame* frame);
void WebSocket_Unmask(uint8_t* payload, size_t length, const uint8_t key[4]);

// Writes one final, unmasked frame holding the whole payload: true with *room set to the
// frame's length; false with *room set to the length needed when it does not fit.
bool WebSocket_EncodeFrame(uint8_t* destination, int* room, const uint8_t* payload, int size, bool text);
// Appends one final frame; masked with `key` when one is given (a client's frames).
void WebSocket_AppendFrame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t size,
                           const uint8_t* key);

// The Sec-WebSocket-Accept value that answers a Sec-WebSocket-Key.
std::string WebSocket_AcceptValue(const std::string& key);
