/*
 * Checks SHA-1 through the calling order it needs: SHA1Reset, any number of SHA1Input calls, then
 * SHA1Result, after which the digest words can be read. It also checks that adding data to a
 * finished context makes later results fail.
 */
#include "platform/sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string DigestHex(const SHA1Context& ctx)
{
    // Five words of 8 digits and a terminator make 41. Each snprintf writes 9 bytes, and the next
    // word overwrites the previous terminator.
    char hex[41];
    for (int i = 0; i < 5; ++i)
        std::snprintf(hex + 8 * i, 9, "%08x", ctx.digest[i]);
    return hex;
}

} // namespace

TEST(Sha1, MatchesRfc3174Vectors)
{
    struct SCase
    {
        const char* in;
        int repeat;
        const char* want;
    };
    // The 56-byte text needs a second block for its padding, as 56 + 1 + 8 exceeds 64. The
    // repeated inputs build one message from many calls.
    const SCase cases[] = {
        {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"0123456701234567012345670123456701234567012345670123456701234567", 10,
         "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
        {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const SCase& c : cases) {
        SHA1Context ctx;
        SHA1Reset(&ctx);
        for (int i = 0; i < c.repeat; ++i)
            SHA1Input(&ctx, c.in, uint32_t(std::char_traits<char>::length(c.in)));
        ASSERT_EQ(SHA1Result(&ctx), 1);
        EXPECT_EQ(DigestHex(ctx), c.want) << "input: \"" << c.in << "\" x" << c.repeat;
    }
}

TEST(Sha1, InputAfterResultCorruptsTheContext)
{
    SHA1Context ctx;
    SHA1Reset(&ctx);
    SHA1Input(&ctx, "abc", 3);
    ASSERT_EQ(SHA1Result(&ctx), 1);
    ASSERT_EQ(SHA1Result(&ctx), 1); // a second result changes nothing
    EXPECT_EQ(DigestHex(ctx), "a9993e364706816aba3e25717850c26c9cd0d89d");
    SHA1Input(&ctx, "", 0); // empty input is not input
    EXPECT_EQ(SHA1Result(&ctx), 1);
    SHA1Input(&ctx, "d", 1);
    EXPECT_EQ(SHA1Result(&ctx), 0);
}
