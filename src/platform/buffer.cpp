// buffer.cpp: Buffer_Standard and Buffer_Fast.
// Typed access aligns the position to the grid of the alignment shifted by the wrap offset;
// raw access (blocks, bytes, copies) never aligns. Every range that a caller gives is
// clamped or wrapped before memory is touched, so no offset reaches outside the block.
#include "platform/buffer.h"

#include "audio/audio_queue.h"
#include "platform/base64.h"
#include "platform/console.h"
#include "platform/crc32.h"
#include "platform/load_save.h"
#include "platform/md5.h"
#include "platform/memory_manager.h"
#include "platform/sha1.h"
#include "value/ref_string.h"
#include "vm/argument_readers.h"

#include <zlib.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Stores typed values, strings and raw bytes in one block of memory, and moves ranges between
// buffers, files, surfaces, text encodings and digests. A typed write aligns the position, turns
// the value into bytes with Encode and places them, growing or wrapping as the buffer type says; a
// typed read aligns the same way and ends in Decode. Copies, file loads and base64 input pass
// through CopyMemoryToBuffer. Position, used size and wrap offset carry over between calls. Resize
// replaces the block, so pointers into m_pData do not survive it.
static_assert(std::endian::native == std::endian::little, "values are stored as host words");

// The next power of two at or above the request modulo 512: 1 to 512, and 512 and 1024
// (which buffer_create accepts) give 1.
int NormaliseAlignment(int requested)
{
    // The remainder keeps the sign of the request, so negative values also end up as 1. 5 gives 8
    // and 257 gives 512. The result must be a power of two because the alignment code masks with
    // alignment - 1.
    const int below = requested % 512;
    if (below <= 1) return 1;
    return int(std::bit_ceil(unsigned(below)));
}

