// udp_msg.h: the datagrams between two peer endpoints. A message is built in a zeroed
// record (UdpMsg) that is the datagram image itself and leaves with only the bytes its type
// needs. Header, little-endian: relay mode (uint32, stamped on sending), queue (uint8),
// magic (uint16), sequence (uint16), type (uint8), marker 1 (uint16); the body follows.
// A received datagram is checked whole (UdpMsg_Check) before any field of it is read.
#pragma once

#include <cstdint>

constexpr int32_t kUdpMsgHeaderBytes = 12;
constexpr int32_t MAX_COMPRESSED_BITS = 4096;
// The header and the input body before its bit area.
constexpr int32_t kUdpMsgInputFixedBytes = 63;
// The header and the largest body: an input message with a bit area of 4096 bytes.
constexpr int32_t kUdpMsgRecordBytes = kUdpMsgInputFixedBytes + 4096;

enum class UdpMsgType : uint8_t
{
    Invalid = 0,
    SyncRequest = 1,
    SyncReply = 2,
    Input = 3,
    QualityReport = 4,
    QualityReply = 5,
    KeepAlive = 6,
    InputAck = 7,
};

// Byte offsets of the fields.
enum : int32_t
{
    kMsgRelayMode = 0,
    kMsgQueue = 4,
    kMsgMagic = 5,
    kMsgSequence = 7,
    kMsgType = 9,
    kMsgMarker = 10,
    kMsgSyncRandom = 12,         // sync request and reply
    kMsgConnectStatus = 12,      // input: four records of 8 bytes
    kMsgStartGeneration = 44,    // input
    kMsgStartFrame = 48,         // input
    kMsgAckGeneration = 52,      // input
    kMsgAckFrame = 56,           // input: bit 0 disconnect requested, bits 1-31 the frame
    kMsgNumBits = 60,            // input (uint16)
    kMsgInputSize = 62,          // input (uint8)
    kMsgBits = 63,               // input: the bit area
    kMsgFrameRate = 12,          // quality report (int8)
    kMsgInputDelay = 13,         // quality report (int8)
    kMsgPing = 14,               // quality report
    kMsgPong = 12,               // quality reply
    kMsgInputAckGeneration = 12, // input ack
    kMsgInputAckFrame = 16,      // input ack: low 31 bits
};

struct UdpMsg
{
    uint8_t bytes[kUdpMsgRecordBytes];

    // Zeroed, with the type and the marker.
    explicit UdpMsg(UdpMsgType type);

    UdpMsgType Type() const { return static_cast<UdpMsgType>(bytes[kMsgType]); }
    uint16_t Sequence() const;
    uint16_t Magic() const;
    // The datagram length of the message's type (an unknown type is a broken invariant).
    int32_t PacketSize() const;

    uint32_t U32(int32_t offset) const;
    void SetU32(int32_t offset, uint32_t value);
    void SetU16(int32_t offset, uint16_t value);
};

// The datagram length of a message of `type` with `num_bits` bits of input; 0 for a type
// that has no body size.
int32_t UdpMsg_SizeOf(UdpMsgType type, int32_t num_bits);

// Whether a received datagram can be handled: long enough for its header and its type, an
// input message's bit area inside it and below 4096 bits, each frame of it ended within the
// bit count and every bit index inside the input. Null when it can, else why not.
const char* UdpMsg_Check(const uint8_t* bytes, int32_t length);

// The message's line in the rollback log, after `prefix` ("send", "recv", "recv rejecting").
void UdpMsg_Log(const char* prefix, const uint8_t* bytes);
