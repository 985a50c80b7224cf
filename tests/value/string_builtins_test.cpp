// String built-ins: character positions over multi-byte text, the search and edit rules at
// their edges, splitting and joining, placeholder formatting, number formatting beyond 255
// bytes, trimming, case mapping without the process locale, and iteration.
#include "value/string_builtins.h"

#include <clocale>
#include <cstring>

#include "builtin_fixture.h"

namespace {

class StringTest : public BuiltinTest
{
};

// Five characters in six bytes, because the second one takes two. Character and byte positions
// part after it: the first "l" is character 3 but byte 4.
const char* const kHello = "h\xC3\xA9llo"; // héllo

// F_Record only appends, so the list is cleared before each F_StringForeach call.
std::vector<std::string> g_visits;
// Stores a visit as character and one-based position, for example "h@1". A failed ASSERT_EQ
// returns from this callback only; the test that started the loop goes on.
void F_Record(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ASSERT_EQ(argc, 2);
    g_visits.push_back(std::string(args[0].str->m_text) + "@" + std::to_string(int(args[1].real)));
}

} // namespace

TEST_F(StringTest, CharactersAndBytes)
{
    EXPECT_EQ(Num(Call(F_StringLength, {Str(kHello)})), 5);
    EXPECT_EQ(Num(Call(F_StringByteLength, {Str(kHello)})), 6);
    EXPECT_EQ(Text(Call(F_StringCharAt, {Str(kHello), Real(2)})), "\xC3\xA9");
    // Position 0 is read as 1, while a position past the end gives an empty string.
    EXPECT_EQ(Text(Call(F_StringCharAt, {Str("abc"), Real(0)})), "a");
    EXPECT_EQ(Text(Call(F_StringCharAt, {Str("abc"), Real(4)})), "");
    // In a text of two characters, position 3 is the terminator and gives 0; position 4 lies
    // beyond it and gives -1.
    EXPECT_EQ(Num(Call(F_StringOrdAt, {Str("ab"), Real(3)})), 0);
    EXPECT_EQ(Num(Call(F_StringOrdAt, {Str("ab"), Real(4)})), -1);
    EXPECT_EQ(Num(Call(F_StringOrdAt, {Str(kHello), Real(2)})), 0xE9);
    EXPECT_EQ(Num(Call(F_StringByteAt, {Str("abc"), Real(99)})), 'c') << "clamped to the last byte";
    // An empty text has no last byte to clamp to, so the answer is 0.
    EXPECT_EQ(Num(Call(F_StringByteAt, {Str(""), Real(1)})), 0);
    EXPECT_EQ(Num(Call(F_Ord, {Str("")})), 0);
    EXPECT_EQ(Text(Call(F_Chr, {Real(0x1F600)})), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Text(Call(F_Chr, {Real(65)})), "A");
    // A zero byte would end the text at once, so the result is empty.
    EXPECT_EQ(Text(Call(F_Chr, {Real(0)})), "");
    // No UTF-8 encoding: surrogates, past U+10FFFF, negative. The replacement character.
    for (double c : {double(0xD800), double(0xDFFF), double(0x110000), -1.0, 2147483647.0})
        EXPECT_EQ(Text(Call(F_Chr, {Real(c)})), "\xEF\xBF\xBD") << c;
    EXPECT_EQ(Text(Call(F_Chr, {Real(0x10FFFF)})), "\xF4\x8F\xBF\xBF");
    // Only the low byte of 0x1E9 is kept, giving the lone byte E9 instead of a UTF-8 sequence.
    EXPECT_EQ(Text(Call(F_AnsiChar, {Real(0x1E9)})), "\xE9");
}