// Non-negative remainder.
int64_t Mod(int64_t a, int64_t m)
{
    // The language truncates towards zero, so -1 % 16 is -1, which becomes 15 here. m must be
    // positive.
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

const char* TextOf(const RValue* v)
{
    // Values of other kinds are not converted to text; they give null, which Encode turns into a
    // failure. The pointer belongs to the value's string and is valid only as long as that string.
    if (RValue_Kind(*v) != VALUE_STRING || v->str == nullptr) return nullptr;
    return v->str->Text();
}

// A value encoded as the bytes of its type.
struct SEncoded
{
    // Holds fixed-size values in place; 8 bytes is the widest of them.
    uint8_t bytes[8];
    // Points at this object's own bytes or, for strings, straight at the value's text. A copied
    // SEncoded would still point into the original, and the source value must outlive its use.
    const uint8_t* data;
    int length;
};

// False for an unknown type or a string value without text. fillForm: the fill rule,
// which narrows codes 3 to 6 through the signed 32-bit conversion.
bool Encode(int type, const RValue* v, SEncoded* e, bool fillForm)
{
    e->data = e->bytes;
    auto put = [e](const void* p, int n) {
        std::memcpy(e->bytes, p, size_t(n));
        e->length = n;
    };
    switch (type) {
    case eBuffer_U8:
    case eBuffer_S8: {
        uint8_t b = uint8_t(RValue_ToInt32(v));
        put(&b, 1);
        return true;
    }
    case eBuffer_U16: {
        // The two forms differ for values beyond the signed 32-bit range: a write goes through 64
        // bits and keeps the low 16, while a fill has already been through the 32-bit conversion.
        uint16_t h = uint16_t(fillForm ? uint32_t(RValue_ToInt32(v)) : uint32_t(RValue_ToInt64(v)));
        put(&h, 2);
        return true;
    }
    case eBuffer_S16: {
        uint16_t h = uint16_t(RValue_ToInt32(v));
        put(&h, 2);
        return true;
    }
    case eBuffer_U32: {
        // 4000000000 does not fit a signed 32-bit integer but does fit 64 bits, so the write form
        // stores it unchanged.
        uint32_t w = fillForm ? uint32_t(RValue_ToInt32(v)) : uint32_t(RValue_ToInt64(v));
        put(&w, 4);
        return true;
    }
    case eBuffer_S32: {
        int32_t w = RValue_ToInt32(v);
        put(&w, 4);
        return true;
    }
    case eBuffer_F16: {
        uint16_t h = Buffer_FloatToHalf(float(RValue_ToReal(v)));
        put(&h, 2);
        return true;
    }
    case eBuffer_F32: {
        float f = float(RValue_ToReal(v));
        put(&f, 4);
        return true;
    }
    case eBuffer_F64: {
        double d = RValue_ToReal(v);
        put(&d, 8);
        return true;
    }
    case eBuffer_Bool: {
        uint8_t b = RValue_ToBool(v) ? 1 : 0;
        put(&b, 1);
        return true;
    }
    case eBuffer_U64: {
        int64_t q = RValue_ToInt64(v);
        put(&q, 8);
        return true;
    }
    case eBuffer_String:
    case eBuffer_Text: {
        const char* text = TextOf(v);
        if (text == nullptr) return false;
        e->data = reinterpret_cast<const uint8_t*>(text);
        // The string type counts its zero and the text type does not: "abc" takes 4 bytes or 3.
        // Empty text therefore has length 0, a case Fill has to reject.
        e->length = int(std::strlen(text)) + (type == eBuffer_String ? 1 : 0);
        return true;
    }
    default:
        return false;
    }
}

void SetResult(RValue* out, RValue v)
{
    // The old value is released first, so out must already hold a valid value and v must not
    // depend on what out held.
    RValue_Free(out);
    *out = v;
}

void SetString(RValue* out, const char* text, int length)
{
    RValue v;
    // The string is created before SetResult releases the old value of out, so that value is still
    // alive while text is read.
    v.str = RefString_CreateN(text, length);
    v.flags = 0;
    v.kind = VALUE_STRING;
    SetResult(out, v);
}

// The result value of a fixed-size type read from bytes.
RValue Decode(int type, const uint8_t* p)
{
    // Multi-byte values are read with memcpy because p may have any alignment: peeks use raw
    // offsets, and wrapped reads pass a small byte array.
    switch (type) {
    case eBuffer_U8:
        return RValue_MakeInt32(p[0]);
    case eBuffer_S8:
        return RValue_MakeInt32(int8_t(p[0]));
    case eBuffer_U16: {
        uint16_t h;
        std::memcpy(&h, p, 2);
        return RValue_MakeInt32(h);
    }
    case eBuffer_S16: {
        int16_t h;
        std::memcpy(&h, p, 2);
        return RValue_MakeInt32(h);
    }
    case eBuffer_U32: {
        uint32_t w;
        std::memcpy(&w, p, 4);
        // Widened to 64 bits because values from 2147483648 up do not fit a signed 32-bit result.
        return RValue_MakeInt64(w);
    }
    case eBuffer_S32: {
        int32_t w;
        std::memcpy(&w, p, 4);
        return RValue_MakeInt32(w);
    }
    case eBuffer_F16: {
        uint16_t h;
        std::memcpy(&h, p, 2);
        return RValue_MakeReal(Buffer_HalfToFloat(h));
    }
    case eBuffer_F32: {
        float f;
        std::memcpy(&f, p, 4);
        return RValue_MakeReal(f);
    }
    case eBuffer_F64: {
        double d;
        std::memcpy(&d, p, 8);
        return RValue_MakeReal(d);
    }
    case eBuffer_Bool:
        // The stored byte is returned unchanged, so a 7 written as another type reads back as 7
        // and not as 1.
        return RValue_MakeInt32(p[0]);
    case eBuffer_U64: {
        int64_t q;
        std::memcpy(&q, p, 8);
        return RValue_MakeInt64(q);
    }
    default:
        // String types also land here; the callers handle them before they decode.
        return RValue_MakeReal(0.0);
    }
}

bool IsStringType(int type)
{
    return type == eBuffer_String || type == eBuffer_Text;
}

// Range clamping of Save, Base64Encode and Compress over the used bytes.
void ClampToUsed(int used, int* offset, int* size)
{
    // Afterwards offset lies inside the used bytes and offset + size does not pass their end. With
    // 10 bytes used, offset 12 and size 5 become 9 and 1; offset 4 and size -1 become 4 and 6. A
    // size of 0 stays 0.
    if (used <= 0) {
        *offset = 0;
        *size = 0;
        return;
    }
    *offset = std::min(std::max(*offset, 0), used - 1);
    if (*size < 0 || int64_t(*offset) + *size > used) *size = used - *offset;
}

// Copies chunk by chunk, each side restarting at 0 at its end when it wraps. Returns the
// destination offset reached; calls onChunk(end of the chunk) after each copy.
template <class OnChunk>
int CopyChunks(uint8_t* dest, int destSize, int d, const uint8_t* src, int srcLength, int s, int64_t count,
               bool destWraps, bool srcWraps, OnChunk onChunk)
{
    // A side that does not wrap is not limited here, so the caller must have cut count to fit it.
    // With 8 destination bytes, d = 6 and a count of 5, a wrapping copy moves 2 bytes, then 3 from
    // the start, and returns 3.
    while (count > 0) {
        int64_t n = count;
        if (destWraps) n = std::min<int64_t>(n, destSize - d);
        if (srcWraps) n = std::min<int64_t>(n, srcLength - s);
        // memmove, because source and destination may be ranges of the same buffer.
        std::memmove(dest + d, src + s, size_t(n));
        d += int(n);
        s += int(n);
        count -= n;
        // Reported before the wrap to 0, so a chunk that fills the destination reports the full
        // size and the used size can reach it.
        onChunk(d);
        if (destWraps && d >= destSize) d = 0;
        if (srcWraps && s >= srcLength) s = 0;
    }
    return d;
}

// The source side of a copy: wrapping sources take the offset round, others clamp it and cut
// the count at their end.
void PrepareSource(int sourceLength, bool sourceWraps, int* sourceOffset, int64_t* count)
{
    // Needs a sourceLength of at least 1. For a length of 10, offset -3 becomes 7 when wrapping
    // and 0 when clamped. A wrapping source leaves count alone, so a larger count repeats the
    // source.
    if (sourceWraps) {
        *sourceOffset = int(Mod(*sourceOffset, sourceLength));
        return;
    }
    *sourceOffset = std::min(std::max(*sourceOffset, 0), sourceLength - 1);
    *count = std::min<int64_t>(*count, sourceLength - *sourceOffset);
}

void* ZAlloc(void*, unsigned items, unsigned size) noexcept
{
    // Both factors are 32 bits wide, so the product is formed in size_t to keep it from
    // overflowing. ZFree must release through the same memory manager.
    return MemoryManager_Malloc(size_t(items) * size);
}

void ZFree(void*, void* p) noexcept
{
    MemoryManager_Free(p);
}

// Walks [offset, offset + size) of a buffer as digests see it: wrap buffers cyclically,
// others clamped. A size below 0 means the whole buffer.
template <class Feed> void ForDigestRange(const IBuffer& b, int offset, int size, Feed feed)
{
    // With no bytes feed is not called, which leaves the digest at its starting state. The range
    // is bounded by m_size and not by the used size, unlike Save, Base64Encode and Compress.
    if (b.m_size <= 0) return;
    int64_t n = size < 0 ? b.m_size : size;
    if (b.m_type == eBuffer_Wrap) {
        int64_t at = Mod(offset, b.m_size);
        // A wrap buffer of 10 bytes with offset 8 and size 15 feeds chunks of 2, 10 and 3 bytes,
        // so some bytes are digested twice.
        while (n > 0) {
            int64_t chunk = std::min<int64_t>(n, b.m_size - at);
            feed(b.m_pData + at, int(chunk));
            n -= chunk;
            at = 0;
        }
        return;
    }
    int start = std::min(std::max(offset, 0), b.m_size - 1);
    n = std::min<int64_t>(n, b.m_size - start);
    if (n > 0) feed(b.m_pData + start, int(n));
}

void HexLower(const uint8_t* bytes, int count, char* out)
{
    // Writes the high half of each byte first, 0x4F giving "4f". out needs 2 * count + 1
    // characters.
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < count; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    out[2 * count] = '\0';
}

// Null until a host is set. Only the pointer is kept, so the host must stay alive while it is
// installed.
const SBufferGraphicsHost* g_GraphicsHost = nullptr;

bool IsUrl(const char* name)
{
    // The comparison is case-sensitive. Load uses it to refuse such names before it looks for a
    // file.
    return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

} // namespace

void Buffer_SetGraphicsHost(const SBufferGraphicsHost* host)
{
    g_GraphicsHost = host;
}

bool Buffer_SurfaceExists(int32_t surface)
{
    // Also stands in for a null check of the host: GetSurface and SetSurface call this first and
    // then use g_GraphicsHost directly.
    return g_GraphicsHost != nullptr && g_GraphicsHost->surfaceExists(surface);
}

bool Buffer_FindVertexBuffer(int32_t vertexBuffer, SBufferVertexSource* out)
{
    // Without a host the result is false and out is not written.
    return g_GraphicsHost != nullptr && g_GraphicsHost->findVertexBuffer(vertexBuffer, out);
}

int Buffer_SizeOf(int type)
{
    static const int kSizes[14] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0};
    // 0 means that the type has no fixed size or is unknown. The typed reads deal with strings
    // before they ask for a size.
    return type >= 0 && type <= 13 ? kSizes[type] : 0;
}

