// Argument readers and single-value conversions: accepted kinds and their conversions, the
// exact wrong-type messages, the defaults when errors are suppressed, the string parsers and
// the scratch arena.
#include "vm/argument_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/memory_manager.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"
#include "raised_message.h"

namespace {

// Fills the rows of the function table. Its address also serves as proof, in the callable test,
// that a looked-up method wraps the right built-in.
void F_Nop(RValue&, CInstance*, CInstance*, int, RValue*) {}

// The caller owns the returned string value and has to release it with RValue_Free.
RValue Str(const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    return v;
}

class ReaderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Function_FreeTable();
        // Makes the indices 0 to 5 valid, so 3 can be looked up as a built-in while 6 cannot. Row
        // 0 has its own name because g_CurrentBuiltin points to it and the error messages start
        // with that name.
        for (int i = 0; i < 6; ++i)
            Function_Add(i == 0 ? "draw_thing" : "nop", F_Nop, -1);
        g_CurrentBuiltin = Function_GetRow(0);
    }
    void TearDown() override
    {
        // Cleared before the table is freed, as it points to one of its rows. The two error flags
        // are globals as well, and the test of suppressed errors leaves both set, which would
        // change the outcome of the tests after it.
        g_CurrentBuiltin = nullptr;
        g_ErrorsSuppressed = false;
        g_ErrorRaised = false;
        Function_FreeTable();
    }
};

} // namespace

TEST_F(ReaderTest, Int32TruncatesThroughSixtyFourBits)
{
    struct SCase
    {
        RValue in;
        int32_t want;
    };
    // The real is cut to a 64-bit integer whose low 32 bits are kept. 2147483648.0 is 2^31 and
    // reads as INT32_MIN, 4294967296.5 becomes 2^32 with 32 zero bits below, and 0x100000005
    // leaves 5.
    const SCase cases[] = {
        {RValue_MakeReal(2147483648.0), INT32_MIN}, {RValue_MakeReal(4294967296.5), 0},
        {RValue_MakeReal(-1.9), -1},                {RValue_MakeReal(1e300), 0},
        {RValue_MakeBool(true), 1},                 {RValue_MakeInt64(0x100000005), 5},
        {RValue_MakeInt32(-7), -7},
    };
    for (const SCase& c : cases) {
        RValue v = c.in;
        EXPECT_EQ(KVGetInt32(&v, 0), c.want) << "real " << c.in.real;
    }
}

TEST_F(ReaderTest, Uint32AndInt64Conversions)
{
    // A negative real wraps rather than being clamped to 0: -1.0 has 32 one bits at its low end,
    // which read as 4294967295.
    RValue v[] = {RValue_MakeReal(-1.0), RValue_MakeReal(4294967295.0), RValue_MakeInt32(-2)};
    EXPECT_EQ(KVGetUint32(v, 0), 4294967295u);
    EXPECT_EQ(KVGetUint32(v, 1), 4294967295u);
    EXPECT_EQ(KVGetInt64(v, 2), -2);
    RValue hex = Str("0x123456789ABC");  // stays an exact 64-bit integer
    EXPECT_EQ(KVGetInt64(&hex, 0), 0x123456789ABCll);
    RValue_Free(&hex);
}

TEST_F(ReaderTest, DigitStringsGoThroughTheNumberConversion)
{
    RValue v[] = {Str("42"), Str("7.5"), Str("12abc"), Str("-5"), Str(" 5"), Str("abc")};
    EXPECT_EQ(KVGetInt32(v, 0), 42);
    EXPECT_EQ(KVGetReal(v, 1), 7.5);
    EXPECT_TRUE(std::isnan(KVGetReal(v, 2)));  // starts with a digit, converts to NaN
    EXPECT_EQ(KVGetFloat(v, 3), -5.0f);
    // The first character decides here: a minus sign, a blank and a letter are not digits, so
    // these three readers raise. KVGetFloat follows another rule and has just accepted "-5" above.
    for (int i : {3, 4, 5}) {
        EXPECT_NE(ErrorOf([&] { KVGetReal(v, i); }), "") << i;
        EXPECT_NE(ErrorOf([&] { KVGetInt32(v, i); }), "") << i;
        EXPECT_NE(ErrorOf([&] { KVGetInt64(v, i); }), "") << i;
    }
    for (RValue& s : v)
        RValue_Free(&s);
}