TEST_F(StringTest, SetByteAt)
{
    EXPECT_EQ(Text(Call(F_StringSetByteAt, {Str("abc"), Real(2), Real('X')})), "aXc");
    // Writing 0 at position 2 puts a terminator there, which shortens "abc" to "a".
    EXPECT_EQ(Text(Call(F_StringSetByteAt, {Str("abc"), Real(2), Real(0)})), "a");
    // Unlike F_StringByteAt, the write does not clamp: position 4 in three bytes is an error, and
    // so is position 0.
    EXPECT_EQ(ErrorOf(F_StringSetByteAt, {Str("abc"), Real(4), Real(65)}),
              "string_set_byte_at : index beyond end of string");
    EXPECT_EQ(ErrorOf(F_StringSetByteAt, {Str("abc"), Real(0), Real(65)}),
              "string_set_byte_at : index beyond end of string");
}

TEST_F(StringTest, Searching)
{
    struct SCase
    {
        BuiltinHandler f;
        const char* sub;
        const char* s;
        double start; // < -100: no third argument
        double want;
        const char* what;
    };
    // Positions count from 1, so 0 means not found. Matches may overlap: "aa" begins at 1, 2 and 3
    // in "aaaa", which makes 3. An empty search text is found at 1 going forward and at the last
    // character going backward, and it is counted once per character. With start 3, the backward
    // search in "abcb" skips the "b" at 4 and answers 2.
    const SCase cases[] = {
        {F_StringPos, "", "abc", -999, 1, "pos of empty"},
        {F_StringPos, "b", "abcb", -999, 2, "pos"},
        {F_StringPos, "abcd", "abc", -999, 0, "pos longer than s"},
        {F_StringPos, "l", kHello, -999, 3, "pos counts characters"},
        {F_StringPosExt, "b", "abcb", 3, 4, "pos_ext"},
        {F_StringPosExt, "b", "abcb", -1, 0, "pos_ext negative start"},
        {F_StringPosExt, "a", "abcb", 0, 1, "pos_ext start 0"},
        {F_StringLastPos, "b", "abcb", -999, 4, "last_pos"},
        {F_StringLastPos, "", "abcb", -999, 4, "last_pos of empty"},
        {F_StringLastPosExt, "b", "abcb", 3, 2, "last_pos_ext"},
        {F_StringLastPosExt, "c", "abc", 10, 3, "last_pos_ext past the end"},
        {F_StringLastPosExt, "a", "abc", 0, 0, "last_pos_ext start 0"},
        {F_StringCount, "aa", "aaaa", -999, 3, "count overlapping"},
        {F_StringCount, "", kHello, -999, 5, "count of empty"},
    };
    for (const SCase& c : cases) {
        // The marker has to lie far below the real starts, because -1 is itself a start under
        // test.
        RValue r = c.start < -100 ? Call(c.f, {Str(c.sub), Str(c.s)})
                                  : Call(c.f, {Str(c.sub), Str(c.s), Real(c.start)});
        EXPECT_EQ(Num(r), c.want) << c.what;
    }
    EXPECT_EQ(RValue_Kind(Call(F_StringStartsWith, {Str("abc"), Str("")})), uint32_t(VALUE_BOOL));
    EXPECT_EQ(Num(Call(F_StringStartsWith, {Str("abc"), Str("ab")})), 1);
    EXPECT_EQ(Num(Call(F_StringEndsWith, {Str("abc"), Str("bc")})), 1);
    // A suffix longer than the text cannot match, and the comparison must not begin before the
    // text.
    EXPECT_EQ(Num(Call(F_StringEndsWith, {Str("c"), Str("abc")})), 0);
}