uint16_t Buffer_FloatToHalf(float value)
{
    uint32_t bits = std::bit_cast<uint32_t>(value);
    uint32_t sign = (bits >> 16) & 0x8000;
    int32_t e = int32_t((bits >> 23) & 0xFF);
    uint32_t m = bits & 0x7FFFFF;
    // NaN becomes one fixed quiet NaN; its sign and payload are dropped.
    if (e == 255 && m != 0) return 0x7E00;
    if (m & 0x1000) m += 0x2000; // round half away from zero at the tenth mantissa bit
    if (e <= 112) {
        // Exponent 112 stands for 2^-15, which a half stores as a multiple of 2^-24: the shift of
        // 14 turns the leading bit 0x800000 into 0x200, or 512. From a shift of 24 on, nothing of
        // the 24-bit mantissa is left and a signed zero results.
        int shift = 126 - e;
        if (shift >= 24) return uint16_t(sign);
        return uint16_t(sign | ((m | 0x800000) >> shift));
    }
    // Exponent 143 is 2^16, above the largest finite half. Infinity has exponent 255 and takes
    // this path too.
    if (e >= 143) return uint16_t(sign | 0x7C00);
    // The addition instead of an OR lets the carry through. 65520 has exponent 142 and mantissa
    // 0x7FF000, which rounds to 0x801000; 0x7800 + 0x400 then gives 0x7C00, infinity. 1.0 has
    // exponent 127 and gives 0x3C00.
    uint32_t half = (uint32_t(e - 112) << 10) + (m >> 13); // a mantissa carry raises the exponent
    if (half >= 0x7C00) half = 0x7C00;
    return uint16_t(sign | half);
}

float Buffer_HalfToFloat(uint16_t half)
{
    uint32_t sign = uint32_t(half & 0x8000) << 16;
    uint32_t e = (half >> 10) & 0x1F;
    uint32_t m = half & 0x3FF;
    uint32_t bits;
    if (e == 0x1F) {
        bits = sign | 0x7F800000 | (m << 13);
    } else if (e != 0) {
        // 112 is the difference of the two exponent biases, 127 and 15.
        bits = sign | ((e + 112) << 23) | (m << 13);
    } else if (m == 0) {
        bits = sign;
    } else {
        // Subnormal: normalise the mantissa.
        int shift = std::countl_zero(m) - 21; // leading bit to position 10
        // The leading bit becomes the implicit one and is masked off. For m = 1 the shift is 10,
        // the mantissa becomes 0 and the exponent 103, which is 2^-24.
        m = (m << shift) & 0x3FF;
        bits = sign | (uint32_t(113 - shift) << 23) | (m << 13);
    }
    return std::bit_cast<float>(bits);
}

// ---- IBuffer -------------------------------------------------------------------------

IBuffer::IBuffer(int size, uint32_t type, int alignment)
    : m_pRawData(nullptr), m_allocatedSize(0), m_pData(nullptr), m_size(0),
      m_alignment(NormaliseAlignment(alignment)), m_type(type), m_position(0), m_usedSize(0), m_wrapOffset(0),
      m_scratch(RValue_MakeUndefined()), m_ownsData(1), m_refCount(0)
{
    if (size < 0) size = 0;
    // Aligning skips at most alignment - 1 bytes, so at least one spare byte remains after the
    // data. For size 100 and alignment 16, 116 bytes are requested and up to 15 skipped. Resize
    // relies on the same spare byte for its closing zero.
    uint32_t allocated = uint32_t(size) + uint32_t(m_alignment);
    auto* raw = static_cast<uint8_t*>(MemoryManager::Alloc(allocated, __FILE__, __LINE__, true));
    // The buffer stays valid but empty, with null data and size 0, so callers recognise the
    // failure by the size.
    if (raw == nullptr) return;
    uintptr_t aligned = (uintptr_t(raw) + uintptr_t(m_alignment) - 1) & ~uintptr_t(m_alignment - 1);
    AdoptBlock(raw, allocated, reinterpret_cast<uint8_t*>(aligned), size);
}

IBuffer::IBuffer(void* memory, int size, uint32_t type, int alignment, bool owns)
    : m_pRawData(static_cast<uint8_t*>(memory)), m_allocatedSize(uint32_t(std::max(size, 0))),
      m_pData(static_cast<uint8_t*>(memory)), m_size(memory != nullptr ? std::max(size, 0) : 0),
      m_alignment(NormaliseAlignment(alignment)), m_type(type), m_position(0), m_usedSize(0), m_wrapOffset(0),
      m_scratch(RValue_MakeUndefined()), m_ownsData(owns ? 1 : 0), m_refCount(0)
{
}

IBuffer::IBuffer()
    : m_pRawData(nullptr), m_allocatedSize(0), m_pData(nullptr), m_size(0), m_alignment(1),
      m_type(eBuffer_Grow), m_position(0), m_usedSize(0), m_wrapOffset(0), m_scratch(RValue_MakeUndefined()),
      m_ownsData(1), m_refCount(0)
{
}

IBuffer::~IBuffer()
{
    // Buffer sounds play referenced bytes in place: they let go before the bytes do.
    if (m_refCount > 0) Audio_BufferMemoryChanging(this, nullptr, 0);
    if (m_ownsData && m_pRawData != nullptr) MemoryManager::Free(m_pRawData);
    RValue_Free(&m_scratch);
}

void IBuffer::AdoptBlock(uint8_t* raw, uint32_t allocated, uint8_t* data, int size)
{
    // The old block is not released here; that is up to the caller. raw is the address to free
    // later, while data may lie a few bytes inside it.
    m_pRawData = raw;
    m_allocatedSize = allocated;
    m_pData = data;
    m_size = size;
}

