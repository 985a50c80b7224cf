// websocket_frames.cpp: frame heads, the server's frame encoder and the decoder of a
// server's accepted WebSocket clients. The decoder works in place on the socket's own
// bytes (receive buffer or frame holding area): single-frame messages are handed on
// without a copy, fragmented ones are joined in the reassembly buffer. A frame or message
// over kMaxWebSocketMessage closes the connection; every other fault only drops the chunk.
#include "net/websocket_frames.h"

#include "net/socket.h"
#include "platform/base64.h"
#include "platform/console.h"
#include "platform/sha1.h"

#include <cstring>

namespace {

constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr uint8_t kFinBit = 0x80;
constexpr uint8_t kMaskBit = 0x80;

size_t HeadLength(size_t size)
{
    // The mask key is not counted here; a masked frame needs 4 bytes more. 125 bytes of payload
    // give a 2-byte head, 126 give 4, and 65536 give 10.
    return size <= 125 ? 2 : size < 65536 ? 4 : 10;
}

// Writes exactly HeadLength(size) bytes, so the caller must have made that room. The fin bit is
// set on each head, which means frames built here are whole messages and never fragments.
void WriteHead(uint8_t* out, uint8_t opcode, size_t size, bool masked)
{
    out[0] = uint8_t(kFinBit | opcode);
    const uint8_t mask = masked ? kMaskBit : 0;
    if (size <= 125) {
        out[1] = uint8_t(mask | size);
    } else if (size < 65536) {
        out[1] = uint8_t(mask | 126);
        out[2] = uint8_t(size >> 8);
        out[3] = uint8_t(size);
    } else {
        out[1] = uint8_t(mask | 127);
        // Network byte order, high byte first: 65536 is written as 00 00 00 00 00 01 00 00.
        for (int i = 0; i < 8; ++i)
            out[2 + i] = uint8_t(uint64_t(size) >> (56 - 8 * i));
    }
}

} // namespace

bool WebSocket_IsKnownOpcode(uint8_t opcode)
{
    // The gap between Binary and Close and the values above Pong are reserved in the WebSocket
    // protocol.
    return opcode <= eWSOpcode_Binary || (opcode >= eWSOpcode_Close && opcode <= eWSOpcode_Pong);
}

// Parses the head without changing the bytes, so an incomplete frame can be read again from its
// start once more has arrived. The fields of `frame` are all set only on Complete; the key is
// filled only when the frame is masked.
EFrameRead WebSocket_ReadFrame(const uint8_t* bytes, size_t count, SWebSocketFrame* frame)
{
    if (count < 2) return EFrameRead::Incomplete;
    frame->first = bytes[0];
    frame->opcode = bytes[0] & 0x0F;
    frame->fin = (bytes[0] & kFinBit) != 0;
    frame->masked = (bytes[1] & kMaskBit) != 0;
    const uint8_t shortLength = bytes[1] & 0x7F;
    // The 7-bit length is the size itself up to 125; 126 and 127 say that a 2-byte or 8-byte
    // length follows.
    const size_t extended = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
    if (count < 2 + extended) return EFrameRead::Incomplete;
    uint64_t length = shortLength;
    if (extended > 0) {
        length = 0;
        for (size_t i = 0; i < extended; ++i)
            length = length << 8 | bytes[2 + i];
    }
    // Tested before the sums below, so a huge 64-bit length can't overflow them, and before the
    // payload is complete, so nobody waits for or stores an oversized frame.
    if (length > kMaxWebSocketMessage) return EFrameRead::TooLarge;
    // A masked frame of 300 bytes has a head of 2 + 2 + 4 = 8 and is complete at 308 bytes.
    frame->headerLength = 2 + extended + (frame->masked ? 4 : 0);
    frame->payloadLength = size_t(length);
    if (count < frame->headerLength + frame->payloadLength) return EFrameRead::Incomplete;
    if (frame->masked) std::memcpy(frame->key, bytes + 2 + extended, 4);
    return EFrameRead::Complete;
}

