// wire_format.h: little-endian fields of the rollback datagrams, read and written at byte
// offsets. The callers keep every offset inside the bytes they hold.
#pragma once

#include <cstdint>

inline uint16_t Wire_Read16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

inline uint32_t Wire_Read32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

inline uint64_t Wire_Read64(const uint8_t* at)
{
    return static_cast<uint64_t>(Wire_Read32(at)) | static_cast<uint64_t>(Wire_Read32(at + 4)) << 32;
}

inline void Wire_Write16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void Wire_Write32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void Wire_Write64(uint8_t* at, uint64_t value)
{
    Wire_Write32(at, static_cast<uint32_t>(value));
    Wire_Write32(at + 4, static_cast<uint32_t>(value >> 32));
}