int IBuffer::WriteBlock(int kind, const void* memory, int count)
{
    // All or nothing: either the whole block is written or the position stays put and the result
    // is negative. WriteBytes, by contrast, writes as much as fits.
    if (kind != 1) return -4;
    if (count <= 0 || memory == nullptr) return 0;
    int64_t end = int64_t(m_position) + count;
    if (end > m_size) {
        if (m_type != eBuffer_Grow || end > std::numeric_limits<int32_t>::max()) return -2;
        // Takes the larger of double the size and the exact need: 100 bytes with the end at 290
        // grow to 290. The old block is released here, so memory must not point into this buffer.
        Resize(int(std::max<int64_t>(int64_t(m_size) * 2, end)));
        // Resize reports no error; an unchanged size is the sign that it failed.
        if (end > m_size) return -2;
    }
    std::memcpy(m_pData + m_position, memory, size_t(count));
    m_position = int(end);
    m_usedSize = std::min(std::max(m_usedSize, m_position), m_size);
    return 0;
}

int IBuffer::Seek(int base, int offset)
{
    switch (base) {
    case 0:
        // Seeking past the end is allowed; the next typed access fails, grows or wraps as the type
        // demands. Absolute seeks also restart the alignment grid at the buffer's start.
        m_position = std::max(offset, 0);
        m_wrapOffset = 0;
        break;
    case 2:
        // The offset counts back from the end: 10 in a buffer of 100 gives 90. Offsets beyond the
        // size stop at 0 and negative ones at the end.
        m_position = m_size - std::min(m_size, std::max(offset, 0));
        m_wrapOffset = 0;
        break;
    case 1: {
        int64_t p = int64_t(m_position) + offset;
        if (m_type == eBuffer_Wrap && m_size > 0) {
            // Whole sizes removed step the phase by +size, sizes added by -(size mod align).
            int64_t k = p >= 0 ? p / m_size : -((-p + m_size - 1) / m_size);
            p -= k * m_size;
            // k is the position divided by the size, rounded down. With size 10 and alignment 4,
            // moving from 8 by 5 gives position 3 and adds 2 to the offset; moving from 3 by -5
            // has k = -1, gives position 8 and also adds 2, which is -10 modulo 4.
            m_wrapOffset =
                int(Mod(m_wrapOffset + Mod(k, m_alignment) * Mod(m_size, m_alignment), m_alignment));
        } else if (p < 0) {
            p = 0;
        }
        m_position = int(std::min<int64_t>(p, std::numeric_limits<int32_t>::max()));
        break;
    }
    default:
        break;
    }
    return m_position;
}

bool IBuffer::Save(const char* file, int offset, int size)
{
    if (file == nullptr) return false;
    // Only used bytes are saved. A buffer with nothing written passes a size of 0 on to the file
    // writer.
    ClampToUsed(m_usedSize, &offset, &size);
    return LoadSave_WriteSaveFile(file, m_pData + offset, size);
}

bool IBuffer::Load(const char* file, int sourceOffset, int size, int destOffset)
{
    if (file == nullptr || IsUrl(file)) return false;
    int length = 0;
    // A save file takes precedence over a bundle file of the same name. The returned bytes are
    // owned here and released after the copy.
    uint8_t* data = LoadSave_SaveFileExists(file) ? LoadSave_ReadSaveFile(file, &length)
                                                  : LoadSave_ReadBundleFile(file, &length);
    if (data == nullptr) return false;
    CopyMemoryToBuffer(this, data, length, sourceOffset, size, destOffset, true, m_type == eBuffer_Wrap,
                       false);
    MemoryManager::Free(data);
    return true;
}

void IBuffer::Base64Encode(RValue* out, int offset, int size)
{
    ClampToUsed(m_usedSize, &offset, &size);
    // The text has exactly the room Base64_Encode demands, zero included: 5 bytes need 9.
    std::string text(size_t(size + 2) / 3 * 4 + 1, '\0');
    int n = Base64_Encode(m_pData + offset, size, text.data(), int(text.size()));
    SetString(out, text.c_str(), n < 0 ? 0 : n);
}

bool IBuffer::Base64Decode(const char* text, int destOffset, int size)
{
    int length = Base64_DecodedLength(text);
    if (text == nullptr || length <= 0) return false;
    // Decoded into a temporary block of the exact length, so no byte is dropped and no zero is
    // needed. The copy then applies the usual growing, clamping or wrapping.
    auto* bytes = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(length), __FILE__, __LINE__, false));
    if (bytes == nullptr) return false;
    Base64_Decode(text, length, bytes, false);
    CopyMemoryToBuffer(this, bytes, length, 0, size, destOffset, true, m_type == eBuffer_Wrap, false);
    MemoryManager::Free(bytes);
    return true;
}

void IBuffer::MD5(RValue* out, int offset, int size)
{
    // An empty buffer leaves out untouched here, whereas SHA1 and CRC32 still set a result for it.
    if (m_size <= 0) return;
    MD5Context ctx;
    MD5Init(&ctx);
    ForDigestRange(*this, offset, size, [&](const uint8_t* p, int n) { MD5Update(&ctx, p, uint32_t(n)); });
    MD5Final(&ctx);
    char hex[33];
    HexLower(ctx.digest, 16, hex);
    SetString(out, hex, 32);
}

void IBuffer::SHA1(RValue* out, int offset, int size)
{
    SHA1Context ctx;
    SHA1Reset(&ctx);
    ForDigestRange(*this, offset, size, [&](const uint8_t* p, int n) { SHA1Input(&ctx, p, uint32_t(n)); });
    SHA1Result(&ctx);
    // Each 32-bit digest word is taken from its highest byte down, so 0x01234567 becomes 01 23 45
    // 67 whatever the host byte order is.
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = uint8_t(ctx.digest[i / 4] >> (24 - 8 * (i % 4)));
    char hex[41];
    HexLower(bytes, 20, hex);
    SetString(out, hex, 40);
}

void IBuffer::CRC32(RValue* out, int offset, int size)
{
    uint32_t crc = 0xFFFFFFFFu;
    ForDigestRange(*this, offset, size, [&](const uint8_t* p, int n) { crc = CRC32_Update(p, n, crc); });
    // The running value is returned with no further step here, so an empty buffer gives
    // 4294967295. A double holds all 32-bit values exactly.
    SetResult(out, RValue_MakeReal(double(crc)));
}

