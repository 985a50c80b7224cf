/*
 * Checks that Printf adds formatted text to what TextBuffer already holds, growing as needed, and
 * that Release returns it to the empty state, where Text is null.
 */
#include "platform/text_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TextBuffer, AppendsFormattedText)
{
    TextBuffer text;
    EXPECT_EQ(text.Text(), nullptr);
    text.Printf("%d%%", 50);
    text.Printf(" of %s", "it");
    EXPECT_STREQ(text.Text(), "50% of it");
    EXPECT_EQ(text.Length(), 9u);
    text.Printf("%s", "");
    EXPECT_STREQ(text.Text(), "50% of it");
    text.Release();
    EXPECT_EQ(text.Text(), nullptr);
    EXPECT_EQ(text.Length(), 0u);
}

TEST(TextBuffer, LongResultGrowsTheBuffer)
{
    const std::string big(5000, 'z');
    TextBuffer text;
    const char* result = text.Printf("%s", big.c_str());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::strlen(result), 5000u);
    EXPECT_EQ(text.Length(), 5000u);
    EXPECT_EQ(result, big);
    text.Printf("[%s]", big.c_str());
    // The second call appends to the first 5000 characters: 5000 + 1 + 5000 + 1 = 10002, with the
    // bracket at index 5000.
    EXPECT_EQ(text.Length(), 10002u);
    EXPECT_EQ(std::string(text.Text()).substr(4999, 3), "z[z");
}

} // namespace
