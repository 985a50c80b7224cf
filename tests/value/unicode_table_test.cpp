/*
 * Samples the Unicode lookups for category and for simple upper, lower and title case, up to and
 * beyond the last code point.
 */
#include "value/unicode_table.h"

#include <gtest/gtest.h>

TEST(UnicodeTable, CategoriesAcrossThePlanes)
{
    struct SCase
    {
        uint32_t cp;
        EUnicodeCategory want;
    };
    // 0x0378 is unassigned and 0x110000 lies past the last code point, 0x10FFFF; both have to give
    // Cn.
    const SCase cases[] = {
        {0x41, UCAT_Lu},     {0x61, UCAT_Ll},   {0x01C5, UCAT_Lt},   {0x30, UCAT_Nd},   {0x20, UCAT_Zs},
        {0x0A, UCAT_Cc},     {0x2028, UCAT_Zl}, {0x2029, UCAT_Zp},   {0xFEFF, UCAT_Cf}, {0xD800, UCAT_Cs},
        {0xE000, UCAT_Co},   {0x4E00, UCAT_Lo}, {0x9FA5, UCAT_Lo},   {0x0903, UCAT_Mc}, {0x1F600, UCAT_So},
        {0x10FFFD, UCAT_Co}, {0x0378, UCAT_Cn}, {0x110000, UCAT_Cn},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Unicode_GetCategory(c.cp), c.want) << std::hex << c.cp;
}

TEST(UnicodeTable, SimpleCaseMappings)
{
    EXPECT_EQ(Unicode_ToUpper('a'), uint32_t('A'));
    EXPECT_EQ(Unicode_ToLower('A'), uint32_t('a'));
    EXPECT_EQ(Unicode_ToUpper(0x00E9), 0x00C9u); // é
    EXPECT_EQ(Unicode_ToLower(0x0416), 0x0436u); // Cyrillic Zhe
    // Title case has its own mapping here: the upper-case form would be 0x01C4.
    EXPECT_EQ(Unicode_ToTitle(0x01C6), 0x01C5u); // dž -> Dž
    // A code point without a mapping comes back unchanged, even out of range.
    EXPECT_EQ(Unicode_ToUpper('1'), uint32_t('1'));
    EXPECT_EQ(Unicode_ToUpper(0x110000), 0x110000u);
}
