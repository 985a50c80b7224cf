// sha1.h: SHA-1 (FIPS 180-1, RFC 3174) with the RFC's "computed" and "corrupted" states:
// input after the result, or past 2^64 - 1 bits, corrupts the context and is ignored.
#pragma once

#include <cstdint>

struct SHA1Context
{
    uint32_t digest[5]; // printed most significant byte first
    uint32_t lengthLow; // message length in bits
    uint32_t lengthHigh;
    uint8_t block[64];
    int blockIndex;
    uint8_t computed;
    uint8_t corrupted;
};

void SHA1Reset(SHA1Context* ctx);
void SHA1Input(SHA1Context* ctx, const void* bytes, uint32_t length);
int SHA1Result(SHA1Context* ctx); // 1 done, 0 for a corrupted context
