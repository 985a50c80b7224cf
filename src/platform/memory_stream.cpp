// memory_stream.cpp: CStream. Growth: a write of n bytes that does not fit makes the
// capacity max(position + n, 2 * capacity).
#include "platform/memory_stream.h"

#include "platform/console.h"
#include "platform/memory_manager.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// Keeps a byte buffer with one shared position that both writes and reads advance. Writes go
// through WriteBytes, which has Reserve enlarge the buffer first; reads stop at the capacity.
// ReadCompressed wraps part of the buffer in a borrowed stream, and ZDecompressStream inflates
// that into a new one in 16384-byte pieces. After writing, Seek back before reading, because
// nothing rewinds the position by itself.
constexpr int kChunk = 16384;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Widening to size_t before multiplying keeps the product out of unsigned arithmetic. The
// non-throwing entry point matters because zlib expects null on failure.
void* ZAlloc(void*, unsigned items, unsigned size) noexcept
{
    return MemoryManager_Malloc(size_t(items) * size);
}

void ZFree(void*, void* p) noexcept
{
    MemoryManager_Free(p);
}

} // namespace

CStream::CStream(int64_t initialCapacity) : m_external(0), m_capacity(0), m_position(0), m_data(nullptr)
{
    // With zero or less nothing is allocated, and the first write creates the block through
    // Reserve.
    if (initialCapacity > 0) {
        m_data =
            static_cast<uint8_t*>(MemoryManager::Alloc(size_t(initialCapacity), __FILE__, __LINE__, false));
        if (m_data != nullptr) m_capacity = initialCapacity;
    }
}

CStream::~CStream()
{
    Free();
}

void CStream::Free()
{
    // The destructor comes through here too, so this test keeps a borrowed buffer from being
    // released with its wrapper.
    if (m_external) return;
    MemoryManager::Free(m_data);
    m_data = nullptr;
    m_capacity = 0;
}

// Makes room for count bytes at the position. The fields change only after Realloc succeeds, so a
// refusal leaves the stream as it was.
bool CStream::Reserve(int64_t count)
{
    if (m_position < 0) return false;
    if (m_capacity - m_position >= count) return true;
    if (m_external) return false; // someone else's memory cannot be moved
    // With position 10 and capacity 16, a 10-byte write gives max(20, 32) = 32. From an empty
    // stream a 4-byte write gives exactly 4.
    int64_t capacity = std::max(m_position + count, m_capacity * 2);
    void* grown = MemoryManager::Realloc(m_data, size_t(capacity), __FILE__, __LINE__);
    if (grown == nullptr) return false;
    m_data = static_cast<uint8_t*>(grown);
    m_capacity = capacity;
    return true;
}

void CStream::WriteInteger(int32_t value)
{
    WriteBytes(&value, 4);
}

void CStream::WriteInt64(int64_t value)
{
    WriteBytes(&value, 8);
}

void CStream::WriteReal(double value)
{
    WriteBytes(&value, 8);
}

// All or nothing: the result is either length or 0, and on 0 the position has not moved.
int CStream::WriteBytes(const void* data, int length)
{
    if (data == nullptr || length <= 0 || !Reserve(length)) return 0;
    std::memcpy(m_data + m_position, data, size_t(length));
    m_position += length;
    return length;
}

void CStream::WriteString(const char* text)
{
    // Null is written like an empty string, as a zero length with no bytes after it, so ReadString
    // returns null for both. No terminator is stored.
    int32_t length = text != nullptr ? int32_t(std::strlen(text)) : 0;
    WriteInteger(length);
    WriteBytes(text, length);
}

// Unlike ReadBytes, never hands over part of a value. With capacity 6 and position 4, a 4-byte
// read fails and leaves the position at 6.
bool CStream::ReadExact(void* out, int count)
{
    if (m_position < 0 || m_capacity - m_position < count) {
        // A value cut off by the end is not read; the position moves to the end.
        if (m_position >= 0 && m_position < m_capacity) m_position = m_capacity;
        return false;
    }
    std::memcpy(out, m_data + m_position, size_t(count));
    m_position += count;
    return true;
}

