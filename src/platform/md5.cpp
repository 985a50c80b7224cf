// md5.cpp: MD5 as RFC 1321 defines it, one 64-byte block per Transform call.
// The round steps are spelled out so the compiler keeps the four state words in registers.
#include "platform/md5.h"

#include <bit>
#include <cstring>

namespace {

// Turns a message fed in pieces into a 16-byte digest. MD5Init comes first, then any number of
// MD5Update calls, then MD5Final once; everything carried between calls sits in the caller's
// MD5Context. MD5Update hashes full blocks as they arrive and keeps a tail of 0 to 63 bytes in
// ctx->in, whose length is derived from the bit count. MD5Final pads that tail and hashes the last
// one or two blocks. Message words, bit count and digest are copied as raw memory, hence the
// little-endian requirement.
static_assert(std::endian::native == std::endian::little, "blocks are read as host words");

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z)
{
    // Bitwise choice: y where x has a 1, z where it has a 0. Same value as (x & y) | (~x & z) with
    // one operation fewer.
    return z ^ (x & (y ^ z));
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z)
{
    // The same choice with z as the selector: x where z is 1, y where it is 0.
    return y ^ (z & (x ^ y));
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z)
{
    return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z)
{
    return y ^ (x | ~z);
}

// Expands to two statements, so it cannot be the body of an unbraced if or loop. Only the first
// state argument changes; the calls rotate the names instead of moving values between variables.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                                     \
    a += f(b, c, d) + (x) + (t);                                                                             \
    a = std::rotl(a, s) + b

void Transform(uint32_t state[4], const uint8_t* block)
{
    uint32_t x[16];
    // Copied, not cast, because MD5Update passes pointers into caller data that may be unaligned.
    std::memcpy(x, block, 64);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(F, b, c, d, a, x[15], 0x49b40821, 22);

    // Word order per round, for step i from 0: here (5i + 1) mod 16, then (3i + 5) mod 16 for H
    // and 7i mod 16 for I.
    MD5_STEP(G, a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP(G, d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP(G, c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP(G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP(G, a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP(G, d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP(G, c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP(G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP(G, a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP(G, d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP(G, c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP(G, b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP(G, a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP(G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP(G, c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP(G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665, 23);

    MD5_STEP(I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391, 21);

    // Adding to the old state chains the blocks, so they must be hashed in message order.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef MD5_STEP

} // namespace

void MD5Init(MD5Context* ctx)
{
    ctx->bits[0] = ctx->bits[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    std::memset(ctx->in, 0, sizeof ctx->in);
    std::memset(ctx->digest, 0, sizeof ctx->digest);
}

void MD5Update(MD5Context* ctx, const void* bytes, uint32_t length)
{
    if (length == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Taken before the count is updated. After 100 bytes the count is 800 bits, and 100 & 63 gives
    // 36 buffered bytes.
    uint32_t have = (ctx->bits[0] >> 3) & 63;
    uint32_t low = ctx->bits[0] + (length << 3);
    // A sum smaller than before means the low word wrapped. The three bits lost by length << 3 are
    // added below: length 0x20000000 adds 0 to the low word and 1 to the high one.
    if (low < ctx->bits[0]) ++ctx->bits[1];
    ctx->bits[0] = low;
    ctx->bits[1] += length >> 29;

    if (have != 0) {
        uint32_t room = 64 - have;
        if (length < room) {
            std::memcpy(ctx->in + have, p, length);
            return;
        }
        std::memcpy(ctx->in + have, p, room);
        Transform(ctx->state, ctx->in);
        p += room;
        length -= room;
    }
    for (; length >= 64; p += 64, length -= 64)
        Transform(ctx->state, p);
    // Fewer than 64 bytes remain. Old bytes behind them stay in the buffer until later input or
    // the padding overwrites them.
    std::memcpy(ctx->in, p, length);
}

void MD5Final(MD5Context* ctx)
{
    uint32_t have = (ctx->bits[0] >> 3) & 63;
    ctx->in[have++] = 0x80;
    // The last 8 bytes are reserved for the length. A 55-byte tail plus 0x80 makes 56 and fits one
    // block; a 56-byte tail makes 57, so 7 zeros finish this block and a second one carries the
    // length.
    if (have > 56) {
        std::memset(ctx->in + have, 0, 64 - have);
        Transform(ctx->state, ctx->in);
        have = 0;
    }
    std::memset(ctx->in + have, 0, 56 - have);
    // Padding bypasses MD5Update, so the count still covers the message alone.
    std::memcpy(ctx->in + 56, ctx->bits, 8);
    Transform(ctx->state, ctx->in);
    std::memcpy(ctx->digest, ctx->state, 16);
}