TEST_F(StringTest, Editing)
{
    // Copying reads start 0 as 1, whereas F_StringDelete below leaves the text unchanged for start
    // 0.
    EXPECT_EQ(Text(Call(F_StringCopy, {Str("abcdef"), Real(0), Real(2)})), "ab");
    EXPECT_EQ(Text(Call(F_StringCopy, {Str("abc"), Real(5), Real(2)})), "");
    EXPECT_EQ(Text(Call(F_StringCopy, {Str(kHello), Real(2), Real(2)})), "\xC3\xA9l");
    EXPECT_EQ(Text(Call(F_StringDelete, {Str("abc"), Real(0), Real(1)})), "abc");
    EXPECT_EQ(Text(Call(F_StringDelete, {Str(kHello), Real(2), Real(1)})), "hllo");
    EXPECT_EQ(Text(Call(F_StringInsert, {Str("X"), Str("abc"), Real(2)})), "aXbc");
    // A position past the end appends.
    EXPECT_EQ(Text(Call(F_StringInsert, {Str("X"), Str("abc"), Real(9)})), "abcX");
    EXPECT_EQ(Text(Call(F_StringReplace, {Str("abab"), Str("b"), Str("xy")})), "axyab");
    EXPECT_EQ(Text(Call(F_StringReplace, {Str("abab"), Str(""), Str("x")})), "abab");
    // The scan goes left to right and resumes after each match: the first two letters become "b",
    // and the single "a" left over stays.
    EXPECT_EQ(Text(Call(F_StringReplaceAll, {Str("aaa"), Str("aa"), Str("b")})), "ba");
    EXPECT_EQ(Text(Call(F_StringRepeat, {Str("ab"), Real(3)})), "ababab");
    EXPECT_EQ(Text(Call(F_StringRepeat, {Str("ab"), Real(-1)})), "");
    // A bare # becomes a carriage return and line feed; a backslash before it keeps the # and is
    // itself dropped.
    EXPECT_EQ(Text(Call(F_StringHashToNewline, {Str("a#b\\#c")})), "a\r\nb#c");
    // The accented letter is dropped along with the dash, so only ASCII letters and digits pass.
    EXPECT_EQ(Text(Call(F_StringLettersDigits, {Str("a1-\xC3\xA9Z")})), "a1Z");
}

TEST_F(StringTest, ReplaceAllGrowsPastTheFirstBuffer)
{
    // Each of the 300 letters doubles, so the result needs twice the room of the input.
    std::string big(300, 'a');
    std::string want(600, 'b');
    EXPECT_EQ(Text(Call(F_StringReplaceAll, {Str(big.c_str()), Str("a"), Str("bb")})), want);
}