// XOR is its own inverse, so the same call masks and unmasks. Running it twice over a payload
// restores the input, so each frame must pass through exactly once.
void WebSocket_Unmask(uint8_t* payload, size_t length, const uint8_t key[4])
{
    for (size_t i = 0; i < length; ++i)
        payload[i] ^= key[i & 3];
}

// `room` holds the capacity on entry and the frame's full length on return, on failure too, so the
// caller learns how much is needed. Nothing is written to the destination when it is too small.
// `size` must not be negative.
bool WebSocket_EncodeFrame(uint8_t* destination, int* room, const uint8_t* payload, int size, bool text)
{
    const size_t length = HeadLength(size_t(size)) + size_t(size);
    if (length > size_t(*room)) {
        *room = int(length);
        return false;
    }
    WriteHead(destination, text ? eWSOpcode_Text : eWSOpcode_Binary, size_t(size), false);
    if (size > 0) std::memcpy(destination + HeadLength(size_t(size)), payload, size_t(size));
    *room = int(length);
    return true;
}

// Adds one whole frame behind what `out` already holds; a null key gives an unmasked frame. The
// payload must not lie inside `out`, because the resize may move its storage.
void WebSocket_AppendFrame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t size,
                           const uint8_t* key)
{
    const size_t head = HeadLength(size);
    const size_t at = out.size();
    out.resize(at + head + (key != nullptr ? 4 : 0) + size);
    WriteHead(out.data() + at, opcode, size, key != nullptr);
    uint8_t* body = out.data() + at + head;
    if (key != nullptr) {
        std::memcpy(body, key, 4);
        body += 4;
    }
    if (size > 0) std::memcpy(body, payload, size);
    // Masks the copy in `out`, leaving the caller's payload as it was.
    if (key != nullptr) WebSocket_Unmask(body, size, key);
}

std::string WebSocket_AcceptValue(const std::string& key)
{
    SHA1Context sha;
    SHA1Reset(&sha);
    SHA1Input(&sha, key.data(), uint32_t(key.size()));
    // The terminating zero must stay out of the hash, or the accept value would not match the one
    // the client computes.
    SHA1Input(&sha, kWebSocketGuid, sizeof kWebSocketGuid - 1);
    SHA1Result(&sha);
    uint8_t digest[20];
    // Each 32-bit word of the digest is laid out high byte first, whatever the machine's own byte
    // order.
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            digest[i * 4 + b] = uint8_t(sha.digest[i] >> (24 - 8 * b));
    // 20 digest bytes make 28 Base64 characters, which fit with their terminator.
    char text[32];
    Base64_Encode(digest, sizeof digest, text, sizeof text);
    return text;
}