int32_t CStream::ReadInteger()
{
    int32_t v = 0;
    return ReadExact(&v, 4) ? v : 0;
}

int64_t CStream::ReadInt64()
{
    int64_t v = 0;
    return ReadExact(&v, 8) ? v : 0;
}

double CStream::ReadReal()
{
    double v = 0;
    return ReadExact(&v, 8) ? v : 0.0;
}

int CStream::ReadBytes(void* destination, int count)
{
    if (destination == nullptr || count <= 0 || m_position < 0 || m_position >= m_capacity) return 0;
    // A short read is allowed here: asking for 10 with 3 left copies 3 and returns 3.
    int n = int(std::min<int64_t>(count, m_capacity - m_position));
    std::memcpy(destination, m_data + m_position, size_t(n));
    m_position += n;
    return n;
}

char* CStream::ReadString()
{
    // A length cut off by the end takes the bytes that remain as its low bytes.
    uint8_t lengthBytes[4] = {0, 0, 0, 0};
    ReadBytes(lengthBytes, 4);
    uint32_t length = uint32_t(lengthBytes[0]) | uint32_t(lengthBytes[1]) << 8 |
                      uint32_t(lengthBytes[2]) << 16 | uint32_t(lengthBytes[3]) << 24;
    if (length == 0) return nullptr;
    int64_t remaining = m_position >= 0 ? std::max<int64_t>(m_capacity - m_position, 0) : 0;
    int take = int(std::min<int64_t>(length, remaining));
    // Never more than what remains plus the zero: a corrupt length cannot ask for gigabytes.
    auto* text = static_cast<char*>(MemoryManager::Alloc(size_t(take) + 1, __FILE__, __LINE__, true));
    if (text != nullptr) ReadBytes(text, take);
    return text;
}

// Returns a stream the caller must delete. This stream's position is moved past the block before
// inflating, so it stays there even if inflating fails.
CStream* CStream::ReadCompressed()
{
    int32_t length = 0;
    if (m_position >= 0 && m_position < m_capacity) length = ReadInteger();
    CStream source(0);
    // The local stream borrows this buffer; without the flag its destructor would free memory it
    // does not own.
    source.m_external = 1;
    if (length != 0) {
        if (length < 0 || m_position < 0 || m_capacity - m_position < length) {
            g_DebugConsole->Output("ZDecompressStream %d\n", length);
            return nullptr; // the block would run past the data
        }
        source.m_data = m_data + m_position;
        source.m_capacity = length;
        m_position += length;
    } else {
        // With a zero length, or no complete length left to read, the source is the whole buffer
        // from byte 0, whatever the position was.
        source.m_data = m_data;
        source.m_capacity = m_capacity;
        m_position = m_capacity;
    }
    g_DebugConsole->Output("ZDecompressStream %d\n", length);
    auto* out = new CStream(0);
    if (ZDecompressStream(&source, out) != 0) {
        delete out;
        return nullptr;
    }
    g_DebugConsole->Output("Done ZDecompressStream\n");
    // Read from the start, and only as far as the inflated bytes go (its growth leaves more).
    out->m_capacity = out->m_position;
    out->m_position = 0;
    return out;
}

// The new position is not checked. Reads from a negative or past-the-end position yield nothing,
// while a write past the end makes Reserve grow up to it.
int64_t CStream::Seek(int64_t offset, int whence)
{
    switch (whence) {
    case 0:
        m_position = offset;
        break;
    case 1:
        m_position += offset;
        break;
    case 2:
        // Counts from the capacity, which after growth can lie beyond the last byte written.
        m_position = m_capacity + offset;
        break;
    default:
        break;
    }
    return m_position;
}

int CStream::GetSize()
{
    return int(m_capacity);
}

