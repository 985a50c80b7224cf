// udp_msg.cpp: see udp_msg.h.
#include "rollback/udp_msg.h"

#include "rollback/bit_vector.h"
#include "rollback/game_input.h"
#include "rollback/rollback_log.h"
#include "rollback/wire_format.h"

#include <cstring>

namespace {

// Counts the bytes after the header. -1 marks a type with no body size and has to differ from
// KeepAlive's valid 0; UdpMsg_SizeOf turns it into a total of 0.
int32_t BodyBytes(UdpMsgType type, int32_t num_bits)
{
    switch (type) {
    case UdpMsgType::SyncRequest:
        return 7;
    case UdpMsgType::SyncReply:
        return 4;
    case UdpMsgType::Input:
        // The fixed part is 63 - 12 = 51 bytes, and the bit area is rounded up to whole bytes: 11
        // bits take 2, for a datagram of 65.
        return kUdpMsgInputFixedBytes - kUdpMsgHeaderBytes + (num_bits + 7) / 8;
    case UdpMsgType::QualityReport:
        return 6;
    case UdpMsgType::QualityReply:
        return 4;
    case UdpMsgType::KeepAlive:
        return 0;
    case UdpMsgType::InputAck:
        return 8;
    default:
        return -1;
    }
}

// Walks the frames of an input bit area without applying them.
const char* CheckInputBits(const uint8_t* bits, int32_t num_bits, int32_t input_size)
{
    int32_t offset = 0;
    while (offset < num_bits) {
        for (;;) {
            // Tested again after each change, because a frame must still close with a 0 bit. A
            // last change ending exactly at num_bits leaves no room for it.
            if (offset >= num_bits) return "a frame runs past the bit count";
            if (BitVector_ReadBit(bits, &offset) == 0) break;
            if (num_bits - offset < 1 + BITVECTOR_NIBBLE_SIZE) return "a change runs past the bit count";
            BitVector_ReadBit(bits, &offset);
            // OnInput writes to bits[index / 8] with no range test of its own and relies on this
            // one. For an input of 2 bytes, indexes 0 to 15 pass and 16 is refused.
            if (BitVector_ReadNibble(bits, &offset) >= input_size * 8)
                return "a bit index lies past the input";
        }
    }
    return nullptr;
}

} // namespace

UdpMsg::UdpMsg(UdpMsgType type)
{
    std::memset(bytes, 0, sizeof bytes);
    bytes[kMsgType] = static_cast<uint8_t>(type);
    SetU16(kMsgMarker, 1);
}

uint16_t UdpMsg::Sequence() const
{
    return Wire_Read16(bytes + kMsgSequence);
}

uint16_t UdpMsg::Magic() const
{
    return Wire_Read16(bytes + kMsgMagic);
}

int32_t UdpMsg::PacketSize() const
{
    // The bit count is read for every type but affects the size of Input alone. The record has its
    // full length whatever the type, so the read stays inside it.
    const int32_t size = UdpMsg_SizeOf(Type(), Wire_Read16(bytes + kMsgNumBits));
    if (size == 0) RollbackAssertFail("false", ROLLBACK_SOURCE_FILE, __LINE__);
    return size;
}

uint32_t UdpMsg::U32(int32_t offset) const
{
    return Wire_Read32(bytes + offset);
}

void UdpMsg::SetU32(int32_t offset, uint32_t value)
{
    Wire_Write32(bytes + offset, value);
}

void UdpMsg::SetU16(int32_t offset, uint16_t value)
{
    Wire_Write16(bytes + offset, value);
}

int32_t UdpMsg_SizeOf(UdpMsgType type, int32_t num_bits)
{
    const int32_t body = BodyBytes(type, num_bits);
    return body < 0 ? 0 : kUdpMsgHeaderBytes + body;
}

const char* UdpMsg_Check(const uint8_t* bytes, int32_t length)
{
    if (length < kUdpMsgHeaderBytes) return "shorter than a header";
    const auto type = static_cast<UdpMsgType>(bytes[kMsgType]);
    if (type != UdpMsgType::Input) {
        const int32_t size = UdpMsg_SizeOf(type, 0);
        // Types without a size are refused later, by the handler, as they always were.
        return size != 0 && length < size ? "shorter than its type" : nullptr;
    }
    // The bit count and input size sit at offsets 60 to 62, so all 63 fixed bytes must be present
    // before either is read.
    if (length < kUdpMsgInputFixedBytes) return "shorter than its type";
    const int32_t num_bits = Wire_Read16(bytes + kMsgNumBits);
    // The largest count allowed, 4095, needs 512 bytes, for a datagram of 575.
    if (num_bits >= MAX_COMPRESSED_BITS) return "a bit count of 4096 or more";
    if (length < UdpMsg_SizeOf(type, num_bits)) return "bits past the end of the datagram";
    // A message without frames is valid: it still carries the acknowledgement and the connection
    // records. Its input size goes unchecked, and OnInput does not read it in that case.
    if (num_bits == 0) return nullptr;
    const int32_t input_size = bytes[kMsgInputSize];
    if (input_size == 0 || input_size > kGameInputBytes) return "an input size outside 1 to 30";
    return CheckInputBits(bytes + kMsgBits, num_bits, input_size);
}

void UdpMsg_Log(const char* prefix, const uint8_t* bytes)
{
    // Fields are read with no length test, so the bytes must be a whole record or a datagram that
    // has passed UdpMsg_Check.
    switch (static_cast<UdpMsgType>(bytes[kMsgType])) {
    case UdpMsgType::SyncRequest:
        RollbackLog("%s sync-request (%d).\n", prefix,
                    static_cast<int32_t>(Wire_Read32(bytes + kMsgSyncRandom)));
        break;
    case UdpMsgType::SyncReply:
        RollbackLog("%s sync-reply (%d).\n", prefix,
                    static_cast<int32_t>(Wire_Read32(bytes + kMsgSyncRandom)));
        break;
    case UdpMsgType::Input:
        RollbackLog("%s game-compressed-input (%d, %d) (+ %d bits).\n", prefix,
                    static_cast<int32_t>(Wire_Read32(bytes + kMsgStartGeneration)),
                    static_cast<int32_t>(Wire_Read32(bytes + kMsgStartFrame)),
                    Wire_Read16(bytes + kMsgNumBits));
        break;
    case UdpMsgType::QualityReport:
        RollbackLog("%s quality report.\n", prefix);
        break;
    case UdpMsgType::QualityReply:
        RollbackLog("%s quality reply.\n", prefix);
        break;
    case UdpMsgType::KeepAlive:
        RollbackLog("%s keep alive.\n", prefix);
        break;
    case UdpMsgType::InputAck:
        RollbackLog("%s input ack.\n", prefix);
        break;
    default:
        break;
    }
}
