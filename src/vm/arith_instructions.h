// arith_instructions.h: the operator instructions (add ... shr, neg, not, set, conv) in their
// typed mode and their object-runtime modes, and the string parsers they share.
#pragma once

#include <cmath>
#include <cstdint>

#include "vm/code.h"

struct VMExecContext;

uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);
uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext& ctx);

// Text to numbers as the operators read it: a number must start the text (after blanks);
// failed is set, and with report the error "unable to convert string ..." raised, otherwise.
double String_ToReal(const char* text, bool report, bool* failed);
int64_t String_ToInt64(const char* text, bool report, bool* failed);
// A leading number is true above 0.5; else "true"/"false" without regard to case.
bool String_ToBool(const char* text, bool report, bool* failed);

// set on two reals: the test of comparison kind 1-6 (lt, le, eq, ne, ge, gt) on the
// difference d within the tolerance e; other kinds are false.
[[gnu::always_inline]] inline bool VM_TestDifference(uint32_t kind, double d, double e)
{
    // lt, the test of most loops, without the table's jump.
    if (kind == 1) [[likely]]
        return d < -e;
    switch (kind) {
    case 1:
        return d < -e;
    case 2:
        return d <= e;
    case 3:
        return -e <= d && d <= e;
    case 4:
        return d < -e || d > e;
    case 5:
        return d >= -e;
    case 6:
        return d > e;
    default:
        return false;
    }
}

// fmod as the typed rules compute it. Whole numbers below 2^53 take the integer remainder,
// which is what fmod gives them (the sign of x, -0 for a zero result of a negative x).
inline double VM_RealMod(double x, double y)
{
    constexpr double kExact = 9007199254740992.0;
    if (std::fabs(x) < kExact && std::fabs(y) < kExact) {
        int64_t a = int64_t(x), b = int64_t(y);
        if (double(a) == x && double(b) == y && b != 0) {
            int64_t r = a % b;
            return r != 0 ? double(r) : std::copysign(0.0, x);
        }
    }
    return std::fmod(x, y);
}

// x - y as set compares two reals: infinities of one sign are equal, two NaNs are not.
double VM_RealDifferenceNaN(double x, double y);
inline double VM_RealDifference(double x, double y)
{
    double d = x - y;
    if (std::isnan(d)) [[unlikely]]
        return VM_RealDifferenceNaN(x, y);
    return d;
}