char* CStream::ConvertToString()
{
    if (m_position <= 0) return nullptr;
    static const char kDigits[] = "0123456789ABCDEF";
    // A position moved past the end by Seek must not make the loop read outside the buffer.
    int64_t count = std::min(m_position, m_capacity);
    auto* text = static_cast<char*>(MemoryManager::Alloc(size_t(count) * 2 + 1, __FILE__, __LINE__, false));
    if (text == nullptr) return nullptr;
    for (int64_t i = 0; i < count; ++i) {
        text[2 * i] = kDigits[m_data[i] >> 4];
        text[2 * i + 1] = kDigits[m_data[i] & 15];
    }
    text[2 * count] = '\0';
    return text;
}

void CStream::ConvertFromString(const char* text)
{
    if (text == nullptr || text[0] == '\0') return;
    int64_t pairs = 0;
    // Stops at the first character that is not hex and drops an odd last digit: "4FA" gives one
    // pair, 0x4F. The second digit is looked at only when the first is valid, so the scan cannot
    // pass the terminator.
    while (HexDigit(text[2 * pairs]) >= 0 && HexDigit(text[2 * pairs + 1]) >= 0)
        ++pairs;
    // An owned buffer is resized to exactly the decoded bytes; a borrowed one is overwritten in
    // place, and only if they fit.
    if (!m_external) {
        void* data = pairs > 0 ? MemoryManager::Realloc(m_data, size_t(pairs), __FILE__, __LINE__) : nullptr;
        if (pairs > 0 && data == nullptr) return;
        if (pairs == 0) MemoryManager::Free(m_data);
        m_data = static_cast<uint8_t*>(data);
    } else if (pairs > m_capacity) {
        return;
    }
    m_capacity = pairs;
    m_position = 0;
    for (int64_t i = 0; i < pairs; ++i)
        m_data[i] = uint8_t(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
}

int ZDecompressStream(CStream* source, CStream* destination)
{
    z_stream zs{};
    // Set before the init call, which already allocates through these hooks.
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    // zlib compares only the first character of the version text, plus the structure size. If that
    // is refused, the header's own version is tried.
    if (inflateInit_(&zs, "1.2.3", int(sizeof(z_stream))) != Z_OK && inflateInit(&zs) != Z_OK)
        return Z_STREAM_ERROR;
    uint8_t window[kChunk];
    // Stands unless the loop finds the end of the zlib data or an error, so truncated or empty
    // input reports -3.
    int result = -3;
    int64_t at = std::max<int64_t>(source->m_position, 0);
    bool done = false;
    while (!done && at < source->m_capacity) {
        int64_t feed = std::min<int64_t>(kChunk, source->m_capacity - at);
        zs.next_in = source->m_data + at;
        zs.avail_in = uInt(feed);
        at += feed;
        do {
            zs.next_out = window;
            zs.avail_out = kChunk;
            int err = inflate(&zs, Z_NO_FLUSH);
            // No dictionary is ever supplied, so a request for one is treated as bad data.
            if (err == Z_NEED_DICT) err = Z_DATA_ERROR;
            // Z_BUF_ERROR only means no progress was possible, as when the last call filled the
            // window exactly and nothing was left. The loop then goes on to the next input piece.
            if (err != Z_OK && err != Z_STREAM_END && err != Z_BUF_ERROR) {
                result = err;
                done = true;
                break;
            }
            int produced = kChunk - int(zs.avail_out);
            if (produced > 0 && destination->WriteBytes(window, produced) != produced) {
                result = -1;
                done = true;
                break;
            }
            if (err == Z_STREAM_END) {
                result = 0;
                done = true;
                break;
            }
        } while (zs.avail_out == 0);
    }
    // Takes back input zlib did not use: if 20000 bytes were fed and 100 remain, the position
    // becomes 19900, just after the compressed data.
    source->m_position = at - zs.avail_in;
    inflateEnd(&zs);
    return result;
}
