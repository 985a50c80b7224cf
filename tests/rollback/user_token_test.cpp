// user_token_test.cpp: UUID user tokens: accepted as 16 bytes, or rejected with a line
// that never repeats the token (it is a credential).
#include "rollback/user_token.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UserToken, ValidUuidGivesItsSixteenBytesInOrder)
{
    testing::internal::CaptureStdout();
    const auto bytes = ParseUserToken("00112233-4455-6677-8899-AaBbCcDdEeFf");
    // Reading the capture also ends it, so this comes before the assertion that may leave the
    // test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(bytes.has_value());
    // Each pair of digits gives one byte in the order written, with no swapping inside the groups:
    // 00112233 starts with 00, not 33. Upper and lower case digits mix freely.
    const std::array<uint8_t, 16> want = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                          0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(*bytes, want);
}

TEST(UserToken, RejectionsSayWhyWithoutTheToken)
{
    struct SCase
    {
        const char* token;
        const char* line;
    };
    // Both lines end right after the colon, and the comparison below is exact, so a token printed
    // behind it would fail the test.
    const std::string symbols =
        "User token should be a valid UUID string. Uuid contains wrong symbols or has invalid length: \n";
    const std::string format = "User token should be a valid UUID string. Wrong format: \n";
    // 36 permitted characters that do not make 16 bytes get the format line; a wrong length or
    // character gets the symbols line, as do empty and null.
    const SCase kCases[] = {
        {"0123456789abcdef0123456789abcdef0123", format.c_str()},  // 36 digits: 18 bytes
        {"0123-4567-89ab-cdef-0123-4567-89abcd", format.c_str()},  // six dashes: 15 bytes
        {"00112233-4455-6677-8899-aabbccddeef", symbols.c_str()},  // 35 characters
        {"00112233-4455-6677-8899-aabbccddeefg", symbols.c_str()}, // not hexadecimal
        {"", symbols.c_str()},
        {nullptr, symbols.c_str()},
    };
    for (const SCase& c : kCases) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(ParseUserToken(c.token).has_value()) << (c.token != nullptr ? c.token : "(null)");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line)
            << (c.token != nullptr ? c.token : "(null)");
    }
}

TEST(UserToken, DashesMayStandAnywhereAndATrailingDigitIsIgnored)
{
    testing::internal::CaptureStdout();
    // Three dashes, 32 digits and one more make the required 36 characters; the last digit has no
    // partner and gives no byte.
    const auto bytes = ParseUserToken("---00112233445566778899aabbccddeeff0");
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ((*bytes)[0], 0x00);
    EXPECT_EQ((*bytes)[15], 0xFF);
}

} // namespace