TEST_F(StringTest, CaseMappingLeavesTheProcessLocaleAlone)
{
    // A later setlocale call may overwrite the string this one returns, so the name is copied into
    // a std::string.
    std::string before = std::setlocale(LC_ALL, nullptr);
    // The literal is split because a hex escape takes every hex digit that follows: with "B"
    // joined on, it would be read as part of \x80.
    EXPECT_EQ(Text(Call(F_StringLower, {Str("\xC3\x80"
                                            "B")})),
              "\xC3\xA0"
              "b");
    // The last character is U+10428, which has an upper-case partner in Unicode, so leaving it
    // unchanged is a limit of the mapping that this line fixes.
    EXPECT_EQ(Text(Call(F_StringUpper, {Str("\xC3\xA9t\xC3\xA9 \xF0\x90\x90\xA8")})),
              "\xC3\x89T\xC3\x89 \xF0\x90\x90\xA8")
        << "a code point above U+FFFF passes unchanged";
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST_F(StringTest, Trimming)
{
    // The leading run mixes a space with U+3000, which takes three bytes and must be removed as a
    // whole.
    EXPECT_EQ(Text(Call(F_StringTrim, {Str(" \xE3\x80\x80text\t")})), "text");
    EXPECT_EQ(Text(Call(F_StringTrimStart, {Str("  a ")})), "a ");
    EXPECT_EQ(Text(Call(F_StringTrimEnd, {Str("  a ")})), "  a");
    // An array as second argument replaces the white space set. Only the front is trimmed, so the
    // closing "x" stays.
    EXPECT_EQ(Text(Call(F_StringTrimStart, {Str("xxabx"), Arr({Str("x")})})), "abx");
    // The entries are tried again after each removal, as "-" and "=" alternate. The empty entry
    // must not count as a match, since removing nothing would never end.
    EXPECT_EQ(Text(Call(F_StringTrim, {Str("-=a=-"), Arr({Str("="), Str("-"), Str("")})})), "a");
    EXPECT_EQ(Text(Call(F_StringTrim, {Str("   ")})), "");
    EXPECT_EQ(ErrorOf(F_StringTrim, {}), "string_trim :: function expects either 1 or 2 arguments");
    EXPECT_EQ(ErrorOf(F_StringTrimEnd, {Str("a"), Arr({Real(1)})}),
              "string_trim_end :: argument1 should be an array of strings");
}

TEST_F(StringTest, Splitting)
{
    using V = std::vector<std::string>;
    // Two adjacent separators enclose an empty item, and a closing separator leaves one at the
    // end; passing true as third argument drops both.
    EXPECT_EQ(Items(Call(F_StringSplit, {Str("a,,b,"), Str(",")})), (V{"a", "", "b", ""}));
    EXPECT_EQ(Items(Call(F_StringSplit, {Str("a,,b,"), Str(","), RValue_MakeBool(true)})), (V{"a", "b"}));
    // The fourth argument limits the splits, not the items: one split gives two items, and the
    // rest keeps its comma. With 0 the text stays whole.
    EXPECT_EQ(Items(Call(F_StringSplit, {Str("a,b,c"), Str(","), RValue_MakeBool(false), Real(1)})),
              (V{"a", "b,c"}));
    EXPECT_EQ(Items(Call(F_StringSplit, {Str("a,b"), Str("")})), (V{"a,b"}));
    EXPECT_EQ(Items(Call(F_StringSplit, {Str("a,b"), Str(","), RValue_MakeBool(false), Real(0)})),
              (V{"a,b"}));
    // Each entry of the array separates on its own, and the empty one is passed over.
    EXPECT_EQ(Items(Call(F_StringSplitExt, {Str("a;b c"), Arr({Str(""), Str(";"), Str(" ")})})),
              (V{"a", "b", "c"}));
    EXPECT_EQ(ErrorOf(F_StringSplitExt, {Str("a"), Str(",")}),
              "string_split_ext :: argument 1 is not an array");
}

TEST_F(StringTest, JoiningAndConcatenation)
{
    EXPECT_EQ(Text(Call(F_StringJoin, {Str(", "), Real(1), Str("x")})), "1, x");
    EXPECT_EQ(Text(Call(F_StringJoin, {Str(",")})), "");
    RValue a = Arr({Str("a"), Str("b"), Str("c"), Str("d")});
    EXPECT_EQ(Text(Call(F_StringJoinExt, {Str("-"), a})), "a-b-c-d");
    // A negative offset counts from the end: 4 - 2 is index 2, so the result starts at "c".
    EXPECT_EQ(Text(Call(F_StringJoinExt, {Str("-"), a, Real(-2)})), "c-d");
    // A negative length walks backwards from the offset: index 2 is "c", then index 1 is "b".
    EXPECT_EQ(Text(Call(F_StringJoinExt, {Str("-"), a, Real(2), Real(-2)})), "c-b");
    // The walk covers indexes 4 and 3. Index 4 does not exist, so only "d" is added.
    EXPECT_EQ(Text(Call(F_StringConcatExt, {a, Real(4), Real(-2)})), "d")
        << "walking back from one past the end";
    // Whole numbers are written without decimals and others with two, so 2 gives "2" and 0.5 gives
    // "0.50".
    EXPECT_EQ(Text(Call(F_StringConcat, {Str("a"), Real(2), Real(0.5)})), "a20.50");
    EXPECT_EQ(ErrorOf(F_StringConcat, {}), "string_contact :: needs at least 1 argument to operate on");
    // Joining and concatenating report under the same name; the argument number tells them apart,
    // as the array comes second in one and first in the other.
    EXPECT_EQ(ErrorOf(F_StringJoinExt, {Str("-"), Real(1)}),
              "string_build_ext :: argument 1 is not an array");
    EXPECT_EQ(ErrorOf(F_StringConcatExt, {Real(1)}), "string_build_ext :: argument 0 is not an array");
}

TEST_F(StringTest, PlaceholderFormatting)
{
    // Index 0 is the first value after the format text. A placeholder without a matching value is
    // copied as it stands.
    EXPECT_EQ(Text(Call(F_String, {Str("{1}{0}{2}"), Str("a"), Str("b")})), "ba{2}");
    EXPECT_EQ(Text(Call(F_String, {Str("{0}")})), "{0}");
    // A leading zero, a space or a letter inside the braces makes the text no placeholder, so it
    // is copied unchanged.
    EXPECT_EQ(Text(Call(F_String, {Str("{01}{0}{ {x}"), Real(7), Real(8)})), "{01}7{ {x}");
    EXPECT_EQ(Text(Call(F_String, {Real(2.5)})), "2.50");
    EXPECT_EQ(Text(Call(F_StringExt, {Str("{0}+{1}"), Arr({Real(1), Str("b")})})), "1+b");
    EXPECT_EQ(ErrorOf(F_StringExt, {Real(1), Arr({})}), "string_ext :: argument 0 is not a string");
    EXPECT_EQ(ErrorOf(F_StringExt, {Str("x"), Real(1)}), "string_ext :: argument 1 is not an array");
}

TEST_F(StringTest, NumberFormatting)
{
    // The width covers only the part before the decimal point: four spaces and "3" make 5, and
    // ".14" comes on top.
    EXPECT_EQ(Text(Call(F_StringFormat, {Real(3.14159), Real(5), Real(2)})), "    3.14");
    EXPECT_EQ(Text(Call(F_StringFormat, {Real(2), Real(0), Real(0)})), "2");
    EXPECT_EQ(Text(Call(F_StringFormat, {Str("as is"), Real(9), Real(9)})), "as is");
    // Longer than 255 bytes: the whole number, nothing cut or overrun.
    std::string big = Text(Call(F_StringFormat, {Real(1e300), Real(0), Real(0)}));
    // Written out, 1e300 has 301 digits before the decimal point.
    EXPECT_EQ(big.size(), 301u);
    EXPECT_EQ(big.substr(0, 4), "1000");
    EXPECT_EQ(Text(Call(F_StringFormat, {Real(1), Real(300), Real(0)})).size(), 300u);
    // Together the two sizes come to 4000000000, more than a signed 32-bit integer holds, so the
    // call has to raise an error.
    EXPECT_NE(ErrorOf(F_StringFormat, {Real(1), Real(2000000000), Real(2000000000)}), "");
}

TEST_F(StringTest, ForeachVisitsTheRangeInOrder)
{
    // The table is emptied so that "record" gets id 0, the number the calls below pass as
    // callback.
    Function_FreeTable();
    Function_Add("record", F_Record, 2);
    using V = std::vector<std::string>;
    g_visits.clear();
    Call(F_StringForeach, {Str(kHello), Real(0)});
    EXPECT_EQ(g_visits, (V{"h@1", "\xC3\xA9@2", "l@3", "l@4", "o@5"}));
    g_visits.clear();
    // Offset -1 is the last character, and length -2 makes two visits going backwards. The
    // reported positions still count from the front.
    Call(F_StringForeach, {Str("abcd"), Real(0), Real(-1), Real(-2)});
    EXPECT_EQ(g_visits, (V{"d@4", "c@3"}));
    g_visits.clear();
    // A length of 10 from position 3 is cut at the end of the text, leaving two visits.
    Call(F_StringForeach, {Str("abcd"), Real(0), Real(3), Real(10)});
    EXPECT_EQ(g_visits, (V{"c@3", "d@4"}));
    Function_FreeTable();
}
