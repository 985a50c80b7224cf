// packet_protocol.cpp: the stream cutter and the client's side of the handshake.
// Sizes are computed in 64 bits so no header can wrap them, and every cut moves the cursor
// forward by at least one byte.
#include "net/packet_protocol.h"

#include "net/socket.h"
#include "net/socket_table.h"
#include "net/websocket_client.h"
#include "platform/console.h"
#include "platform/timing.h"

#include <cstring>

namespace {

// True while `count` bytes (fewer than a header) could still be the start of a framing or
// debugger header; such a run waits for the rest instead of becoming a packet of its own.
bool IsHeaderStart(const uint8_t* bytes, size_t count)
{
    uint8_t framed[8];
    uint8_t debug[8];
    Packet_WriteWord(framed, kPacketMagic);
    Packet_WriteWord(framed + 4, kPacketHeaderSize);
    Packet_WriteWord(debug, kDebugPacketMagic);
    Packet_WriteWord(debug + 4, kDebugPacketHeaderSize);
    // Only the first two words are fixed; the third is a size that can hold any value, so
    // comparing stops at 8 bytes.
    const size_t n = count < 8 ? count : 8;
    return std::memcmp(bytes, framed, n) == 0 || std::memcmp(bytes, debug, n) == 0;
}

// The length of the packet at the cursor: 0 for a malformed header; more than `left` when
// the packet is not all there yet.
uint64_t PacketLength(const uint8_t* bytes, size_t left)
{
    // With 5 bytes that match a header start, the result is kPacketHeaderSize, which is more than
    // 5, so the caller waits. If they do not match, all 5 bytes form one unframed packet.
    if (left < kPacketHeaderSize) return IsHeaderStart(bytes, left) ? kPacketHeaderSize : left;
    const uint32_t magic = Packet_ReadWord(bytes);
    const uint32_t header = Packet_ReadWord(bytes + 4);
    uint64_t announced = 0;
    // The two size words count differently: a framed one leaves out the header, a debugger one
    // covers the whole packet. A size word of 100 means kPacketHeaderSize + 100 bytes in the first
    // case and 100 in the second.
    if (magic == kPacketMagic && header == kPacketHeaderSize)
        announced = uint64_t(kPacketHeaderSize) + Packet_ReadWord(bytes + 8);
    else if (magic == kDebugPacketMagic && header == kDebugPacketHeaderSize)
        announced = Packet_ReadWord(bytes + 8);
    else
        return left;
    // The minimum also catches a size of 0, so a debugger packet too short for its kind is dropped
    // as malformed.
    if (magic == kDebugPacketMagic && announced < kDebugPacketMinSize) return 0;
    return announced > kMaxPacketSize ? 0 : announced;
}

// Tells whether the current handshake step has outlasted the connect timeout, and logs it if so.
// The step number is used for the log line only.
bool WaitedTooLong(kvSocket* socket, int step)
{
    const int64_t now = Timing_GetTime();
    // The clock runs in units 1000 times finer than the timeout: a timeout of 4000 allows 4000000
    // ticks, and exactly that many is still in time. Widening before the multiplication keeps
    // large timeouts from overflowing.
    if (int64_t(g_network_connect_timeout) * 1000 >= now - socket->m_handshakeStart) return false;
    g_DebugConsole->Output("Socket(%d): Handshake step %d timed out (start=%lld, now=%lld).\n",
                           socket->m_index, step, (long long)socket->m_handshakeStart, (long long)now);
    return true;
}

} // namespace

