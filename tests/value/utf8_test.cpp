// UTF-8 helpers: decode/encode round trips at each length boundary, counting across word
// boundaries, case-blind comparison, the last-separator search and truncated sequences.
#include "value/utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Utf8, EncodesAndDecodesEachLength)
{
    struct SCase
    {
        uint32_t cp;
        const char* bytes;
    };
    const SCase cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
    };
    for (const SCase& c : cases) {
        char buffer[8] = {};
        char* cursor = buffer;
        UTF8_AddChar(cursor, c.cp);
        EXPECT_EQ(std::string(buffer, size_t(cursor - buffer)), c.bytes) << std::hex << c.cp;
        const char* read = buffer;
        EXPECT_EQ(UTF8_DecodeNext(read), c.cp);
        EXPECT_EQ(read, cursor);
    }
}

TEST(Utf8, LengthCountsCharactersAtAnyAlignment)
{
    // 3 x "héllo" + an emoji: long enough to take the word-at-a-time path from every offset.
    const std::string text = "h\xC3\xA9llo h\xC3\xA9llo h\xC3\xA9llo \xF0\x9F\x98\x80!";
    for (size_t shift = 0; shift < 8; ++shift) {
        std::string padded(shift, 'x');
        padded += text;
        EXPECT_EQ(UTF8_Length(padded.c_str() + shift), 20) << "shift " << shift;
    }
    EXPECT_EQ(UTF8_Length(""), 0);
}

TEST(Utf8, CutOffSequenceStopsAtTheTerminator)
{
    const char text[] = "a\xF0\x9F"; // a four-byte lead with only two bytes left
    const char* p = text + 1;
    UTF8_DecodeNext(p);
    EXPECT_EQ(p, text + 3);
    EXPECT_EQ(UTF8_CharSize(text + 1), 2);
}

TEST(Utf8, CompareIgnoresCaseAndNCompareDoesNot)
{
    EXPECT_EQ(UTF8_StrCmp("Hello \xC3\x80", "hELLO \xC3\xA0"), 0); // À and à
    EXPECT_LT(UTF8_StrCmp("abc", "abd"), 0);
    EXPECT_GT(UTF8_StrCmp("abc", "ab"), 0);
    EXPECT_EQ(UTF8_StrNCmp("abcX", "abcY", 3), 0);
    EXPECT_NE(UTF8_StrNCmp("Abc", "abc", 3), 0);
}

TEST(Utf8, FindLastFindsTheLastSeparator)
{
    const char* path = "dir/sub\\file.txt";
    EXPECT_EQ(UTF8_FindLast(path, '/', '\\'), path + 7);
    EXPECT_EQ(UTF8_FindLast("name", '/', '\\'), nullptr);
    const char* name = "name";
    EXPECT_EQ(UTF8_FindLast(name, 0, '/'), name + 4); // a zero matches the terminator
}

TEST(Utf8, WhiteSpaceSet)
{
    for (const char* yes : {" ", "\t", "\r", "\xC2\xA0", "\xE3\x80\x80", "\xEF\xBB\xBF", "\xE2\x80\x8D"})
        EXPECT_TRUE(UTF8_IsWhiteSpace(yes)) << yes;
    for (const char* no : {"a", "\xE2\x80\x8E", "\xC3\xA9"})
        EXPECT_FALSE(UTF8_IsWhiteSpace(no)) << no;
}