int IBuffer::Resize(int newSize)
{
    // The return value is the used size in success and failure alike; callers compare m_size to
    // learn whether the block changed.
    if (newSize < 0) return m_usedSize;
    uint32_t allocated = uint32_t(newSize) + uint32_t(m_alignment);
    // The new block comes first, so a failed allocation leaves data, size and position as they
    // were.
    auto* raw = static_cast<uint8_t*>(MemoryManager::Alloc(allocated, __FILE__, __LINE__, false));
    if (raw == nullptr) return m_usedSize;
    uintptr_t aligned = (uintptr_t(raw) + uintptr_t(m_alignment) - 1) & ~uintptr_t(m_alignment - 1);
    auto* data = reinterpret_cast<uint8_t*>(aligned);
    int keep = std::min(m_size, newSize);
    if (keep > 0) std::memcpy(data, m_pData, size_t(keep));
    // Zero through the byte after the data: file handles read text up to that zero.
    std::memset(data + keep, 0, size_t(newSize - keep) + 1);
    // Must come after the copy and before the release: the sounds get the new address while both
    // blocks exist.
    if (m_refCount > 0) Audio_BufferMemoryChanging(this, data, keep);
    if (m_ownsData && m_pRawData != nullptr) MemoryManager::Free(m_pRawData);
    // The new block belongs to the buffer even when the old one was borrowed memory.
    m_ownsData = 1;
    AdoptBlock(raw, allocated, data, newSize);
    // A position at or past the new end restarts at 0: shrinking to 10 bytes with the position at
    // 10 gives 0. Growing writes ask for more than their position and so keep it.
    if (m_position >= newSize) {
        m_position = 0;
        m_wrapOffset = 0;
    }
    m_usedSize = std::min(std::max(m_usedSize, m_position), newSize);
    return m_usedSize;
}

void IBuffer::CopyTo(int sourceOffset, int size, IBuffer* dest, int destOffset)
{
    if (dest == nullptr) return;
    CopyMemoryToBuffer(dest, m_pData, m_size, sourceOffset, size, destOffset, true,
                       dest->m_type == eBuffer_Wrap, m_type == eBuffer_Wrap);
}

void IBuffer::Fill(int offset, int size, int type, const RValue* value, int stride, bool clearGaps)
{
    if (m_size <= 0 || type < 1 || type > 13) return;
    SEncoded e;
    // A length of 0, as empty text has, would never reduce remaining, and the loop below would not
    // end.
    if (!Encode(type, value, &e, true) || e.length <= 0) return;
    const bool wraps = m_type == eBuffer_Wrap;
    int64_t remaining = size < 0 ? m_size : size;
    int64_t p = offset;
    // A wrap buffer accepts any offset and a size above its own, going round again. Other types
    // reject an outside offset and cut the size at the end.
    if (wraps) {
        p = Mod(offset, m_size);
    } else {
        if (offset < 0 || offset >= m_size) return;
        remaining = std::min<int64_t>(remaining, m_size - offset);
    }
    // Used size advances only through bytes put here. Gaps that are skipped without clearing keep
    // their contents and do not count until a later byte lies beyond them.
    auto putByte = [&](uint8_t b) {
        int64_t at = wraps ? p % m_size : p;
        m_pData[at] = b;
        ++p;
        m_usedSize = std::max<int>(m_usedSize, int(wraps ? std::min<int64_t>(at + 1, m_size) : p));
    };
    const int gapAfter = stride > e.length ? stride - e.length : 0;
    // An element is written only if it fits in the remaining range, so a short rest is not filled
    // with part of one.
    while (remaining >= e.length) {
        int64_t at = wraps ? p % m_size : p;
        if (at % m_alignment == 0) {
            for (int i = 0; i < e.length; ++i)
                putByte(e.data[i]);
            remaining -= e.length;
            for (int64_t g = std::min<int64_t>(gapAfter, remaining); g > 0; --g, --remaining) {
                if (clearGaps)
                    putByte(0);
                else
                    ++p;
            }
            continue;
        }
        // Off the grid: move to the next multiple of the alignment. One-byte values with alignment
        // 4 and no larger stride land at 0, 4 and 8. The grid is that of plain offsets; the wrap
        // offset plays no part.
        int64_t gap = std::min<int64_t>(m_alignment - at % m_alignment, remaining);
        for (; gap > 0; --gap, --remaining) {
            if (clearGaps)
                putByte(0);
            else
                ++p;
        }
    }
    m_usedSize = std::min(m_usedSize, m_size);
}

void IBuffer::GetSurface(int32_t surface)
{
    if (!Buffer_SurfaceExists(surface)) return;
    const int64_t width = g_GraphicsHost->surfaceWidth(surface);
    const int64_t height = g_GraphicsHost->surfaceHeight(surface);
    const int64_t row = width * 4;
    // Calculated in 64 bits, so that a row and the whole image are known to fit an int before any
    // pixel is read.
    if (width <= 0 || height <= 0 || row * height > std::numeric_limits<int32_t>::max()) return;
    uint8_t* pixels = g_GraphicsHost->readSurface(surface);
    if (pixels == nullptr) return;
    // Rows go in at the position, which advances with them and lets a growing buffer expand. A row
    // that does not fit is left out whole, because WriteBlock does not split it.
    for (int64_t y = 0; y < height; ++y)
        WriteBlock(1, pixels + y * row, int(row));
    MemoryManager::Free(pixels);
}

void IBuffer::SetSurface(int32_t surface, int offset)
{
    if (!Buffer_SurfaceExists(surface) || offset < 0) return;
    const int64_t bytes =
        int64_t(g_GraphicsHost->surfaceWidth(surface)) * g_GraphicsHost->surfaceHeight(surface) * 4;
    // The image must lie entirely within the buffer, since the host receives only a pointer and no
    // length.
    if (bytes <= 0 || offset + bytes > m_size) return;
    g_GraphicsHost->writeSurface(surface, m_pData + offset);
}

