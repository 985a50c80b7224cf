// packet_protocol.h: the framed packet protocol of non-raw sockets and servers, and the
// words every client, server, the remote debugger and the tests share. A framed packet is
// {0xDEADC0DE, 12, payload size} (32-bit little-endian) and its payload; the debugger's
// packets start {0xBE11C0DE, 44, whole size}. A framed connection opens with the server's
// greeting, the client's reply and the server's answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class kvSocket;

constexpr uint32_t kPacketMagic = 0xDEADC0DE;
constexpr uint32_t kPacketHeaderSize = 12;
constexpr uint32_t kDebugPacketMagic = 0xBE11C0DE;
constexpr uint32_t kDebugPacketHeaderSize = 44;
// The smallest size word a debugger packet may carry: anything shorter cannot hold its own
// head's first words, and a size of 0 would never move the cut forward.
constexpr uint32_t kDebugPacketMinSize = 16;
// The largest packet a stream may announce; a larger one is treated as a hostile header.
constexpr uint64_t kMaxPacketSize = 64u << 20;

// The handshake. The reply is {word 1, word 2, 16, 0}, the answer {word 3, word 4, 12}.
constexpr char kHandshakeGreeting[] = "VX:Studio-Connect"; // sent with its zero: 18 bytes
constexpr int kHandshakeGreetingSize = sizeof kHandshakeGreeting;
constexpr char kHandshakeRefusal[] = "VX:BYE"; // sent without its zero: 6 bytes
constexpr int kHandshakeRefusalSize = sizeof kHandshakeRefusal - 1;
constexpr uint32_t kHandshakeReplyWord1 = 0x4C4D4E6F;
constexpr uint32_t kHandshakeReplyWord2 = 0x70656E21;
constexpr uint32_t kHandshakeAnswerWord1 = 0x4C4D4E6B;
constexpr uint32_t kHandshakeAnswerWord2 = 0x6579210A;
constexpr int kHandshakeReplySize = 16;
constexpr int kHandshakeAnswerSize = 12;

// The unfinished packet at the end of a stream's last chunk.
struct SHoldingArea
{
    std::vector<uint8_t> bytes;
    int32_t pending = 0;
};

// Joins a new chunk [*cursor, *end) to the held bytes; afterwards the two span the holding
// area and nothing is pending. Nothing happens while nothing is held.
void Packet_JoinHeld(SHoldingArea& hold, const uint8_t** cursor, const uint8_t** end);
// Keeps `count` bytes from `at` (which may lie in the holding area itself) as pending.
void Packet_Hold(SHoldingArea& hold, const uint8_t* at, size_t count);

enum class EUnpack
{
    Packet,     // *packet / *length hold the next packet; the cursor is past it
    Incomplete, // nothing complete is left; a partial packet is held
    Malformed   // the next header announces an impossible size; nothing is held
};

uint32_t Packet_ReadWord(const uint8_t* bytes);
void Packet_WriteWord(uint8_t* bytes, uint32_t value);
// Writes the 12-byte framing header for a payload of `size` bytes.
void Packet_WriteHeader(uint8_t* out, uint32_t size);

// True while `count` bytes (fewer than a whole reply) agree with the start of a handshake
// reply, so that a reply split by the stream is waited for instead of judged in pieces.
bool Packet_IsReplyStart(const uint8_t* bytes, size_t count);

// Cuts one packet off a stream chunk. The first call for a chunk joins it to the held bytes
// (cursor and end then point into the holding area); the caller repeats until it is not
// given a packet. A packet points into the chunk or the holding area until the next call.
EUnpack UnpackVXS(SHoldingArea& hold, const uint8_t** cursor, const uint8_t** end, const uint8_t** packet,
                  int32_t* length);

// One step of the client's side of the handshake: 0 failed, 1 still running, 2 done.
int ProcessVXSHandshake(kvSocket* socket);
// Read the greeting and send the reply / read and test the answer: 1 not yet, 0 failed, 2 done.
int ProcessVXSHandshakeData1(kvSocket* socket);
int ProcessVXSHandshakeData2(kvSocket* socket);
