// sha1.cpp: SHA-1 over 64-byte blocks. Whole blocks of the input are hashed in place;
// only a partial block is copied into the context.
#include "platform/sha1.h"

#include <bit>
#include <cstring>

namespace {

// Computes a SHA-1 digest incrementally. SHA1Reset must prepare the context, SHA1Input may then be
// called repeatedly with pieces of any size, and SHA1Result pads the message and finishes the
// digest. Between calls the context carries the chaining state, the bit count and fewer than 64
// pending bytes.
uint32_t LoadBig(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void ProcessBlock(uint32_t h[5], const uint8_t* block)
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBig(block + t * 4);
    for (int t = 16; t < 80; ++t)
        w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    // f is passed by value and so is computed from the old b, c and d before the body shifts the
    // variables along.
    auto round = [&](int t, uint32_t f, uint32_t k) {
        uint32_t temp = std::rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = temp;
    };
    for (int t = 0; t < 20; ++t)
        round(t, (b & c) | (~b & d), 0x5A827999);
    for (int t = 20; t < 40; ++t)
        round(t, b ^ c ^ d, 0x6ED9EBA1);
    for (int t = 40; t < 60; ++t)
        round(t, (b & c) | (b & d) | (c & d), 0x8F1BBCDC);
    for (int t = 60; t < 80; ++t)
        round(t, b ^ c ^ d, 0xCA62C1D6);
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

// Adds bytes * 8 to the 64-bit bit count; false when it passes 2^64 - 1.
bool AddLength(SHA1Context* ctx, uint32_t bytes)
{
    uint64_t bits = uint64_t(ctx->lengthHigh) << 32 | ctx->lengthLow;
    uint64_t add = uint64_t(bytes) * 8;
    // Unsigned addition wraps, so a sum below the old count means overflow; the context's count is
    // then left unchanged.
    if (bits + add < bits) return false;
    bits += add;
    ctx->lengthLow = uint32_t(bits);
    ctx->lengthHigh = uint32_t(bits >> 32);
    return true;
}

} // namespace

void SHA1Reset(SHA1Context* ctx)
{
    ctx->lengthLow = ctx->lengthHigh = 0;
    ctx->blockIndex = 0;
    ctx->digest[0] = 0x67452301;
    ctx->digest[1] = 0xEFCDAB89;
    ctx->digest[2] = 0x98BADCFE;
    ctx->digest[3] = 0x10325476;
    ctx->digest[4] = 0xC3D2E1F0;
    ctx->computed = 0;
    ctx->corrupted = 0;
    std::memset(ctx->block, 0, sizeof ctx->block);
}

void SHA1Input(SHA1Context* ctx, const void* bytes, uint32_t length)
{
    if (length == 0) return;
    // AddLength comes last so that input refused for the other two reasons does not alter the
    // count.
    if (ctx->computed || ctx->corrupted || !AddLength(ctx, length)) {
        ctx->corrupted = 1;
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Pending bytes must be completed first to keep the message in order. With 60 pending and 100
    // new bytes, 4 fill the block, 64 are hashed in place and 32 are kept.
    if (ctx->blockIndex != 0) {
        uint32_t room = 64 - uint32_t(ctx->blockIndex);
        uint32_t take = length < room ? length : room;
        std::memcpy(ctx->block + ctx->blockIndex, p, take);
        ctx->blockIndex += int(take);
        p += take;
        length -= take;
        // Returning here protects the pending bytes, which the copy at the end would overwrite
        // from the start of the block.
        if (ctx->blockIndex < 64) return;
        ProcessBlock(ctx->digest, ctx->block);
        ctx->blockIndex = 0;
    }
    for (; length >= 64; p += 64, length -= 64)
        ProcessBlock(ctx->digest, p);
    std::memcpy(ctx->block, p, length);
    ctx->blockIndex = int(length);
}

int SHA1Result(SHA1Context* ctx)
{
    if (ctx->corrupted) return 0;
    if (ctx->computed) return 1;
    // SHA1Input leaves at most 63 pending bytes, so there is room for this marker.
    ctx->block[ctx->blockIndex++] = 0x80;
    // The bit count needs the last 8 bytes of a block. A 55-byte message gives index 56 and still
    // fits; a 56-byte one gives 57 and needs a second block.
    if (ctx->blockIndex > 56) {
        std::memset(ctx->block + ctx->blockIndex, 0, 64 - size_t(ctx->blockIndex));
        ProcessBlock(ctx->digest, ctx->block);
        ctx->blockIndex = 0;
    }
    std::memset(ctx->block + ctx->blockIndex, 0, 56 - size_t(ctx->blockIndex));
    // Both words are stored most significant byte first, the high word before the low one.
    for (int i = 0; i < 4; ++i) {
        ctx->block[56 + i] = uint8_t(ctx->lengthHigh >> (24 - 8 * i));
        ctx->block[60 + i] = uint8_t(ctx->lengthLow >> (24 - 8 * i));
    }
    ProcessBlock(ctx->digest, ctx->block);
    // Clears the leftover message bytes; the digest stays, so a repeated call just returns 1.
    std::memset(ctx->block, 0, sizeof ctx->block);
    ctx->lengthLow = ctx->lengthHigh = 0;
    ctx->computed = 1;
    return 1;
}