uint8_t* IBuffer::Compress(int offset, int size, int* outSize)
{
    ClampToUsed(m_usedSize, &offset, &size);
    if (size <= 0) return nullptr;
    // The classic estimate is too small for short incompressible input; take zlib's bound.
    uLong bound = std::max<uLong>(uLong(size) + uLong(size) / 100 + 12, compressBound(uLong(size)));
    auto* out = static_cast<uint8_t*>(MemoryManager::Alloc(bound, __FILE__, __LINE__, false));
    if (out == nullptr) return nullptr;
    // On input the capacity, on return the compressed size.
    uLongf length = bound;
    if (compress2(out, &length, m_pData + offset, uLong(size), Z_DEFAULT_COMPRESSION) != Z_OK) {
        MemoryManager::Free(out);
        return nullptr;
    }
    // Gives back the unused part of the block. If that fails the larger block is still valid and
    // is returned. The caller owns the result and must free it through the memory manager.
    if (void* shrunk = MemoryManager::Realloc(out, length, __FILE__, __LINE__))
        out = static_cast<uint8_t*>(shrunk);
    if (outSize != nullptr) *outSize = int(length);
    return out;
}

uint8_t* IBuffer::Decompress(int* outSize)
{
    z_stream zs{};
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    int err = inflateInit(&zs);
    if (err != Z_OK) {
        g_DebugConsole->Output("inflateInit failed with error:%d\n", err);
        return nullptr;
    }
    // Doubling the input is only a first guess. The output later grows by this same step, so 1000
    // used bytes give 8192, 16384 and so on.
    const size_t step = std::max<size_t>(8192, size_t(m_usedSize) * 2);
    size_t capacity = step;
    auto* out = static_cast<uint8_t*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, false));
    zs.next_in = m_pData;
    zs.avail_in = uInt(m_usedSize);
    err = Z_OK;
    while (out != nullptr) {
        // Recomputed from total_out on each round, because reallocation may have moved the block.
        zs.next_out = out + zs.total_out;
        zs.avail_out = uInt(capacity - zs.total_out);
        err = inflate(&zs, Z_NO_FLUSH);
        if (err == Z_STREAM_END || (err != Z_OK && err != Z_BUF_ERROR)) break;
        // Free output space without the end of the stream means that inflate ran out of input.
        // Only a full output block is a reason to grow and go on.
        if (zs.avail_out != 0) {
            err = Z_DATA_ERROR; // input ran out before the end of the stream
            break;
        }
        capacity += step;
        out = static_cast<uint8_t*>(MemoryManager::Realloc(out, capacity, __FILE__, __LINE__));
    }
    // The total is read before inflateEnd tears the stream down.
    size_t total = zs.total_out;
    inflateEnd(&zs);
    if (err != Z_STREAM_END || out == nullptr) {
        g_DebugConsole->Output("inflate failed with error:%d %s\n", err, zs.msg != nullptr ? zs.msg : "");
        if (out != nullptr) MemoryManager::Free(out);
        return nullptr;
    }
    if (outSize != nullptr) *outSize = int(total);
    return out;
}

void IBuffer::WriteString(const char* text)
{
    if (text == nullptr) return;
    // m_scratch lends the text a script value so that it takes the same path as a typed write,
    // with alignment and the closing zero. It is reset afterwards.
    SetString(&m_scratch, text, int(std::strlen(text)));
    Write(eBuffer_String, &m_scratch);
    RValue_SetUndefined(&m_scratch);
}

char* IBuffer::ReadString()
{
    char* copy = nullptr;
    // Goes through the typed read, so the position moves past the closing zero. The result is a
    // copy the caller must free, or null when the read fails.
    if (Read(eBuffer_String, &m_scratch) == 0) {
        const char* text = TextOf(&m_scratch);
        copy = MemoryManager_Strdup(text != nullptr ? text : "");
    }
    RValue_SetUndefined(&m_scratch);
    return copy;
}

int IBuffer::WriteBytes(const void* memory, int elementSize, int count)
{
    int64_t n = int64_t(elementSize) * count;
    // The product is formed in 64 bits, so a large element size times count is refused and does
    // not overflow.
    if (memory == nullptr || n <= 0 || n > std::numeric_limits<int32_t>::max()) return 0;
    const auto* src = static_cast<const uint8_t*>(memory);
    if (m_type == eBuffer_Wrap) {
        if (m_size <= 0) return 0;
        // Reduced first, as a seek may have left the position beyond the end. When more than the
        // buffer's size is written, later bytes overwrite earlier ones.
        int at = int(Mod(m_position, m_size));
        m_position = CopyChunks(m_pData, m_size, at, src, int(n), 0, n, true, false, [this](int end) {
            m_usedSize = std::min(std::max(m_usedSize, end), m_size);
        });
        return int(n);
    }
    int64_t end = int64_t(m_position) + n;
    if (end > m_size && m_type == eBuffer_Grow && end <= std::numeric_limits<int32_t>::max())
        Resize(int(std::max<int64_t>(int64_t(m_size) * 2, end)));
    // Fixed buffers, and growing ones that could not grow, take only what fits: at position 8 of
    // 10, a request for 5 bytes writes 2 and returns 2. A position past the end writes nothing.
    n = std::min<int64_t>(n, std::max(m_size - m_position, 0));
    if (n > 0) std::memcpy(m_pData + m_position, src, size_t(n));
    m_position += int(n);
    m_usedSize = std::min(std::max(m_usedSize, m_position), m_size);
    return int(n);
}

int IBuffer::ReadBytes(void* memory, int elementSize, int count)
{
    int64_t n = int64_t(elementSize) * count;
    if (memory == nullptr || n <= 0 || m_size <= 0) return 0;
    auto* dst = static_cast<uint8_t*>(memory);
    if (m_type == eBuffer_Wrap) {
        // The count must fit the int result; a wrap buffer has no end that would limit it
        // otherwise.
        n = std::min<int64_t>(n, std::numeric_limits<int32_t>::max());
        int at = int(Mod(m_position, m_size));
        int64_t left = n;
        while (left > 0) {
            int64_t chunk = std::min<int64_t>(left, m_size - at);
            std::memcpy(dst, m_pData + at, size_t(chunk));
            dst += chunk;
            left -= chunk;
            // A chunk that ends exactly at the size brings the next one back to 0.
            at = int(at + chunk) % m_size;
        }
        m_position = at;
        return int(n);
    }
    // Reads are limited by the size and not by the used size, so bytes never written can be read
    // too.
    n = std::min<int64_t>(n, std::max(m_size - m_position, 0));
    if (n > 0) std::memcpy(dst, m_pData + m_position, size_t(n));
    m_position += int(n);
    return int(n);
}