// Reads a little-endian word on any host and at any alignment: 2C 01 00 00 gives 300. Each byte is
// widened before the shift so that a high top byte cannot reach a sign bit.
uint32_t Packet_ReadWord(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void Packet_WriteWord(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}

// Here size is the payload alone, because PacketLength adds the header when it reads the word
// back. The caller provides room for three words.
void Packet_WriteHeader(uint8_t* out, uint32_t size)
{
    Packet_WriteWord(out, kPacketMagic);
    Packet_WriteWord(out + 4, kPacketHeaderSize);
    Packet_WriteWord(out + 8, size);
}

// Puts new bytes behind those held from earlier and points cursor and end at the joined run. With
// 5 held and 20 new bytes the run is 25 long and starts at the front of the holding area.
void Packet_JoinHeld(SHoldingArea& hold, const uint8_t** cursor, const uint8_t** end)
{
    if (hold.pending == 0) return;
    const size_t chunk = size_t(*end - *cursor);
    const size_t joined = size_t(hold.pending) + chunk;
    // Growing may move the storage, so the incoming bytes must not lie in it while something is
    // pending. Clearing pending below keeps this true when the cursor stays in the area for the
    // next cut.
    if (hold.bytes.size() < joined) hold.bytes.resize(joined);
    if (chunk > 0) std::memcpy(hold.bytes.data() + hold.pending, *cursor, chunk);
    *cursor = hold.bytes.data();
    *end = *cursor + joined;
    // The bytes now belong to the cursor; whatever is not consumed has to be given back with
    // Packet_Hold.
    hold.pending = 0;
}

void Packet_Hold(SHoldingArea& hold, const uint8_t* at, size_t count)
{
    // The bytes may already sit in the holding area (then they only move to the front, and
    // the area is already large enough, so `at` stays valid).
    if (hold.bytes.size() < count) hold.bytes.resize(count);
    // Source and target can overlap when the rest of a joined run moves to the front, which memcpy
    // does not allow.
    std::memmove(hold.bytes.data(), at, count);
    // Replaces the old count instead of adding to it, so bytes held earlier must have been joined
    // first.
    hold.pending = int32_t(count);
}

// True while the bytes agree with the first three words of the handshake reply; a shorter run is
// compared as far as it goes, and an empty one matches.
bool Packet_IsReplyStart(const uint8_t* bytes, size_t count)
{
    uint8_t expected[12];
    Packet_WriteWord(expected, kHandshakeReplyWord1);
    Packet_WriteWord(expected + 4, kHandshakeReplyWord2);
    Packet_WriteWord(expected + 8, kHandshakeReplySize);
    return std::memcmp(bytes, expected, count < sizeof expected ? count : sizeof expected) == 0;
}

// Cuts one packet per call, so the caller repeats it until it gets Incomplete. The packet is not
// copied: it points into the input or the holding area and must be used before that memory is
// reused.
EUnpack UnpackVXS(SHoldingArea& hold, const uint8_t** cursor, const uint8_t** end, const uint8_t** packet,
                  int32_t* length)
{
    Packet_JoinHeld(hold, cursor, end);
    const size_t left = size_t(*end - *cursor);
    if (left == 0) return EUnpack::Incomplete;
    const uint64_t size = PacketLength(*cursor, left);
    // After a malformed header there is no telling where the next packet starts, so the rest of
    // the run is dropped.
    if (size == 0) {
        *cursor = *end;
        return EUnpack::Malformed;
    }
    // An unfinished packet is stored whole, header included, and its length is worked out again
    // when more bytes arrive.
    if (size > left) {
        Packet_Hold(hold, *cursor, left);
        *cursor = *end;
        return EUnpack::Incomplete;
    }
    *packet = *cursor;
    *length = int32_t(size);
    *cursor += size;
    return EUnpack::Packet;
}

// Waits for the greeting and answers it. Returns 1 while bytes are missing, 0 on a mismatch and 2
// once the reply has been handed over.
int ProcessVXSHandshakeData1(kvSocket* socket)
{
    uint8_t greeting[kHandshakeGreetingSize];
    const int read = socket->ReadExact(greeting, kHandshakeGreetingSize);
    if (read == 1) return 1;
    if (read == 0 || std::memcmp(greeting, kHandshakeGreeting, sizeof greeting) != 0) {
        g_DebugConsole->Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", socket->m_index);
        return 0;
    }
    uint8_t reply[kHandshakeReplySize];
    Packet_WriteWord(reply, kHandshakeReplyWord1);
    Packet_WriteWord(reply + 4, kHandshakeReplyWord2);
    Packet_WriteWord(reply + 8, kHandshakeReplySize);
    Packet_WriteWord(reply + 12, 0);
    // A WebSocket connection has to send through its client object; other sockets write the reply
    // straight to the stream.
    if (socket->m_pWebSocketClient != nullptr)
        socket->m_pWebSocketClient->Send(reply, sizeof reply, false);
    else
        socket->Write(reply, sizeof reply);
    g_DebugConsole->Output("Socket(%d): Handshake step 1 completed.\n", socket->m_index);
    // Restarting the clock gives the wait for the answer a full timeout of its own.
    socket->m_handshakeStart = Timing_GetTime();
    socket->m_handshakeStep = 3;
    return 2;
}

int ProcessVXSHandshakeData2(kvSocket* socket)
{
    uint8_t answer[kHandshakeAnswerSize];
    const int read = socket->ReadExact(answer, kHandshakeAnswerSize);
    if (read == 1) return 1;
    // Only a complete answer is decoded; a failed read goes straight to the mismatch message.
    if (read == 2) {
        const uint32_t word1 = Packet_ReadWord(answer);
        const uint32_t word2 = Packet_ReadWord(answer + 4);
        const uint32_t size = Packet_ReadWord(answer + 8);
        if (word1 == kHandshakeAnswerWord1 && word2 == kHandshakeAnswerWord2 &&
            size == kHandshakeAnswerSize) {
            g_DebugConsole->Output("ProcessVXSHandshakeData2 returning true %d\n", socket->m_index);
            g_DebugConsole->Output("Socket(%d): Handshake completed.\n", socket->m_index);
            return 2;
        }
        g_DebugConsole->Output("ProcessVXSHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n", int32_t(word1),
                               int32_t(word2), int32_t(size));
    }
    g_DebugConsole->Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", socket->m_index);
    return 0;
}

// Advances the handshake by at most one step per call, so it is called repeatedly: 0 means failed,
// 1 not finished yet, 2 done.
int ProcessVXSHandshake(kvSocket* socket)
{
    switch (socket->m_handshakeStep) {
    case 0:
        socket->m_handshakeStart = Timing_GetTime();
        // Without a requested handshake there is nothing to wait for, so the socket counts as done
        // at once.
        if (!socket->m_handshakeRequested) {
            g_DebugConsole->Output("ProcessVXSHandshake shouldn't happen %d\n", socket->m_index);
            return 2;
        }
        g_DebugConsole->Output("Starting VXS handshake for socket(%d) at t=%lld\n", socket->m_index,
                               (long long)socket->m_handshakeStart);
        socket->m_handshakeStep = 1;
        return 1;
    case 1:
        // A sent reply is not the end of the handshake, so the 2 from this step becomes 1 and the
        // next call continues at step 3.
        if (ProcessVXSHandshakeData1(socket) == 0) return 0;
        return WaitedTooLong(socket, 1) ? 0 : 1;
    case 3: {
        const int read = ProcessVXSHandshakeData2(socket);
        // Both 0 and 2 are final; the timeout matters only while the answer is still incomplete.
        if (read != 1) return read;
        return WaitedTooLong(socket, 2) ? 0 : 1;
    }
    default:
        return 1;
    }
}
