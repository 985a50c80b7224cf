#include "platform/base64.h"

#include "vm/vm_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Base64, EncodesRfc4648VectorsWithPadding)
{
    struct SCase
    {
        const char* in;
        const char* want;
    };
    const SCase cases[] = {{"", ""},
                           {"f", "Zg=="},
                           {"fo", "Zm8="},
                           {"foo", "Zm9v"},
                           {"foob", "Zm9vYg=="},
                           {"fooba", "Zm9vYmE="},
                           {"foobar", "Zm9vYmFy"}};
    for (const SCase& c : cases) {
        char out[16];
        EXPECT_EQ(Base64_Encode(c.in, int(std::strlen(c.in)), out, sizeof out), int(std::strlen(c.want)));
        EXPECT_STREQ(out, c.want) << "input: \"" << c.in << '"';
    }
}

TEST(Base64, EncodeRefusesATooSmallOutput)
{
    // Errors suppressed: the raise is noted instead of thrown, and nothing is written.
    char out[8];
    std::memset(out, 'x', sizeof out);
    g_ErrorsSuppressed = true;
    g_ErrorRaised = false;
    EXPECT_EQ(Base64_Encode("foo", 3, out, 4), -1); // needs 4 + 1
    EXPECT_TRUE(g_ErrorRaised);
    g_ErrorsSuppressed = false;
    g_ErrorRaised = false;
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(Base64_Encode("foo", 3, out, 5), 4);
}

TEST(Base64, DecodeStopsAtTheFirstCharacterOutsideTheAlphabet)
{
    struct SCase
    {
        const char* in;
        std::string want;
    };
    const SCase cases[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zm9v YmFy", "foo"}, // a space ends the input
        {"Zm9vYg==", "foob"},
        {"Zm", "f"}, // two characters give one byte without padding
        {"Z", ""},   // a lone character gives none
        {"", ""},
    };
    for (const SCase& c : cases) {
        uint8_t out[16] = {};
        int n = Base64_Decode(c.in, sizeof out, out, false);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(n)), c.want) << "input: \"" << c.in << '"';
        EXPECT_EQ(Base64_DecodedLength(c.in), int(c.want.size())) << "input: \"" << c.in << '"';
    }
}

TEST(Base64, DecodeKeepsInsideTheOutput)
{
    uint8_t out[8];
    std::memset(out, 0xAA, sizeof out);
    // Six bytes into four: the rest is dropped, nothing past the end is touched.
    EXPECT_EQ(Base64_Decode("Zm9vYmFy", 4, out, false), 4);
    EXPECT_EQ(std::memcmp(out, "foob", 4), 0);
    EXPECT_EQ(out[4], 0xAA);

    // Zero-terminated: the last output byte is never used, so "fo" and its zero need four.
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(Base64_Decode("Zm8", 4, out, true), 2);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "fo");
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(Base64_Decode("Zm8", 2, out, true), 1); // the tail keeps the last byte free
    EXPECT_EQ(out[0], 'f');
    EXPECT_EQ(out[2], 0xAA);
}