int IBuffer::CopyMemoryToBuffer(IBuffer* buffer, const uint8_t* source, int sourceLength, int sourceOffset,
                                int count, int destOffset, bool mayGrow, bool destWraps, bool sourceWraps)
{
    if (buffer == nullptr || source == nullptr || sourceLength < 1) return -1;
    // A negative count asks for the whole source length, which a clamped source offset then
    // shortens.
    int64_t n = count < 0 ? sourceLength : count;
    PrepareSource(sourceLength, sourceWraps, &sourceOffset, &n);
    int64_t dest = std::max(destOffset, 0);
    const bool grows = mayGrow && buffer->m_type == eBuffer_Grow;
    if (grows) {
        if (dest + n > std::numeric_limits<int32_t>::max()) return -1;
        // Grows to the exact end, without doubling. If dest lies past the old end, Resize has
        // zeroed the space between.
        if (dest + n > buffer->m_size) buffer->Resize(int(dest + n));
        if (dest + n > buffer->m_size) return -1;
        // A buffer that grew to fit has nothing left to wrap, so the request to wrap is dropped.
        destWraps = false;
    } else {
        if (buffer->m_size < 1) return -1;
        if (destWraps) {
            dest = Mod(dest, buffer->m_size);
        } else {
            if (dest >= buffer->m_size) return -1;
            // Non-wrapping destinations are cut at their end: offset 6 in 8 bytes with a count of
            // 5 copies 2 and returns 8. An offset at or past the end fails with -1.
            n = std::min<int64_t>(n, buffer->m_size - dest);
        }
    }
    int reached = CopyChunks(buffer->m_pData, buffer->m_size, int(dest), source, sourceLength, sourceOffset,
                             n, destWraps, sourceWraps, [buffer](int end) {
                                 buffer->m_usedSize =
                                     std::min(std::max(buffer->m_usedSize, end), buffer->m_size);
                             });
    return destWraps ? reached % buffer->m_size : reached;
}

int IBuffer::CopyMemoryToMemory(uint8_t* dest, int destLength, const uint8_t* source, int sourceLength,
                                int sourceOffset, int count, int destOffset, bool destWraps, bool sourceWraps)
{
    if (dest == nullptr || source == nullptr || sourceLength < 1 || destLength < 1) return -1;
    int64_t n = count < 0 ? sourceLength : count;
    // Follows the offset and count rules of CopyMemoryToBuffer, but the destination cannot grow
    // and there is no used size to update.
    PrepareSource(sourceLength, sourceWraps, &sourceOffset, &n);
    int64_t d = std::max(destOffset, 0);
    if (destWraps) {
        d = Mod(d, destLength);
    } else {
        if (d >= destLength) return -1;
        n = std::min<int64_t>(n, destLength - d);
    }
    int reached = CopyChunks(dest, destLength, int(d), source, sourceLength, sourceOffset, n, destWraps,
                             sourceWraps, [](int) {});
    return destWraps ? reached % destLength : reached;
}

// ---- Buffer_Standard -----------------------------------------------------------------

namespace {

// Rounds the position up to the alignment grid shifted by the wrap offset.
inline void AlignPosition(IBuffer& b)
{
    if (b.m_alignment > 1) {
        int64_t a = b.m_alignment;
        // The sum of position and wrap offset must be a multiple of the alignment. With alignment
        // 4, wrap offset 2 and position 3, 8 & ~3 is 8, and the position becomes 6.
        b.m_position = int(((b.m_position + a + b.m_wrapOffset - 1) & ~(a - 1)) - b.m_wrapOffset);
    }
}

// Wrap buffers: back into [0, size), each whole size stepping the grid phase.
void WrapPosition(IBuffer& b)
{
    // Needs a size above 0, or it would loop forever; both callers rule out empty buffers first.
    // With size 10 and alignment 4, going from 13 to 3 moves the wrap offset from 0 to 2.
    while (b.m_position >= b.m_size) {
        b.m_position -= b.m_size;
        b.m_wrapOffset = (b.m_size + b.m_wrapOffset) % b.m_alignment;
    }
}

int GrowTarget(int size, int64_t needed)
{
    // Doubling keeps many small writes from reallocating each time: 100 bytes with 450 needed
    // become 800. An empty buffer starts at 4.
    int64_t s = size > 0 ? int64_t(size) * 2 : 4;
    while (s < needed)
        s *= 2;
    return int(std::min<int64_t>(s, std::numeric_limits<int32_t>::max()));
}

// Places encoded bytes at the aligned position (steps 3 to 5 of a typed write).
int PutEncoded(IBuffer& b, const uint8_t* data, int length)
{
    int64_t end = int64_t(b.m_position) + length;
    if (end > b.m_size) {
        if (b.m_type == eBuffer_Grow) {
            if (end > std::numeric_limits<int32_t>::max()) return -2;
            // The target is above the current position, so Resize does not reset it. The size is
            // checked again because the allocation may fail.
            b.Resize(GrowTarget(b.m_size, end));
            if (end > b.m_size) return -2;
        } else if (b.m_type != eBuffer_Wrap) {
            return -2;
        }
    }
    if (b.m_type == eBuffer_Wrap && end > b.m_size) {
        for (int i = 0; i < length; ++i) {
            // The wrap happens just before the byte that needs it. A write ending exactly at the
            // size leaves the position there, and the next typed access takes it round.
            if (b.m_position >= b.m_size) {
                b.m_position = 0;
                b.m_wrapOffset = (b.m_size + b.m_wrapOffset) % b.m_alignment;
            }
            b.m_pData[b.m_position++] = data[i];
        }
    } else {
        std::memcpy(b.m_pData + b.m_position, data, size_t(length));
        b.m_position = int(end);
    }
    b.m_usedSize = std::min(std::max(b.m_usedSize, b.m_position), b.m_size);
    return 0;
}

// The bytes of a string at offset up to its zero (or the end of the buffer).
int StringLength(const IBuffer& b, int offset)
{
    // The search stops at the end of the buffer, so text without a zero gives the rest of the
    // buffer. offset must be below the size.
    const void* zero = std::memchr(b.m_pData + offset, 0, size_t(b.m_size - offset));
    return zero != nullptr ? int(static_cast<const uint8_t*>(zero) - (b.m_pData + offset))
                           : b.m_size - offset;
}

void ReadWrapped(const IBuffer& b, int64_t at, uint8_t* out, int length)
{
    // Leaves position and wrap offset alone, which is why Peek uses it and ReadSlow steps its own
    // position.
    for (int i = 0; i < length; ++i)
        out[i] = b.m_pData[(at + i) % b.m_size];
}

} // namespace

