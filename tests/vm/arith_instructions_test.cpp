// The operator instructions run directly on a small operand stack: typed pairs and their
// result slots, the divide-by-zero and operand errors, the integer edge that used to trap,
// comparisons with the epsilon, conversions, and the object-runtime modes.
#include "vm/arith_instructions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "value/math_builtins.h"
#include "value/object.h"
#include "value/object_calls.h"
#include "value/ref_string.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/vm_error.h"

namespace {

// One operand as the word names it: a typed slot or a 16-byte value.
struct SArg
{
    // Decides the slot that Push writes and also goes into the instruction word, so the handler
    // reads the operand by the same type it was stored with.
    uint32_t type;
    double real = 0;
    int64_t integer = 0;
    const char* text = nullptr;
    uint32_t valueKind = VALUE_REAL; // VMT_Variable: the value's kind
    KVObjectBase* obj = nullptr;     // VALUE_OBJECT
};

// The builders from here on make typed slots, and those starting with V make 16-byte values.
// R(7.9) is an 8-byte real, while VR(7.9) is an RValue holding the same number, and the handlers
// treat the two by different rules.
SArg R(double d)
{
    return {VMT_Real, d};
}
SArg I(int32_t i)
{
    return {VMT_Int32, 0, i};
}
SArg L(int64_t i)
{
    return {VMT_Int64, 0, i};
}
// Takes an int because a typed bool occupies the same 4-byte slot as an int32. VB below differs:
// it keeps its truth as a real, 1.0 or 0.0.
SArg B(int32_t b)
{
    return {VMT_Bool, 0, b};
}
// Keeps just the C text. The counted string is created on Push, so one entry can be pushed
// repeatedly, with a fresh string for each run to consume.
SArg S(const char* t)
{
    return {VMT_String, 0, 0, t};
}
SArg VR(double d)
{
    return {VMT_Variable, d, 0, nullptr, VALUE_REAL};
}
SArg VB(bool b)
{
    return {VMT_Variable, b ? 1.0 : 0.0, 0, nullptr, VALUE_BOOL};
}
SArg VS(const char* t)
{
    return {VMT_Variable, 0, 0, t, VALUE_STRING};
}
SArg VU()
{
    return {VMT_Variable, 0, 0, nullptr, VALUE_UNDEFINED};
}
SArg VO(KVObjectBase* obj)
{
    return {VMT_Variable, 0, 0, nullptr, VALUE_OBJECT, obj};
}
SArg VUnset()
{
    return {VMT_Variable, 0, 0, nullptr, VALUE_UNSET};
}
// An instance reference: the id in the low 32 bits under the instance tag.
SArg VRef(int32_t id)
{
    // The cast to uint32_t keeps a negative id from spreading its sign bits over the tag. For id
    // 100003, or 0x186A3, the payload is 0x7FF80000000186A3.
    return {VMT_Variable, 0, int64_t(0x7FF80000ull << 32 | uint32_t(id)), nullptr, VALUE_REF};
}

// An operand stack that grows downwards, as the handlers expect. It starts empty with sp one past
// the end of the bytes, and Push does not check for room, which suffices for the one or two
// operands of at most 16 bytes used here.
class OperandStack
{
  public:
    uint8_t* sp = m_bytes + sizeof m_bytes;

    void Push(const SArg& a)
    {
        switch (a.type) {
        case VMT_Real:
            Put(a.real);
            break;
        case VMT_Int32:
        case VMT_Bool:
            Put(int32_t(a.integer));
            break;
        case VMT_Int64:
            Put(a.integer);
            break;
        case VMT_String:
            Put(RefString_Create(a.text));
            break;
        default: {
            // A value operand is put together by kind. Undefined keeps the payload it was made
            // with, an object replaces the whole value, and the remaining kinds store their
            // payload in the field that belongs to them.
            RValue v = RValue_MakeUndefined();
            v.kind = a.valueKind;
            if (a.valueKind == VALUE_STRING)
                v.str = RefString_Create(a.text);
            else if (a.valueKind == VALUE_OBJECT)
                v = RValue_MakeObject(a.obj);
            else if (a.valueKind == VALUE_REF)
                v.v64 = a.integer;
            else if (a.valueKind != VALUE_UNDEFINED)
                v.real = a.real;
            // Copied as raw bytes with no RValue_Free afterwards, so a string's reference now
            // belongs to the stack and the instruction has to consume it.
            Put(v);
        }
        }
    }
    // The address of the empty stack, not of the topmost operand. Its distance from sp is the
    // number of bytes in use.
    uint8_t* Top() { return m_bytes + sizeof m_bytes; }