TEST_F(ReaderTest, WrongKindMessagesCountArgumentsFromOne)
{
    RValue v[] = {RValue_MakeReal(1), RValue_MakeUndefined(), Str("true"), RValue_MakeBool(true)};
    struct SCase
    {
        // Filled in while the table is built, so the errors have been raised before the loop
        // starts and the loop merely compares texts.
        std::string got;
        const char* want;
    };
    // The readers take an index from zero. The number, string and pointer messages add one to it,
    // so v[1] is called argument 2, whereas the array and callable messages print the index as it
    // is. The texts are matched in full, down to the reader's tag in brackets.
    const SCase cases[] = {
        {ErrorOf([&] { KVGetInt32(v, 1); }), "draw_thing argument 2 incorrect type (undefined) expecting a Number (KVGI32)"},
        {ErrorOf([&] { KVGetReal(v, 1); }), "draw_thing argument 2 incorrect type (undefined) expecting a Number (KVGR)"},
        {ErrorOf([&] { KVGetFloat(v, 1); }), "draw_thing argument 2 incorrect type (undefined) expecting a Number (KVGF)"},
        {ErrorOf([&] { KVGetUint32(v, 1); }), "draw_thing argument 2 incorrect type (undefined) expecting a Number (KVGU32)"},
        {ErrorOf([&] { KVGetInt64(v, 1); }), "draw_thing argument 2 incorrect type (undefined) expecting a Number"},
        {ErrorOf([&] { KVGetBool(v, 2); }), "draw_thing argument 3 incorrect type (string) expecting a Boolean (KVGB)"},
        {ErrorOf([&] { KVGetString(v, 1); }), "draw_thing argument 2 incorrect type (undefined) expecting a String (KVGS)"},
        {ErrorOf([&] { KVGetPtrOrInt(v, 3); }), "draw_thing argument 4 incorrect type (bool) expecting a Number or Pointer"},
        {ErrorOf([&] { KVGetPtr(v, 0); }), "draw_thing argument 1 incorrect type (number) expecting a Pointer"},
        {ErrorOf([&] { KVGetArray(v, 0, false); }), "draw_thing :: argument 0 is not an array"},
        {ErrorOf([&] { KVGetCallable(v, 2, nullptr, nullptr); }), "draw_thing :: argument 2 is neither a method or a function"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.got, c.want);
    RValue_Free(&v[2]);
}

TEST_F(ReaderTest, SuppressedErrorsGiveTheDefaults)
{
    // From here on a wrong kind is noted in g_ErrorRaised and the reader returns its default,
    // which is -1 for KVGetPtrOrInt and 0, empty text or null for the other readers used here.
    g_ErrorsSuppressed = true;
    RValue v[] = {RValue_MakeBool(true), RValue_MakeUndefined()};
    EXPECT_EQ(KVGetPtrOrInt(v, 0), -1);
    EXPECT_EQ(KVGetInt32(v, 1), 0);
    EXPECT_STREQ(KVGetString(v, 1), "");
    EXPECT_EQ(KVGetPtr(v, 1), nullptr);
    EXPECT_TRUE(g_ErrorRaised);
}

TEST_F(ReaderTest, BoolRefusesEveryString)
{
    // A number is true when it is above one half, so 0.5 reads as false and 0.6 as true. Undefined
    // reads as false without an error, but a string raises even when it says "1".
    RValue v[] = {Str("true"), Str("1"), RValue_MakeReal(0.5), RValue_MakeReal(0.6), RValue_MakeBool(true),
                  RValue_MakeInt32(1), RValue_MakeUndefined()};
    EXPECT_NE(ErrorOf([&] { KVGetBool(v, 0); }), "");
    EXPECT_NE(ErrorOf([&] { KVGetBool(v, 1); }), "");
    EXPECT_FALSE(KVGetBool(v, 2));
    EXPECT_TRUE(KVGetBool(v, 3));
    EXPECT_TRUE(KVGetBool(v, 4));
    EXPECT_TRUE(KVGetBool(v, 5));
    EXPECT_FALSE(KVGetBool(v, 6));
    RValue_Free(&v[0]);
    RValue_Free(&v[1]);
}

TEST_F(ReaderTest, StringPrintsOtherKindsIntoTheScratchArena)
{
    RValue v[] = {RValue_MakeBool(true), RValue_MakeReal(2.5), RValue_MakeReal(3), Str("text"),
                  RValue_MakeArray(new RefDynamicArrayOfRValue())};
    // These texts are made on request and live in the scratch arena, so the pointers hold until
    // TempMemory_Reset. The format is the printer's, with 2.5 as 2.50 and a whole 3 without
    // decimals.
    EXPECT_STREQ(KVGetString(v, 0), "1");
    EXPECT_STREQ(KVGetString(v, 1), "2.50");
    EXPECT_STREQ(KVGetString(v, 2), "3");
    EXPECT_EQ(KVGetString(v, 3), v[3].str->Text());  // the string's own text, not a copy
    EXPECT_EQ(ErrorOf([&] { KVGetString(v, 4); }),
              "draw_thing argument 5 incorrect type (array) expecting a String (KVGS)");
    TempMemory_Reset();
    RValue_Free(&v[3]);
    // Taken out before the value is freed, because Collect below still needs the array.
    RefDynamicArrayOfRValue* array = v[4].arr;
    RValue_Free(&v[4]);
    array->Collect();
}

TEST_F(ReaderTest, ArrayAndCallableReaders)
{
    auto* array = new RefDynamicArrayOfRValue();
    // The flag matters just to callers that pass true as the last argument. The first read passes
    // false and gets the array back.
    array->m_arrayFlags |= ARRAYF_IMMUTABLE;
    // The three numbers are function indices for KVGetCallable: 3 and 6 are looked up among the
    // built-ins, 100000 among the scripts.
    RValue v[] = {RValue_MakeArray(array), RValue_MakeReal(3), RValue_MakeReal(6), RValue_MakeReal(100000)};
    EXPECT_EQ(KVGetArray(v, 0, false), array);
    EXPECT_EQ(ErrorOf([&] { KVGetArray(v, 0, true); }), "draw_thing :: argument 0 cannot be an immutable array");

    RValue* method = KVGetCallable(v, 1, nullptr, nullptr);  // built-in 3
    ASSERT_NE(method, nullptr);
    ASSERT_EQ(RValue_Kind(*method), VALUE_OBJECT);
    EXPECT_EQ(static_cast<CScriptRef*>(method->obj)->m_builtin, F_Nop);
    EXPECT_EQ(KVGetCallable(method, 0, nullptr, nullptr), method);  // a method comes back as it is
    EXPECT_NE(ErrorOf([&] { KVGetCallable(v, 2, nullptr, nullptr); }), "");  // only 6 built-ins
    EXPECT_NE(ErrorOf([&] { KVGetCallable(v, 3, nullptr, nullptr); }), "");  // no scripts
    // Reads through method before TempMemory_Reset, so the pointer is not used once the scratch
    // memory has been given back.
    method->obj->Collect();
    TempMemory_Reset();
    RValue_Free(&v[0]);
    array->Collect();
}

TEST_F(ReaderTest, SingleValueConversions)
{
    RValue undefined = RValue_MakeUndefined();
    RValue unset = RValue_MakeUnset();
    RValue word = Str("abc");
    RValue partial = Str("12abc");
    // These conversions get one value and no argument index, so their messages name the wanted
    // type instead of a built-in and a position.
    EXPECT_EQ(ErrorOf([&] { RValue_ToReal(&undefined); }), "REAL argument incorrect type undefined");
    EXPECT_EQ(ErrorOf([&] { RValue_ToReal(&unset); }), "REAL argument is unset");
    EXPECT_EQ(ErrorOf([&] { RValue_ToReal(&word); }), "unable to convert string \"abc\" to number");
    // The number at the start is enough here, while KVGetReal turns the same text into NaN.
    EXPECT_EQ(RValue_ToReal(&partial), 12.0);
    EXPECT_EQ(ErrorOf([&] { RValue_ToInt32(&undefined); }), "I32 argument is undefined");
    EXPECT_EQ(ErrorOf([&] { RValue_ToInt32(&word); }), "unable to convert string \"abc\" to integer");
    EXPECT_EQ(ErrorOf([&] { RValue_ToInt64(&undefined); }), "I64 argument is undefined");
    EXPECT_EQ(ErrorOf([&] { RValue_ToPtr(&undefined); }), "PTR argument is undefined");
    EXPECT_EQ(ErrorOf([&] { RValue_ToBool(&word); }), "unable to convert string \"abc\" to bool");
    EXPECT_EQ(ErrorOf([&] { RValue_Hash(&unset); }), "HASH argument is unset");

    RValue big = RValue_MakeReal(3e9);
    // A real outside the int32 range gives INT32_MIN, whatever its low bits are. The 64-bit route
    // of KVGetInt32 would make 3e9 wrap to 3000000000 - 4294967296 = -1294967296.
    EXPECT_EQ(RValue_ToInt32(&big), INT32_MIN);  // out of range
    EXPECT_EQ(RValue_ToInt64(&big), 3000000000ll);
    RValue hex = Str("ff");
    // A string is read as hexadecimal even without a 0x prefix, so "ff" is 15 * 16 + 15.
    EXPECT_EQ(RValue_ToPtr(&hex), 255);
    EXPECT_EQ(RValue_Hash(&undefined), 1u);
    RValue yes = Str("TRUE");
    EXPECT_TRUE(RValue_ToBool(&yes));
    for (RValue* s : {&word, &partial, &hex, &yes})
        RValue_Free(s);
}

TEST_F(ReaderTest, StringParsers)
{
    double d = 0;
    int32_t i = 0;
    bool b = false;
    // Leading blanks are skipped and the parser stops at the first character that does not fit,
    // here the x. Text with no number at its start, such as "x" alone, is refused.
    EXPECT_TRUE(String_TryParseReal("  1.5e2x", &d));
    EXPECT_EQ(d, 150.0);
    EXPECT_FALSE(String_TryParseReal("x", &d));
    // Too many digits still count as success, with the result held at the largest int32.
    EXPECT_TRUE(String_TryParseInt32("99999999999", &i));
    EXPECT_EQ(i, INT32_MAX);
    struct SBool
    {
        const char* in;
        bool ok;
        bool want;
    };
    // Digits are compared with one half, and the words true and false match in upper or lower
    // case. Other words are refused.
    const SBool bools[] = {{"0.6", true, true}, {"0.5", true, false}, {"True", true, true},
                           {"fAlse", true, false}, {"yes", false, false}};
    for (const SBool& c : bools) {
        // Starts from the opposite of the wanted result, so a parser that reports success without
        // writing to b fails the check below.
        b = !c.want;
        EXPECT_EQ(String_TryParseBool(c.in, &b), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(b, c.want) << c.in;
        }
    }
}

TEST_F(ReaderTest, NumberTextConversion)
{
    struct SCase
    {
        const char* in;
        double want;  // NaN: expect NaN
    };
    // Unlike String_TryParseReal, the whole text must be a number: "12abc" and "0xg" give NaN.
    // Blanks around it do not matter, and empty or blank text counts as 0.
    const SCase cases[] = {{"", 0},          {"  \t", 0},     {" 12 ", 12},       {"0x1F", 31}, {"0xg", NAN},
                           {"Infinity", HUGE_VAL}, {"-Infinity", -HUGE_VAL}, {"1.5e1", 15}, {"12abc", NAN},
                           {".5", 0.5}};
    for (const SCase& c : cases) {
        RValue in = Str(c.in);
        RValue out = RValue_MakeUndefined();
        // The return value is 0 even for text that is no number, because NaN is then the result
        // and not a failure.
        ASSERT_EQ(Number_FromString(&out, &in, false), 0) << c.in;
        ASSERT_EQ(RValue_Kind(out), VALUE_REAL) << c.in;
        // NaN does not compare equal to itself, so it needs a check of its own.
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(out.real)) << c.in;
        else
            EXPECT_EQ(out.real, c.want) << c.in;
        RValue_Free(&in);
    }
    // Nine hex digits are 36 bits, too wide for 32, and the result is an exact int64 value. The
    // short "0x1F" above gives a real.
    RValue in = Str("0xFFFFFFFFF");
    RValue out = RValue_MakeUndefined();
    Number_FromString(&out, &in, false);
    EXPECT_EQ(RValue_Kind(out), VALUE_INT64);
    EXPECT_EQ(out.v64, 0xFFFFFFFFFll);
    RValue_Free(&in);
}

TEST_F(ReaderTest, ScratchArenaGrowsToTheRequestAndKeepsThatSizeAfterReset)
{
    TempMemory_Reset();
    void* first = TempMemory_Alloc(100000);  // larger than every block so far
    // Writes the whole range, so a block smaller than requested would be overrun here and not go
    // unnoticed.
    std::memset(first, 0xAB, 100000);
    void* second = TempMemory_Alloc(16);
    // 100000 is a multiple of 8, so no padding comes between the two and the second starts right
    // where the first ends.
    EXPECT_EQ(static_cast<char*>(second), static_cast<char*>(first) + 100000);
    TempMemory_Reset();
    // Counted after the reset, when the arena already has its larger base block. A second request
    // of the same size must then leave the count unchanged.
    uint32_t blocks = MemoryManager::GetStats().blockCount;
    void* again = TempMemory_Alloc(100000);  // fits the grown base block now
    std::memset(again, 0xCD, 100000);
    EXPECT_EQ(MemoryManager::GetStats().blockCount, blocks);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(TempMemory_Alloc(3)) % 8, 0u);
    TempMemory_Reset();
}
