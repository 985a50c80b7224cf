/*
 * Checks the MD5 code against the RFC 1321 strings and lengths around the padding limit. Md5Hex
 * takes one context through Init, an Update per chunk and Final, then prints the digest as
 * lower-case hex.
 */
#include "platform/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Md5Hex(const std::string& text, size_t chunk)
{
    MD5Context ctx;
    MD5Init(&ctx);
    // A chunk of 0 would never advance; empty text skips MD5Update altogether.
    for (size_t i = 0; i < text.size(); i += chunk)
        MD5Update(&ctx, text.data() + i, uint32_t(std::min(chunk, text.size() - i)));
    MD5Final(&ctx);
    char hex[33];
    // Each call also writes a terminator that the next one overwrites; the last lands in hex[32].
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
    return hex;
}

struct SCase
{
    const char* in;
    const char* want;
};

constexpr SCase kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

} // namespace

TEST(Md5, MatchesRfc1321Vectors)
{
    for (const SCase& c : kRfc1321) {
        EXPECT_EQ(Md5Hex(c.in, 1000), c.want) << "input: \"" << c.in << '"';
        // Seven does not divide the 64-byte block: in the 80-byte input, the chunk of bytes 63 to
        // 69 crosses a block boundary.
        EXPECT_EQ(Md5Hex(c.in, 7), c.want) << "in chunks of 7: \"" << c.in << '"';
    }
}

TEST(Md5, PaddingBoundaries)
{
    // 55 bytes fit the length in the last block, 56 and 64 need another.
    EXPECT_EQ(Md5Hex(std::string(55, 'a'), 100), "ef1772b6dff9a122358552954ad0df65");
    // One padding byte and the 8-byte length make 56 + 9 = 65, one past a block.
    EXPECT_EQ(Md5Hex(std::string(56, 'a'), 100), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(Md5Hex(std::string(64, 'a'), 100), "014842d480b571495a4a0363793f7367");
}
