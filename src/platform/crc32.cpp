// crc32.cpp: table-driven CRC-32, eight bytes per round (slicing-by-8).
// Table 0 is the classic byte table; table k advances a byte that sits k places further
// back, so eight lookups fold one 64-bit word. Results equal the byte-at-a-time form
// crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF]. The tables are built at compile time,
// so CRC-32 is usable before start-up calls CRC32_InitTable.
#include "platform/crc32.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little, "the word fold reads bytes low first");

constexpr uint32_t kPolynomial = 0xEDB88320u;

constexpr uint32_t TableEntry(uint32_t i)
{
    uint32_t c = i;
    for (int k = 0; k < 8; ++k)
        c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    return c;
}

using SliceTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr SliceTables BuildTables()
{
    SliceTables t{};
    for (uint32_t i = 0; i < 256; ++i)
        t[0][i] = TableEntry(i);
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr SliceTables kTables = BuildTables();

uint32_t UpdateBytes(const uint8_t* p, size_t n, uint32_t crc)
{
    while (n >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8); // little-endian host: low byte first, as the stream
        word ^= crc;
        crc = kTables[7][word & 0xFF] ^ kTables[6][(word >> 8) & 0xFF] ^ kTables[5][(word >> 16) & 0xFF] ^
              kTables[4][(word >> 24) & 0xFF] ^ kTables[3][(word >> 32) & 0xFF] ^
              kTables[2][(word >> 40) & 0xFF] ^ kTables[1][(word >> 48) & 0xFF] ^ kTables[0][word >> 56];
        p += 8;
        n -= 8;
    }
    while (n--)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

} // namespace

// The tables are compile-time constants; start-up's call has nothing left to build.
void CRC32_InitTable() {}

bool CRC32_CheckTable()
{
    for (uint32_t i = 0; i < 256; ++i)
        if (kTables[0][i] != TableEntry(i)) return false;
    return true;
}

uint32_t CRC32_Update(const void* bytes, int length, uint32_t crc)
{
    if (length <= 0 || bytes == nullptr) return crc;
    return UpdateBytes(static_cast<const uint8_t*>(bytes), size_t(length), crc);
}

uint32_t CRC32_Buffer(const void* bytes, int length)
{
    return CRC32_Update(bytes, length, 0xFFFFFFFFu);
}

uint32_t CRC32_UpdateString(const char* text, uint32_t crc)
{
    if (text == nullptr) return crc;
    return UpdateBytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text), crc);
}

uint32_t CRC32_String(const char* text)
{
    return CRC32_UpdateString(text, 0xFFFFFFFFu);
}

uint32_t CRC32_StringUnchecked(const char* text)
{
    return UpdateBytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text), 0xFFFFFFFFu);
}

uint32_t CRC32_Int(int32_t value)
{
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    return UpdateBytes(b, 4, 0xFFFFFFFFu);
}

uint32_t CRC32_Int64(int64_t value)
{
    uint8_t b[8];
    std::memcpy(b, &value, 8);
    return UpdateBytes(b, 8, 0xFFFFFFFFu);
}
