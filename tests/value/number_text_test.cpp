/*
 * Checks how doubles become their shortest decimal text, together with the character and value
 * tests used around number parsing. The digit routine yields bare digits and a decimal point
 * position, and the formatter turns such digits into plain or exponent notation within a given
 * buffer size. The remaining tests cover radix digits, white space and non-finite values. No state
 * is shared, so the tests can run in any order.
 */
#include "value/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

TEST(NumberText, ShortestTextCases)
{
    struct SCase
    {
        double in;
        const char* want;
    };
    // Each text is the shortest that reads back as the same double. Magnitude alone does not
    // choose the notation: 1e21 takes an exponent, while the larger 1.23e22 is written out in
    // full.
    const SCase cases[] = {
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {1e-7, "1e-7"},
        {0.000001, "0.000001"},
        {-2.5, "-2.5"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {12.5, "12.5"},
        {1e20, "100000000000000000000"},
        {1.23e22, "12300000000000000000000"},
        {1.5e-7, "1.5e-7"},
        {1e300, "1e+300"},
        {0.5, "0.5"},
        {42.0, "42"},
        {-1e-10, "-1e-10"},
        {123.456, "123.456"},
    };
    for (const SCase& c : cases) {
        char buf[256];
        // On success the returned pointer is at the terminator, so subtracting the buffer start
        // gives the text length.
        char* end = Number_FormatShortest(buf, c.in, sizeof buf);
        ASSERT_NE(end, nullptr) << c.want;
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(*end, '\0');
        EXPECT_EQ(end - buf, std::ptrdiff_t(std::strlen(c.want)));
    }
}

// The decimal point position reads as 0.digits times ten to that power: 1500 is 0.15 * 10^4, and
// 0.001 is 0.1 * 10^-2. Trailing zeros are dropped from the digits.
TEST(NumberText, DigitsAndDecimalPoint)
{
    char digits[32];
    int decpt = 0;
    EXPECT_EQ(Number_ShortestDigits(1500.0, digits, &decpt), 2);
    EXPECT_STREQ(digits, "15");
    EXPECT_EQ(decpt, 4);
    EXPECT_EQ(Number_ShortestDigits(0.001, digits, &decpt), 1);
    EXPECT_STREQ(digits, "1");
    EXPECT_EQ(decpt, -2);
}

TEST(NumberText, TooSmallABufferGivesNoText)
{
    char buf[64] = "untouched";
    // The size demanded is more than the text uses: "1" fits in 2 bytes, yet 9 are refused. A
    // refusal leaves the buffer as it was.
    EXPECT_EQ(Number_FormatShortest(buf, 1.0, 9), nullptr);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(Number_FormatShortest(buf, 1.0 / 3.0, 16 + 5), nullptr); // 16 digits need 22
    // Only three digits, but the padded text has 23 characters plus a terminator.
    EXPECT_EQ(Number_FormatShortest(buf, 1.23e22, 20), nullptr);       // the text runs past the end
    EXPECT_STREQ(buf, "untouched");
    EXPECT_NE(Number_FormatShortest(buf, 1.0 / 3.0, 22), nullptr);
}

// A digit's value must be below the radix, so f, worth 15, is valid in 16 but not in 15. Letter
// case makes no difference.
TEST(NumberText, RadixDigits)
{
    EXPECT_TRUE(JS_IsRadixDigit('f', 16));
    EXPECT_TRUE(JS_IsRadixDigit('F', 16));
    EXPECT_FALSE(JS_IsRadixDigit('f', 15));
    EXPECT_FALSE(JS_IsRadixDigit('F', 15));
    EXPECT_TRUE(JS_IsRadixDigit('z', 36));
    EXPECT_FALSE(JS_IsRadixDigit('z', 35));
    EXPECT_TRUE(JS_IsRadixDigit('9', 10));
    EXPECT_FALSE(JS_IsRadixDigit('2', 2));
    EXPECT_FALSE(JS_IsRadixDigit('.', 36));
}

TEST(NumberText, WhiteSpace)
{
    // The accepted set is wider than Unicode's own white space: 0xE000 is a private-use code point
    // and 0x0903 a Devanagari sign.
    for (uint32_t cp :
         {0x09u, 0x0Au, 0x0Du, 0x20u, 0xA0u, 0x2028u, 0x2029u, 0xFEFFu, 0x3000u, 0xE000u, 0x0903u, 0x1680u})
        EXPECT_TRUE(JS_IsWhiteSpace(cp)) << std::hex << cp;
    // The sweep checks every low code point, so neighbours such as 0x08, 0x0E and 0x85 must be
    // rejected.
    for (uint32_t cp = 0; cp <= 0xA0; ++cp) {
        const bool direct = (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0;
        EXPECT_EQ(JS_IsWhiteSpace(cp), direct) << std::hex << cp;
    }
    // The last two values lie beyond the final Unicode code point, 0x10FFFF, and must simply
    // answer false.
    for (uint32_t cp : {0x41u, 0x0905u, 0x4E00u, 0x110000u, 0xFFFFFFFFu})
        EXPECT_FALSE(JS_IsWhiteSpace(cp)) << std::hex << cp;
}

// True means infinite or NaN. The largest finite double marks the edge and must still give false.
TEST(NumberText, NonFiniteTest)
{
    EXPECT_TRUE(Double_Classify(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(Double_Classify(-std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(Double_Classify(std::nan("")));
    EXPECT_FALSE(Double_Classify(1.7976931348623157e308));
    EXPECT_FALSE(Double_Classify(0.0));
}