  private:
    // Moves sp down by exactly the size of the slot, so I(1) followed by L(2) leaves it 12 bytes
    // below Top. An 8-byte value may thus sit at an address that is no multiple of 8, which is why
    // it is copied with memcpy.
    template <class T> void Put(const T& v)
    {
        sp -= sizeof v;
        std::memcpy(sp, &v, sizeof v);
    }
    alignas(16) uint8_t m_bytes[512];
};

using Handler = uint8_t* (*)(uint32_t, uint8_t*, const uint8_t*, VMExecContext&);

// The result on top of the stack, read by its slot size.
struct SResult
{
    uint32_t bytes; // 4, 8 or 16
    RValue value;   // 16-byte results
    // The same bytes with no type attached. The caller knows which type the instruction should
    // leave and picks the matching reader below.
    uint8_t raw[16];

    double Real() const
    {
        double d;
        std::memcpy(&d, raw, 8);
        return d;
    }
    int32_t Int32() const
    {
        int32_t i;
        std::memcpy(&i, raw, 4);
        return i;
    }
    int64_t Int64() const
    {
        int64_t i;
        std::memcpy(&i, raw, 8);
        return i;
    }
    // Copies the characters and leaves the reference count alone. The string in raw still has to
    // be released with DecRef.
    std::string Text() const
    {
        RefString* s;
        std::memcpy(&s, raw, 8);
        return s && s->m_text ? s->m_text : "";
    }
};

class ArithTest : public ::testing::Test
{
  protected:
    // The left operand is pushed first, so the right one lies on top, at the lower address. The
    // word lists the types in that order too, right before left. Swapping either would make the
    // handler read slots of the wrong size.
    SResult Run(Handler h, uint8_t op, SArg left, SArg right, uint32_t field = 0)
    {
        OperandStack stack;
        stack.Push(left);
        stack.Push(right);
        uint32_t word = VMWord_Make(op, right.type, left.type, field);
        uint8_t* sp = h(word, stack.sp, nullptr, m_ctx);
        return Take(sp, stack.Top());
    }
    // The second type in the word is the target for a conversion, such as VMT_Int32. Negation and
    // not have no target and leave it at 0.
    SResult RunUnary(Handler h, uint8_t op, SArg arg, uint32_t to = 0, uint32_t field = 0)
    {
        OperandStack stack;
        stack.Push(arg);
        uint32_t word = VMWord_Make(op, arg.type, to, field);
        uint8_t* sp = h(word, stack.sp, nullptr, m_ctx);
        return Take(sp, stack.Top());
    }
    // The message of the error the instruction raises ("" when none).
    // The message of the error the instruction raises ("" when none). The instruction
    // consumes its operands either way.
    std::string ErrorOf(Handler h, uint8_t op, SArg left, SArg right, uint32_t field = 0)
    {
        try {
            SResult r = Run(h, op, left, right, field);
            // Reached when no error came up. The result may then be a value that holds a string,
            // so it is released before the empty text is returned.
            Release(r);
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "";
    }
    // Measures the result by how far sp ended below the empty stack. After two int32 operands a
    // 4-byte result leaves 4, and a handler that failed to pop an operand would show up as a
    // larger count. The copy stops at 16 bytes, so such a count cannot overrun raw.
    static SResult Take(uint8_t* sp, uint8_t* top)
    {
        SResult r{};
        r.bytes = uint32_t(top - sp);
        std::memcpy(r.raw, sp, r.bytes < 16 ? r.bytes : 16);
        if (r.bytes == 16) std::memcpy(&r.value, sp, 16);
        return r;
    }
    // Covers 16-byte values and nothing else. A typed string leaves an 8-byte pointer, which the
    // test has to DecRef itself.
    static void Release(SResult& r)
    {
        if (r.bytes == 16) RValue_Free(&r.value);
    }
    static std::string ValueText(const RValue& v) { return v.str && v.str->m_text ? v.str->m_text : ""; }

    VMExecContext m_ctx{};
};

// Moves a comparison kind or an object-runtime mode to bit 8 of the instruction's field, so
// Mode(1) is 0x100 and Mode(14) is 0xE00. The separate flag 0x8000 used by the right shifts can
// then be added without touching it.
constexpr uint32_t Mode(uint32_t m)
{
    return m << 8;
}

} // namespace

TEST_F(ArithTest, TypedPairsGiveTheTableTypes)
{
    struct SCase
    {
        const char* name;
        Handler h;
        uint8_t op;
        SArg left, right;
        uint32_t bytes;
        double want;
    };
    // The rem instruction gives the whole quotient, cut towards zero: 7 rem 2 is 3 and -7 rem 2 is
    // -3. With a real on the left the quotient is whole too but lies in an 8-byte real slot. The
    // mod instruction gives the remainder with the sign of the left operand, so -7 mod 3 is -1.
    // Division cuts for two int32 operands, giving 3, but not for reals, giving 3.5.
    const SCase cases[] = {
        {"7 rem 2", DoRem, VMOP_Rem, I(7), I(2), 4, 3},
        {"-7 rem 2", DoRem, VMOP_Rem, I(-7), I(2), 4, -3},
        {"7.9 rem 2", DoRem, VMOP_Rem, R(7.9), I(2), 8, 3},
        {"-7 mod 3", DoMod, VMOP_Mod, I(-7), I(3), 4, -1},
        {"5.5 mod 2", DoMod, VMOP_Mod, R(5.5), I(2), 8, 1.5},
        {"7 div 2 ints", DoDiv, VMOP_Div, I(7), I(2), 4, 3},
        {"7 div 2 reals", DoDiv, VMOP_Div, R(7), R(2), 8, 3.5},
        {"int32 * int32", DoMul, VMOP_Mul, I(6), I(7), 4, 42},
        {"real - int64", DoSub, VMOP_Sub, R(10), L(4), 8, 6},
        {"6 and 3 reals", DoAnd, VMOP_And, R(6), R(3), 8, 2},
        {"6 or 1 int32", DoOr, VMOP_Or, I(6), I(1), 4, 7},
        {"6 xor 3 int64", DoXor, VMOP_Xor, L(6), L(3), 8, 5},
        {"1 shl 4 int32", DoShl, VMOP_Shl, I(1), I(4), 4, 16},
    };
    for (const SCase& c : cases) {
        SResult r = Run(c.h, c.op, c.left, c.right);
        ASSERT_EQ(r.bytes, c.bytes) << c.name;
        // An 8-byte slot does not tell whether it holds a real or an int64. In this table it is an
        // int64 just when the left operand is one, and a new row has to keep to that or extend the
        // choice.
        double got = c.bytes == 4 ? r.Int32() : (c.left.type == VMT_Int64 ? double(r.Int64()) : r.Real());
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST_F(ArithTest, ValueOperandsGiveValuesOfTheResultKind)
{
    SResult sum = Run(DoAdd, VMOP_Add, VR(2.5), VS("3.7"));
    ASSERT_EQ(sum.bytes, 16u);
    EXPECT_EQ(RValue_Kind(sum.value), VALUE_REAL);
    EXPECT_EQ(sum.value.real, 5.5); // the string's value truncated to 3

    // A number times a string repeats the string. Zero times gives an empty string, still a string
    // value that has to be released.
    SResult repeat = Run(DoMul, VMOP_Mul, I(3), VS("ab"));
    ASSERT_EQ(RValue_Kind(repeat.value), VALUE_STRING);
    EXPECT_EQ(ValueText(repeat.value), "ababab");
    Release(repeat);
    SResult none = Run(DoMul, VMOP_Mul, R(0), VS("ab"));
    EXPECT_EQ(ValueText(none.value), "");
    Release(none);

    // Two typed strings give a typed string in 8 bytes, not a 16-byte value. Release would skip
    // it, hence the DecRef below.
    SResult joined = Run(DoAdd, VMOP_Add, S("ab"), S("cd"));
    ASSERT_EQ(joined.bytes, 8u);
    EXPECT_EQ(joined.Text(), "abcd");
    RefString* s;
    std::memcpy(&s, joined.raw, 8);
    s->DecRef();

    // One value operand is enough to make the result a value, while two typed integers of
    // different width give the wider typed one.
    SResult i = Run(DoAdd, VMOP_Add, VR(1), I(2));
    EXPECT_EQ(RValue_Kind(i.value), VALUE_REAL);
    SResult wide = Run(DoAdd, VMOP_Add, I(1), L(2));
    EXPECT_EQ(wide.Int64(), 3);
}

// A real value on the left with an int32 constant, a typed real or a real value on the right
// takes a short path in mod, rem, and, or and xor (and conv to int32 or bool); it must give
// what the typed rules give for a typed real, errors included.
TEST_F(ArithTest, RealValueOperandsMatchTheTypedRules)
{
    struct SOp
    {
        const char* name;
        Handler h;
        uint8_t op;
    };
    const SOp ops[] = {{"rem", DoRem, VMOP_Rem}, {"mod", DoMod, VMOP_Mod}, {"and", DoAnd, VMOP_And},
                       {"or", DoOr, VMOP_Or},    {"xor", DoXor, VMOP_Xor}};
    const double lefts[] = {7.9, -7.9, 0, 255.5, -1, 1e300, -1e300, 4294967296.75};
    // 0 and 1e-11 are there to provoke the divide-by-zero errors, and 0.5 does so for rem as well.
    // The remaining numbers give ordinary results.
    const double rights[] = {2, -3, 0.5, 1e-11, 0, 7.25, 64};
    for (const SOp& o : ops) {
        for (double x : lefts) {
            for (double y : rights) {
                std::string label = std::string(o.name) + " " + std::to_string(x) + ", " + std::to_string(y);
                // The typed form runs first and supplies the expected outcome, be it a message or
                // a number. The table thus needs no constants, and a change to the typed rules is
                // followed without editing this test.
                std::string want = ErrorOf(o.h, o.op, R(x), R(y));
                EXPECT_EQ(ErrorOf(o.h, o.op, VR(x), VR(y)), want) << label;
                if (want.empty()) {
                    double typed = Run(o.h, o.op, R(x), R(y)).Real();
                    SResult value = Run(o.h, o.op, VR(x), VR(y));
                    EXPECT_EQ(RValue_Kind(value.value), VALUE_REAL) << label;
                    EXPECT_EQ(value.value.real, typed) << label;
                }
                // An int32 constant can stand for y just when y is whole, so 0.5, 1e-11 and 7.25
                // skip the second half.
                if (y != int32_t(y)) continue;
                std::string wantInt = ErrorOf(o.h, o.op, R(x), I(int32_t(y)));
                EXPECT_EQ(ErrorOf(o.h, o.op, VR(x), I(int32_t(y))), wantInt) << label << " int32";
                if (wantInt.empty()) {
                    EXPECT_EQ(Run(o.h, o.op, VR(x), I(int32_t(y))).value.real,
                              Run(o.h, o.op, R(x), I(int32_t(y))).Real())
                        << label << " int32";
                }
            }
        }
    }
    for (double x : lefts) {
        // The same comparison for conversions: the value form and the typed form must give the
        // same int32 and the same bool for every number on the left, also for those far outside
        // the int32 range.
        EXPECT_EQ(RunUnary(DoConv, VMOP_Conv, VR(x), VMT_Int32).Int32(), RunUnary(DoConv, VMOP_Conv, R(x), VMT_Int32).Int32())
            << x;
        EXPECT_EQ(RunUnary(DoConv, VMOP_Conv, VR(x), VMT_Bool).Int32(), RunUnary(DoConv, VMOP_Conv, R(x), VMT_Bool).Int32())
            << x;
    }
}

TEST_F(ArithTest, IntegerEdgesWrapInsteadOfTrapping)
{
    // The true quotient is 2147483648, one more than an int32 can hold, and a plain machine
    // division may trap on it. The instructions wrap to INT32_MIN instead and report a remainder
    // of 0. The int64 lines check the same edge, once with an int32 divisor.
    EXPECT_EQ(Run(DoDiv, VMOP_Div, I(INT32_MIN), I(-1)).Int32(), INT32_MIN);
    EXPECT_EQ(Run(DoRem, VMOP_Rem, I(INT32_MIN), I(-1)).Int32(), INT32_MIN);
    EXPECT_EQ(Run(DoMod, VMOP_Mod, I(INT32_MIN), I(-1)).Int32(), 0);
    EXPECT_EQ(Run(DoDiv, VMOP_Div, L(INT64_MIN), L(-1)).Int64(), INT64_MIN);
    EXPECT_EQ(Run(DoRem, VMOP_Rem, L(INT64_MIN), I(-1)).Int64(), INT64_MIN);
    EXPECT_EQ(Run(DoMod, VMOP_Mod, L(INT64_MIN), L(-1)).Int64(), 0);
    EXPECT_EQ(Run(DoAdd, VMOP_Add, I(INT32_MAX), I(1)).Int32(), INT32_MIN);
    // A real beyond the int64 range saturates instead of turning into garbage.
    EXPECT_EQ(Run(DoRem, VMOP_Rem, R(1e300), L(1)).Int64(), INT64_MAX);
}

TEST_F(ArithTest, ShiftsByWidthAndSign)
{
    // An int64 shifts with its sign, so -8 becomes -4.
    EXPECT_EQ(Run(DoShr, VMOP_Shr, L(-8), I(1)).Int64(), -4);
    // With a real on the left, the 64 result bits are read as unsigned. That is 2^64 - 4, which
    // the nearest double rounds to 2^64.
    EXPECT_EQ(Run(DoShr, VMOP_Shr, R(-8), I(1)).Real(), 18446744073709551616.0); // unsigned -4
    // The flag 0x8000 asks for a shift that brings in zeros: 0xFFFFFFF8 moved right by one is
    // 0x7FFFFFFC.
    EXPECT_EQ(Run(DoShr, VMOP_Shr, I(-8), I(1), 0x8000).Int32(), 0x7FFFFFFC);
    EXPECT_EQ(Run(DoShl, VMOP_Shl, I(1), I(33)).Int32(), 2); // count modulo 32
}

TEST_F(ArithTest, ErrorsCarryTheInstructionsTexts)
{
    // For rem a divisor of 0.5 already counts as zero, since it has no whole part. For mod
    // fractions are allowed, but 1e-11 is small enough to be treated as zero too.
    EXPECT_EQ(ErrorOf(DoRem, VMOP_Rem, R(5), R(0.5)), "DoRem :: Divide by zero");
    EXPECT_EQ(ErrorOf(DoMod, VMOP_Mod, R(5), R(1e-11)), "DoMod :: Divide by zero");
    EXPECT_EQ(ErrorOf(DoDiv, VMOP_Div, I(5), I(0)), "DoDiv :: Divide by zero");
    EXPECT_EQ(ErrorOf(DoMod, VMOP_Mod, L(5), I(0)), "DoMod :: Divide by zero");
    // The digit in the message tells which operand was at fault: 2 for the left one, 1 for the
    // right one on top of the stack. Multiplication uses a text without a position.
    EXPECT_EQ(ErrorOf(DoAdd, VMOP_Add, VU(), R(1)), "DoAdd :2: undefined value");
    EXPECT_EQ(ErrorOf(DoSub, VMOP_Sub, R(1), VU()), "DoSub :1: undefined value");
    EXPECT_EQ(ErrorOf(DoMul, VMOP_Mul, VU(), R(1)), "undefined value");
    // A typed bool is not an operand these operators accept, so the type pair itself is refused
    // before a value comes into question.
    EXPECT_EQ(ErrorOf(DoAdd, VMOP_Add, B(1), R(1)), "DoAdd :: Execution Error");
    EXPECT_EQ(ErrorOf(DoXor, VMOP_Xor, B(1), R(1)), "DoXor :: Execution Error");
    // Ordering a string against a number needs the number in the string, so "abc" raises. Testing
    // the same pair for equality does not, as the comparison test shows.
    EXPECT_EQ(ErrorOf(DoSet, VMOP_Set, VS("abc"), R(9), Mode(VMCMP_Less)),
              "unable to convert string \"abc\" to float");
    EXPECT_EQ(ErrorOf(DoSub, VMOP_Sub, S("x"), R(1)), "unable to convert string \"x\" to float");
    // Real division by zero follows IEEE.
    EXPECT_TRUE(std::isinf(Run(DoDiv, VMOP_Div, R(1), R(0)).Real()));
}

TEST_F(ArithTest, RefOperandIsMalformedForArithmeticButAnInt32ForSetAndConv)
{
    struct SCase
    {
        const char* name;
        Handler h;
        uint8_t op;
        SArg left, right;
        const char* want;
    };
    const SArg ref = VRef(100003);
    // Arithmetic refuses a reference on either side, though its payload holds an id. The digit
    // again marks the side, 2 for left and 1 for right, apart from multiplication and the left
    // shift, whose texts have none.
    const SCase cases[] = {
        {"ref + 1", DoAdd, VMOP_Add, ref, R(1), "DoAdd :2: Malformed variable"},
        {"1 + ref", DoAdd, VMOP_Add, I(1), ref, "DoAdd :1: Malformed variable"},
        {"ref - 1", DoSub, VMOP_Sub, ref, R(1), "DoSub :2: Malformed variable"},
        {"\"1\" - ref", DoSub, VMOP_Sub, VS("1"), ref, "DoSub :1: Malformed variable"},
        {"ref * 2", DoMul, VMOP_Mul, ref, R(2), "Variable is malformed"},
        {"2 * ref", DoMul, VMOP_Mul, I(2), ref, "Variable is malformed"},
        {"ref / 2", DoDiv, VMOP_Div, ref, R(2), "DoDiv :2: Malformed variable"},
        {"ref div 2", DoRem, VMOP_Rem, ref, I(2), "DoRem :2: Malformed variable"},
        {"2 mod ref", DoMod, VMOP_Mod, R(2), ref, "DoMod :1: Malformed variable"},
        {"ref & 1", DoAnd, VMOP_And, ref, I(1), "DoAnd :2: Malformed variable"},
        {"1 | ref", DoOr, VMOP_Or, L(1), ref, "DoOr :1: Malformed variable"},
        {"ref ^ 1", DoXor, VMOP_Xor, ref, R(1), "DoXor :2: Malformed variable"},
        {"ref >> 1", DoShr, VMOP_Shr, ref, I(1), "DoShr :2: Malformed variable"},
        {"1 << ref", DoShl, VMOP_Shl, I(1), ref, "DoShl :: Malformed variable"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ErrorOf(c.h, c.op, c.left, c.right), c.want) << c.name;

    // Comparisons and conversions take the id from the low 32 bits, so the reference equals 100003
    // and lies above 100002.
    EXPECT_EQ(Run(DoSet, VMOP_Set, ref, I(100003), Mode(VMCMP_Equal)).Int32(), 1);
    EXPECT_EQ(Run(DoSet, VMOP_Set, R(100002), ref, Mode(VMCMP_Less)).Int32(), 1);
    EXPECT_EQ(Run(DoSet, VMOP_Set, ref, VRef(100004), Mode(VMCMP_NotEqual)).Int32(), 1);
    EXPECT_EQ(RunUnary(DoConv, VMOP_Conv, ref, VMT_Int32).Int32(), 100003);
}

TEST_F(ArithTest, ComparisonsUseTheEpsilon)
{
    struct SCase
    {
        const char* name;
        SArg left, right;
        uint32_t kind;
        bool want;
    };
    const double nan = std::nan("");
    // Numbers closer than the epsilon count as equal and therefore not as less: 1 and 1.000001
    // differ by a millionth and pass as the same. A string is converted when compared with a
    // number, and one that holds no number is simply unequal. Undefined equals undefined but not
    // 0.
    const SCase cases[] = {
        {"1 == 1.000001", R(1), R(1.000001), VMCMP_Equal, true},
        {"1 < 1.000001", R(1), R(1.000001), VMCMP_Less, false},
        {"NaN == NaN", R(nan), R(nan), VMCMP_Equal, false},
        {"NaN != NaN", VR(nan), VR(nan), VMCMP_NotEqual, true},
        {"NaN != 1", R(nan), R(1), VMCMP_NotEqual, false},
        {"typed bool 1 == 1.5", B(1), R(1.5), VMCMP_Equal, true},
        {"bool value == 1.5", VB(true), R(1.5), VMCMP_Equal, false},
        {"\"10\" > 9", VS("10"), R(9), VMCMP_Greater, true},
        {"\"abc\" == 9", VS("abc"), R(9), VMCMP_Equal, false},
        {"\"abc\" != 9", VS("abc"), R(9), VMCMP_NotEqual, true},
        {"\"ab\" < \"abc\"", S("ab"), S("abc"), VMCMP_Less, true},
        {"undefined == undefined", VU(), VU(), VMCMP_Equal, true},
        {"undefined == 0", VU(), R(0), VMCMP_Equal, false},
        {"int64 3 >= int32 3", L(3), I(3), VMCMP_GreaterEqual, true},
    };
    for (const SCase& c : cases) {
        SResult r = Run(DoSet, VMOP_Set, c.left, c.right, Mode(c.kind));
        // Whatever the operands were, a comparison leaves a plain 4-byte truth value and no
        // 16-byte one.
        ASSERT_EQ(r.bytes, 4u) << c.name;
        EXPECT_EQ(r.Int32() != 0, c.want) << c.name;
    }
    // The epsilon is a global that other tests depend on, so it is put back below. With 0 in its
    // place 1 and 1.000001 differ, and the first is less than the second.
    double saved = g_MathEpsilon;
    g_MathEpsilon = 0;
    EXPECT_EQ(Run(DoSet, VMOP_Set, R(1), R(1.000001), Mode(VMCMP_Equal)).Int32(), 0);
    EXPECT_EQ(Run(DoSet, VMOP_Set, VR(1), VR(1.000001), Mode(VMCMP_Less)).Int32(), 1);
    g_MathEpsilon = saved;
}

TEST_F(ArithTest, ConversionsByTable)
{
    // Conversion to an integer cuts towards zero, so -2.7 gives -2, and numbers out of range stop
    // at the nearest limit. KVGetInt32 works differently, keeping the low bits of a 64-bit
    // integer.
    EXPECT_EQ(RunUnary(DoConv, VMOP_Conv, R(-2.7), VMT_Int32).Int32(), -2);
    EXPECT_EQ(RunUnary(DoConv, VMOP_Conv, R(1e20), VMT_Int32).Int32(), INT32_MAX);
    EXPECT_EQ(RunUnary(DoConv, VMOP_Conv, R(-1e300), VMT_Int64).Int64(), INT64_MIN);
    EXPECT_EQ(RunUnary(DoConv, VMOP_Conv, R(0.6), VMT_Bool).Int32(), 1);
    EXPECT_EQ(RunUnary(DoConv, VMOP_Conv, I(5), VMT_Real).Real(), 5.0);

    SResult text = RunUnary(DoConv, VMOP_Conv, I(-12), VMT_String);
    EXPECT_EQ(text.Text(), "-12");
    // The typed string came from the instruction with a reference that belongs to this test, so it
    // is dropped by hand.
    RefString* s;
    std::memcpy(&s, text.raw, 8);
    s->DecRef();

    SResult parsed = RunUnary(DoConv, VMOP_Conv, S("42"), VMT_Int64);
    EXPECT_EQ(parsed.Int64(), 42);

    // Value to value normalises: a bool becomes a real.
    SResult normal = RunUnary(DoConv, VMOP_Conv, VB(true), VMT_Variable);
    EXPECT_EQ(RValue_Kind(normal.value), VALUE_REAL);
    EXPECT_EQ(normal.value.real, 1.0);

    // The object runtime's truth rule: the empty string is false.
    EXPECT_EQ(RunUnary(DoConv, VMOP_Conv, VS(""), VMT_Bool, 0x100).Int32(), 0);

    // ErrorOf handles instructions with two operands, so errors of a conversion are caught here
    // directly.
    try {
        RunUnary(DoConv, VMOP_Conv, S("x"), VMT_Int64);
        ADD_FAILURE() << "no error";
    } catch (const KVVXLException& e) {
        EXPECT_STREQ(e.Message(), "unable to convert string \"x\" to int64");
    }
    try {
        RunUnary(DoConv, VMOP_Conv, VU(), VMT_Real);
        ADD_FAILURE() << "no error";
    } catch (const KVVXLException& e) {
        EXPECT_STREQ(e.Message(), "DoConv :1: illegal undefined/null use");
    }
}

TEST_F(ArithTest, UnaryOperators)
{
    EXPECT_EQ(RunUnary(DoNeg, VMOP_Neg, B(1)).Int32(), -1); // stays in the 4-byte bool slot
    SResult negString = RunUnary(DoNeg, VMOP_Neg, S("2"));
    ASSERT_EQ(negString.bytes, 16u); // the 8-byte slot became a real value
    EXPECT_EQ(negString.value.real, -2.0);
    // The positive counterpart does not fit an int32, so the number wraps to itself.
    EXPECT_EQ(RunUnary(DoNeg, VMOP_Neg, I(INT32_MIN)).Int32(), INT32_MIN);
    // For a bool this is the logical not, turning 0 into 1. For numbers it flips the bits, so 5
    // gives -6 and 0 gives -1, and a real operand keeps its real slot.
    EXPECT_EQ(RunUnary(DoNot, VMOP_Not, B(0)).Int32(), 1);
    EXPECT_EQ(RunUnary(DoNot, VMOP_Not, R(5)).Real(), -6.0);
    EXPECT_EQ(RunUnary(DoNot, VMOP_Not, I(0)).Int32(), -1);
}

TEST_F(ArithTest, ObjectRuntimeModes)
{
    // In this mode a zero divisor gives NaN, where the plain mod instruction raises an error. An
    // infinite divisor leaves 5 as it is.
    EXPECT_TRUE(std::isnan(Run(DoMod, VMOP_Mod, VR(5), VR(0), Mode(1)).value.real));
    EXPECT_EQ(Run(DoMod, VMOP_Mod, VR(5), VR(INFINITY), Mode(1)).value.real, 5.0);
    // Mode 2 makes the instruction convert the string to a number and keep its sign, while mode 1
    // also negates it.
    EXPECT_EQ(RunUnary(DoNeg, VMOP_Neg, VS("3"), 0, Mode(2)).value.real, 3.0);
    EXPECT_EQ(RunUnary(DoNeg, VMOP_Neg, VS("3"), 0, Mode(1)).value.real, -3.0);
    // With the flag 0x8000 the operand is taken as an unsigned 32-bit number, so -1 shifted by 0
    // reads as 2^32 - 1. Without it the sign stays.
    EXPECT_EQ(Run(DoShr, VMOP_Shr, VR(-1), VR(0), Mode(1) | 0x8000).value.real, 4294967295.0);
    EXPECT_EQ(Run(DoShr, VMOP_Shr, VR(-1), VR(0), Mode(1)).value.real, -1.0);
    // The string is trimmed and read as hexadecimal, so the sum is 16 - 1.
    EXPECT_EQ(Run(DoSub, VMOP_Sub, VS(" 0x10 "), VR(1), Mode(1)).value.real, 15.0);

    // In mode 1 a string operand makes addition join texts, and 1.5 is written in its short form,
    // not as the 1.50 of the value printer. Mode 2 below turns the string into a number instead,
    // giving 2 + 1.
    SResult concat = Run(DoAdd, VMOP_Add, VS("a"), VR(1.5), Mode(1));
    ASSERT_EQ(RValue_Kind(concat.value), VALUE_STRING);
    EXPECT_EQ(ValueText(concat.value), "a1.5");
    Release(concat);
    EXPECT_EQ(Run(DoAdd, VMOP_Add, VS("2"), VR(1), Mode(2)).value.real, 3.0);

    // An unset operand is a ReferenceError; nothing catches it here, so it is reported with
    // the error's name and message.
    std::string error = ErrorOf(DoAdd, VMOP_Add, VUnset(), VR(1), Mode(1));
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // checks how the message begins and allows further text after the line break.
    EXPECT_EQ(
        error.rfind("Unable to find a handler for exception ReferenceError: could not find variable before "
                    "'+' operator\n",
                    0),
        0u)
        << error;

    // Object-runtime comparisons: == converts, === does not.
    EXPECT_EQ(Run(DoSet, VMOP_Set, VS("1"), VR(1), Mode(12)).Int32(), 1);
    EXPECT_EQ(Run(DoSet, VMOP_Set, VS("1"), VR(1), Mode(14)).Int32(), 0);
    EXPECT_EQ(Run(DoSet, VMOP_Set, VS("ab"), VS("abc"), Mode(7)).Int32(), 1);
    EXPECT_EQ(Run(DoSet, VMOP_Set, VR(NAN), VR(1), Mode(9)).Int32(), 0); // undefined outcome

    RValue s = RValue_MakeUndefined();
    JS_NewObject(&s);
    s.obj->AddReal("hp", 3, RVF_DEFAULT);
    // Mode 11 asks whether the object on the right has a member with the name on the left. It
    // finds "hp" but not "mp", and anything other than an object on the right raises, as the last
    // check shows.
    EXPECT_EQ(Run(DoSet, VMOP_Set, VS("hp"), VO(s.obj), Mode(11)).Int32(), 1);
    EXPECT_EQ(Run(DoSet, VMOP_Set, VS("mp"), VO(s.obj), Mode(11)).Int32(), 0);
    EXPECT_EQ(Run(DoSet, VMOP_Set, VO(s.obj), VO(s.obj), Mode(14)).Int32(), 1);
    EXPECT_EQ(Run(DoSet, VMOP_Set, VO(s.obj), VR(1), Mode(13)).Int32(), 1);
    EXPECT_EQ(ErrorOf(DoSet, VMOP_Set, VS("hp"), VR(5), Mode(11)),
              "right-hand side of in operator must be an object");
}
