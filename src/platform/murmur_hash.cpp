// murmur_hash.cpp: MurmurHash3_x86_32 as published: 4-byte little-endian blocks, a 1..3
// byte tail, then the length and the final avalanche.
#include "platform/murmur_hash.h"

#include <bit>

namespace {

// Folds the input into a running state one four-byte word at a time, adds the leftover bytes and
// the length, then spreads every bit of the result through the final mix.
constexpr uint32_t kC1 = 0xcc9e2d51;
constexpr uint32_t kC2 = 0x1b873593;

uint32_t MixK(uint32_t k)
{
    k *= kC1;
    k = std::rotl(k, 15);
    return k * kC2;
}

uint32_t Avalanche(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

} // namespace

uint32_t MurmurHash3_x86_32(const void* bytes, int length, uint32_t seed)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // A zero or negative length reads no bytes, so the result then rests on seed and length alone.
    int blocks = length > 0 ? length / 4 : 0;
    uint32_t h = seed;
    for (int i = 0; i < blocks; ++i) {
        uint32_t k = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        h ^= MixK(k);
        h = std::rotl(h, 13);
        h = h * 5 + 0xe6546b64;
    }
    uint32_t k = 0;
    // p now stands past the whole blocks: for length 7 it is at byte 4, and case 3 gathers bytes
    // 6, 5 and 4.
    switch (length > 0 ? length & 3 : 0) {
    case 3:
        k ^= uint32_t(p[2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= uint32_t(p[1]) << 8;
        [[fallthrough]];
    case 1:
        k ^= p[0];
        h ^= MixK(k);
    }
    h ^= uint32_t(length);
    return Avalanche(h);
}
