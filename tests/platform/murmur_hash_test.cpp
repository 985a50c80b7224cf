/*
 * Checks MurmurHash3_x86_32 against known results for several lengths and seeds.
 */
#include "platform/murmur_hash.h"

#include <gtest/gtest.h>

TEST(MurmurHash, MatchesPublishedX86_32Values)
{
    struct SCase
    {
        const char* in;
        int length;
        uint32_t seed;
        uint32_t want;
    };
    // The hash takes four bytes at a time, so lengths 4, 3, 2 and 1 cover a whole block and each
    // size of tail; 43 is ten blocks and a tail of 3.
    const SCase cases[] = {
        {"", 0, 0, 0},
        {"", 0, 1, 0x514E28B7},
        {"", 0, 0xffffffff, 0x81F16F39},
        {"\xff\xff\xff\xff", 4, 0, 0x76293B50},
        {"\x21\x43\x65\x87", 4, 0, 0xF55B516B},
        {"\x21\x43\x65", 3, 0, 0x7E4A8634},
        {"\x21\x43", 2, 0, 0xA0F7B07A},
        {"\x21", 1, 0, 0x72661CF4},
        {"Hello, world!", 13, 1234, 0xFAF6CDB3},
        {"The quick brown fox jumps over the lazy dog", 43, 0x9747b28c, 0x2FA826CD},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(MurmurHash3_x86_32(c.in, c.length, c.seed), c.want)
            << "length " << c.length << " seed " << c.seed;
}