// Yields at most one message per call: true leaves the cursor just behind it for the next call,
// false means the chunk is used up. The message points into the chunk or into m_reassembly, so it
// must be used before the next call.
bool kvSocket::UnpackWebSocket(const uint8_t** cursor, const uint8_t** end, const uint8_t** message,
                               int32_t* length, bool* text)
{
    // Until the upgrade is done the chunk is the HTTP request, handed on whole.
    if (m_state == eSocketState_AwaitingUpgrade) {
        if (*cursor == *end) return false;
        *message = *cursor;
        *length = int32_t(*end - *cursor);
        *text = false;
        *cursor = *end;
        return true;
    }
    Packet_JoinHeld(m_frameHold, cursor, end);
    while (*cursor < *end) {
        // The bytes are this socket's own (receive buffer or holding area): unmasked in place.
        auto* at = const_cast<uint8_t*>(*cursor);
        const size_t left = size_t(*end - *cursor);
        const uint8_t opcode = at[0] & 0x0F;
        // Only the first byte is needed for this, so a bad opcode is dropped at once instead of
        // being held until its supposed length arrives.
        if (!WebSocket_IsKnownOpcode(opcode)) {
            g_DebugConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n",
                                   m_index, int(opcode), unsigned(at[0]), int(left));
            *cursor = *end;
            return false;
        }
        SWebSocketFrame frame;
        const EFrameRead read = WebSocket_ReadFrame(at, left, &frame);
        if (read == EFrameRead::Incomplete) {
            // The part is held still masked, since unmasking happens only once a frame is
            // complete.
            Packet_Hold(m_frameHold, at, left);
            *cursor = *end;
            return false;
        }
        if (read == EFrameRead::TooLarge) return CloseOversizedWebSocket(cursor, end);
        uint8_t* payload = at + frame.headerLength;
        if (frame.masked) WebSocket_Unmask(payload, frame.payloadLength, frame.key);
        *cursor = payload + frame.payloadLength;
        // Control frames are dealt with before the reassembly state is touched, so a ping between
        // two fragments doesn't disturb the message being joined.
        switch (opcode) {
        case eWSOpcode_Close:
            // The code is optional and comes high byte first: 03 E8 is 1000.
            if (frame.payloadLength >= 2)
                g_DebugConsole->Output("Socket(%d): Connection closed, error code %d.\n", m_index,
                                       int(payload[0]) << 8 | payload[1]);
            else
                g_DebugConsole->Output("Socket(%d): Connection closed, no error.\n", m_index);
            *cursor = *end;
            return false;
        case eWSOpcode_Ping: {
            std::vector<uint8_t> pong;
            WebSocket_AppendFrame(pong, eWSOpcode_Pong, payload, frame.payloadLength, nullptr);
            Write(pong.data(), int(pong.size()));
            continue;
        }
        case eWSOpcode_Pong:
            continue;
        default:
            break;
        }
        // A continuation doesn't carry the message's type, so the one from the first fragment is
        // kept.
        if (opcode != eWSOpcode_Continuation) m_reassemblyText = opcode == eWSOpcode_Text;
        if (frame.fin && opcode != eWSOpcode_Continuation) {
            m_reassembled = 0;
            *message = payload;
            *length = int32_t(frame.payloadLength);
            *text = m_reassemblyText;
            return true;
        }
        // A first fragment starts at 0 and so discards an unfinished message. After a fragment of
        // 100 bytes, a continuation of 50 goes to offset 100 and makes m_reassembled 150.
        const size_t offset = opcode == eWSOpcode_Continuation ? size_t(m_reassembled) : 0;
        // ReadFrame limits single frames only; many small fragments could still add up past the
        // limit.
        if (offset + frame.payloadLength > kMaxWebSocketMessage) return CloseOversizedWebSocket(cursor, end);
        // The buffer grows here and isn't shrunk, so the message's length is m_reassembled, not
        // the vector's size.
        if (m_reassembly.size() < offset + frame.payloadLength)
            m_reassembly.resize(offset + frame.payloadLength);
        if (frame.payloadLength > 0) std::memcpy(m_reassembly.data() + offset, payload, frame.payloadLength);
        m_reassembled = int32_t(offset + frame.payloadLength);
        if (!frame.fin) continue;
        *message = m_reassembly.data();
        *length = m_reassembled;
        *text = m_reassemblyText;
        // Only the count is reset; the bytes stay in place for the caller to read.
        m_reassembled = 0;
        return true;
    }
    return false;
}

// Serves both a single frame and a joined message over the limit. Held bytes and the partial
// message are discarded, so nothing of the broken stream is joined to later data; the false result
// is passed straight on by UnpackWebSocket.
bool kvSocket::CloseOversizedWebSocket(const uint8_t** cursor, const uint8_t** end)
{
    g_DebugConsole->Output("Socket(%d): WebSocket frame too large, closing connection\n", m_index);
    Close();
    m_frameHold.pending = 0;
    m_reassembled = 0;
    *cursor = *end;
    return false;
}
