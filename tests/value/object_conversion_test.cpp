// The object runtime's conversions and comparisons: text to number (hexadecimal, infinities,
// blanks, trailing text), ToInt32's wrap, ToString's shortest digits, the three comparisons,
// type names and the struct text.
#include "value/object_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "builtin_fixture.h"
#include "value/object.h"
#include "value/object_calls.h"
#include "value/ref_string.h"
#include "vm/vm_services.h"

namespace {

// The caller owns the string reference in the returned value and gives it back with RValue_Free.
RValue Text(const char* t)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, t);
    return v;
}

// Null is an undefined value with its kind overwritten. It carries no string or object, so nothing
// has to be freed.
RValue Null()
{
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_NULL;
    return v;
}

// Taking a const reference lets the tests pass temporaries directly. A return of 0 from
// F_JS_ToString means success, and a missing string is read as "" so that a failed conversion
// shows up as a text mismatch, not a crash.
std::string ToText(const RValue& v)
{
    RValue out = RValue_MakeUndefined();
    EXPECT_EQ(F_JS_ToString(&out, &v), 0);
    // The text belongs to `out`, so it is copied before RValue_Free releases it.
    std::string s = out.str && out.str->m_text ? out.str->m_text : "";
    RValue_Free(&out);
    return s;
}

} // namespace

TEST(ObjectConversion, TextToNumber)
{
    struct SCase
    {
        const char* text;
        double want; // NAN: not a number
    };
    // Surrounding blanks are dropped before parsing, so " 0x1F " gives 1 * 16 + 15 = 31. Text that
    // is blank throughout counts as 0, but a prefix without digits ("0x") or characters left over
    // after a number ("12abc", "Infinityx") make the whole text NaN.
    const SCase cases[] = {
        {" 0x1F ", 31},
        {"0x", NAN},
        {"0xG", NAN},
        {"0x1G", NAN},
        {"0x7FFFFFFF", 2147483647.0},
        {"Infinity", INFINITY},
        {"+Infinity", INFINITY},
        {"-Infinity", -INFINITY},
        {"Infinityx", NAN},
        {"12abc", NAN},
        {"   ", 0},
        {"", 0},
        {"1e3", 1000},
        {"\t-2.5\n", -2.5},
        {"abc", NAN},
    };
    for (const SCase& c : cases) {
        RValue in = Text(c.text);
        RValue out = RValue_MakeUndefined();
        EXPECT_EQ(F_JS_ToNumber(&out, &in, false), 0) << c.text;
        // Later checks read the `real` member, which holds the answer only for this kind, so a
        // different kind ends the test here.
        ASSERT_EQ(RValue_Kind(out), VALUE_REAL) << c.text;
        // NaN compares unequal to itself, so EXPECT_EQ could not confirm it.
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(out.real)) << c.text;
        else
            EXPECT_EQ(out.real, c.want) << c.text;
        RValue_Free(&in);
    }
    // 0x7FFFFFFF in the table still arrives as a real. 0xFFFFFFFF is beyond the signed 32-bit
    // range and arrives as an INT64, so its value is read from `v64`.
    RValue big = Text("0xFFFFFFFF");
    RValue out = RValue_MakeUndefined();
    F_JS_ToNumber(&out, &big, false);
    ASSERT_EQ(RValue_Kind(out), VALUE_INT64);
    EXPECT_EQ(out.v64, 4294967295);
    RValue_Free(&big);

    // Undefined converts to 0 just as null does. ECMAScript's Number(undefined) would be NaN, so
    // scripts see a difference here.
    RValue undefined = RValue_MakeUndefined(), null = Null();
    F_JS_ToNumber(&out, &undefined, false);
    EXPECT_EQ(out.real, 0.0);
    F_JS_ToNumber(&out, &null, false);
    EXPECT_EQ(out.real, 0.0);
}

TEST(ObjectConversion, ToInt32WrapsAndToStringIsShortest)
{
    struct SCase
    {
        double in, want;
    };
    // Fractions are cut toward zero, so -1.5 gives -1. Values above 2^31 wrap by 2^32: 2147483649
    // - 4294967296 = -2147483647, while 2^31 itself is expected back unchanged. 1e300 is a
    // multiple of 2^32, so nothing remains of it.
    const SCase cases[] = {
        {2147483648.0, 2147483648.0}, {2147483649.0, -2147483647.0}, {-1.5, -1}, {NAN, 0}, {1e300, 0},
        {4294967296.0 + 5, 5}};
    for (const SCase& c : cases) {
        RValue in = RValue_MakeReal(c.in), out = RValue_MakeUndefined();
        F_JS_ToInt32(&out, &in);
        EXPECT_EQ(out.real, c.want) << c.in;
    }
    // The unsigned form wraps upward: -1 + 4294967296 = 4294967295.
    RValue in = RValue_MakeReal(-1), out = RValue_MakeUndefined();
    F_JS_ToUint32(&out, &in);
    EXPECT_EQ(out.real, 4294967295.0);

    // 0.1 has no exact binary form, so the text must be the shortest one that identifies the
    // double, not its long expansion. Negative zero loses its sign.
    EXPECT_EQ(ToText(RValue_MakeReal(0.1)), "0.1");
    EXPECT_EQ(ToText(RValue_MakeReal(-0.0)), "0");
    EXPECT_EQ(ToText(RValue_MakeReal(NAN)), "NaN");
    EXPECT_EQ(ToText(RValue_MakeReal(-INFINITY)), "-Infinity");
    EXPECT_EQ(ToText(RValue_MakeBool(true)), "true");
    EXPECT_EQ(ToText(Null()), "null");
    EXPECT_EQ(ToText(RValue_MakeUndefined()), "undefined");
}

