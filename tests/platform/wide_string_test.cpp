/*
 * Checks the conversions between char and char16_t text, which map one unit to one unit. Both
 * return a new buffer to be released with MemoryManager::Free, or null for null input.
 */
#include "platform/wide_string.h"

#include "platform/memory_manager.h"

#include <gtest/gtest.h>

namespace {

TEST(WideString, CopiesUnitForUnitWithoutDecoding)
{
    char16_t* wide = ByteToWideString("A\xC3\xA9z"); // UTF-8 é stays two units
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], u'A');
    EXPECT_EQ(wide[1], char16_t(0xC3));
    EXPECT_EQ(wide[2], char16_t(0xA9));
    EXPECT_EQ(wide[3], u'z');
    EXPECT_EQ(wide[4], u'\0');

    char* bytes = WideToByteString(wide);
    EXPECT_STREQ(bytes, "A\xC3\xA9z");
    MemoryManager::Free(bytes);
    MemoryManager::Free(wide);

    // 0x0141 becomes 0x41 and 0x20AC becomes 0xAC, so narrowing cannot be undone for units above
    // 0xFF.
    const char16_t units[] = {0x0141, 0x20AC, u'b', 0}; // only the low bytes survive
    bytes = WideToByteString(units);
    EXPECT_STREQ(bytes, "\x41\xAC"
                        "b");
    MemoryManager::Free(bytes);

    EXPECT_EQ(ByteToWideString(nullptr), nullptr);
    EXPECT_EQ(WideToByteString(nullptr), nullptr);
    wide = ByteToWideString("");
    EXPECT_EQ(wide[0], u'\0');
    MemoryManager::Free(wide);
}

} // namespace