int Buffer_Standard::WriteSlow(int type, const RValue* value)
{
    if (type < 1 || type > 13) return -1;
    // Rejected before WrapPosition, which cannot finish on an empty buffer.
    if (m_type == eBuffer_Wrap && m_size <= 0) return -2;
    // Alignment comes before encoding, so a value that cannot be encoded returns -1 with the
    // position already moved to the grid.
    AlignPosition(*this);
    if (m_position >= m_size) {
        if (m_type == eBuffer_Wrap)
            WrapPosition(*this);
        else if (m_type != eBuffer_Grow)
            return -2;
    }
    SEncoded e;
    if (!Encode(type, value, &e, false)) return -1;
    return PutEncoded(*this, e.data, e.length);
}

int Buffer_Standard::ReadSlow(int type, RValue* out)
{
    if (type < 1 || type > 13) {
        SetResult(out, RValue_MakeReal(0.0));
        return -1;
    }
    const bool wraps = m_type == eBuffer_Wrap && m_size > 0;
    AlignPosition(*this);
    if (m_position >= m_size) {
        if (!wraps) {
            // A failed read still sets out, to -3.0 for lack of bytes and to 0.0 for an unknown
            // type. Growing buffers do not grow on reads.
            SetResult(out, RValue_MakeReal(-3.0));
            return -1;
        }
        WrapPosition(*this);
    }
    if (IsStringType(type)) {
        int length = StringLength(*this, m_position);
        SetString(out, reinterpret_cast<const char*>(m_pData + m_position), length);
        // Steps over the zero as well. Text that runs to the end without one leaves the position
        // one past the size. Strings are not continued at the start of a wrap buffer.
        m_position += length + 1;
        return 0;
    }
    const int length = Buffer_SizeOf(type);
    if (int64_t(m_position) + length <= m_size) {
        SetResult(out, Decode(type, m_pData + m_position));
        m_position += length;
        return 0;
    }
    if (!wraps) {
        SetResult(out, RValue_MakeReal(-3.0));
        return -1;
    }
    uint8_t bytes[8];
    // A 4-byte value at position 8 of 10 takes bytes 8, 9, 0 and 1 and leaves the position at 2.
    for (int i = 0; i < length; ++i) {
        if (m_position >= m_size) {
            m_position = 0;
            m_wrapOffset = (m_size + m_wrapOffset) % m_alignment;
        }
        bytes[i] = m_pData[m_position++];
    }
    SetResult(out, Decode(type, bytes));
    return 0;
}

void Buffer_Standard::Peek(int offset, int type, RValue* out)
{
    if (type < 1 || type > 13) {
        SetResult(out, RValue_MakeReal(0.0));
        return;
    }
    // An offset that cannot be read leaves out as it was, in contrast to an unknown type, which
    // sets 0.0. The offset is used as given, without alignment.
    if (offset < 0 || m_size <= 0) return;
    const bool wraps = m_type == eBuffer_Wrap;
    int64_t at = wraps ? offset % m_size : offset;
    if (at >= m_size) return;
    if (IsStringType(type)) {
        SetString(out, reinterpret_cast<const char*>(m_pData + at), StringLength(*this, int(at)));
        return;
    }
    const int length = Buffer_SizeOf(type);
    if (at + length <= m_size) {
        SetResult(out, Decode(type, m_pData + at));
    } else if (wraps) {
        uint8_t bytes[8];
        ReadWrapped(*this, at, bytes, length);
        SetResult(out, Decode(type, bytes));
    }
}

void Buffer_Standard::Poke(int offset, int type, const RValue* value)
{
    if (offset < 0 || type < 1 || type > 13 || m_size <= 0) return;
    const bool wraps = m_type == eBuffer_Wrap;
    SEncoded e;
    if (!Encode(type, value, &e, false)) return;
    int64_t at = wraps ? offset % m_size : offset;
    // A value that does not fit whole is not written at all, and a poke does not grow the buffer.
    // String values count their closing zero.
    if (!wraps && at + e.length > m_size) return;
    for (int i = 0; i < e.length; ++i)
        m_pData[(at + i) % m_size] = e.data[i];
    // A value that wraps passes the end, so the used size becomes the full size.
    m_usedSize = int(std::min<int64_t>(std::max<int64_t>(m_usedSize, at + e.length), m_size));
}

// ---- Buffer_Fast ---------------------------------------------------------------------

int Buffer_Fast::Write(int type, const RValue* value)
{
    // Only unsigned bytes are accepted, with no alignment, growth or wrapping, which leaves a
    // bounds check and a store. Other types give -4 and a full buffer gives -2.
    if (type != eBuffer_U8) return -4;
    if (m_position >= m_size) return -2;
    m_pData[m_position++] = uint8_t(RValue_ToInt32(value));
    m_usedSize = std::max(m_usedSize, m_position);
    return 0;
}

int Buffer_Fast::Read(int type, RValue* out)
{
    if (type != eBuffer_U8) return -4;
    if (m_position >= m_size) {
        SetResult(out, RValue_MakeReal(0.0));
        return -2;
    }
    // Returns a real, where the standard buffer returns an integer for the same type.
    SetResult(out, RValue_MakeReal(m_pData[m_position++]));
    return 0;
}

void Buffer_Fast::Peek(int offset, int type, RValue* out)
{
    // type is ignored: the result is one byte whatever was asked for, and 0.0 outside the buffer.
    if (offset < 0 || offset >= m_size) {
        SetResult(out, RValue_MakeReal(0.0));
        return;
    }
    SetResult(out, RValue_MakeReal(m_pData[offset]));
}

void Buffer_Fast::Poke(int offset, int type, const RValue* value)
{
    if (offset < 0 || offset >= m_size) return;
    m_pData[offset] = uint8_t(RValue_ToInt32(value));
    // Poking past the used bytes extends the used size up to this byte.
    m_usedSize = std::max(m_usedSize, offset + 1);
}