TEST(ObjectConversion, Comparisons)
{
    RValue a = Text("ab"), abc = Text("abc"), b = Text("b"), one = Text("1");
    RValue r = RValue_MakeUndefined();
    // The answer comes back through `r` in one of three forms: 1 for less, 0 for not less, and
    // undefined when a NaN makes the operands unordered. Callers must check the kind before they
    // read `real`.
    JS_RelationalCompare(&r, &b, &a, true);
    EXPECT_EQ(r.real, 0.0); // "b" is not less than "ab"
    // "ab" is a prefix of "abc", and the shorter text sorts first.
    JS_RelationalCompare(&r, &a, &abc, true);
    EXPECT_EQ(r.real, 1.0);
    RValue nan = RValue_MakeReal(NAN), two = RValue_MakeReal(2);
    JS_RelationalCompare(&r, &nan, &two, true);
    EXPECT_EQ(RValue_Kind(r), VALUE_UNDEFINED);

    struct SCase
    {
        const char* name;
        RValue x, y;
        bool loose, strict;
    };
    // Neither column can be derived from the other: the "1" row is equal only loosely, and the
    // int32 row only strictly. A boolean and a number with the same value count as strictly equal
    // here.
    const SCase cases[] = {
        {"null == undefined", Null(), RValue_MakeUndefined(), true, false},
        {"null == 0", Null(), RValue_MakeReal(0), false, false},
        {"\"1\" == 1", one, RValue_MakeReal(1), true, false},
        {"true == 1", RValue_MakeBool(true), RValue_MakeReal(1), true, true},
        {"NaN == NaN", nan, nan, false, false},
        {"+0 == -0", RValue_MakeReal(0.0), RValue_MakeReal(-0.0), true, true},
        {"int32 3 === 3", RValue_MakeInt32(3), RValue_MakeReal(3), false, true},
    };
    for (const SCase& c : cases) {
        // Loose equality writes its answer into `r` as a number, while strict equality returns a
        // bool directly.
        JS_AbstractEquality(&r, &c.x, &c.y);
        EXPECT_EQ(r.real != 0.0, c.loose) << c.name;
        EXPECT_EQ(JS_StrictEquality(&c.x, &c.y), c.strict) << c.name;
    }
    for (RValue* v : {&a, &abc, &b, &one})
        RValue_Free(v);
}

TEST(ObjectConversion, TypeNamesAndTruth)
{
    RValue method = RValue_MakeUndefined();
    ScriptRef_Create(&method);
    RValue strct = RValue_MakeUndefined();
    JS_NewObject(&strct);
    EXPECT_STREQ(JS_TypeOf(&method), "function");
    EXPECT_STREQ(JS_TypeOf(&strct), "object");
    // Null reports "object", as JavaScript's typeof does, so the type name alone cannot tell null
    // from a struct.
    RValue null = Null();
    EXPECT_STREQ(JS_TypeOf(&null), "object");
    RValue unset = RValue_MakeUnset();
    EXPECT_STREQ(JS_TypeOf(&unset), "undefined");
    RValue i64 = RValue_MakeInt64(1);
    EXPECT_STREQ(JS_TypeOf(&i64), "number");

    RValue empty = Text(""), nan = RValue_MakeReal(NAN);
    EXPECT_FALSE(JS_ToBoolean(&empty));
    EXPECT_FALSE(JS_ToBoolean(&nan));
    EXPECT_TRUE(JS_ToBoolean(&strct));
    EXPECT_TRUE(JS_IsCallable(&method));
    EXPECT_FALSE(JS_IsCallable(&strct));
    RValue_Free(&empty);
}

TEST(ObjectConversion, StructTextThroughItsToString)
{
    RValue s = RValue_MakeUndefined();
    JS_NewObject(&s);
    s.obj->AddReal("count", 3, RVF_DEFAULT);
    s.obj->AddString("name", "pip", RVF_DEFAULT);
    // The struct now contains itself. Without a check for structs already being printed, the
    // conversion would recurse without end, so the inner occurrence is replaced by a warning text.
    s.obj->AddRValue("self_ref", &s, RVF_DEFAULT);
    std::string text = ToText(s);
    EXPECT_EQ(text.substr(0, 2), "{ ");
    // Each property is searched for separately, so the test does not depend on the order in which
    // the map lists them.
    EXPECT_NE(text.find("count : 3"), std::string::npos) << text;
    EXPECT_NE(text.find("name : pip"), std::string::npos) << text;
    EXPECT_NE(text.find("self_ref : \"Warning: recursive struct found\""), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), " }");

    // Objects convert to numbers through valueOf/toString: the text here is no number.
    RValue n = RValue_MakeUndefined();
    F_JS_ToNumber(&n, &s, false);
    EXPECT_TRUE(std::isnan(n.real));
}
