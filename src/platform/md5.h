// md5.h: MD5 (RFC 1321). The final step leaves the 16 digest bytes in the context;
// callers print them in whichever case they need.
#pragma once

#include <cstdint>

struct MD5Context
{
    uint32_t bits[2]; // message length in bits, low word first
    uint32_t state[4];
    uint8_t in[64];     // the partial input block
    uint8_t digest[16]; // valid after MD5Final
};

void MD5Init(MD5Context* ctx);
void MD5Update(MD5Context* ctx, const void* bytes, uint32_t length);
void MD5Final(MD5Context* ctx);
