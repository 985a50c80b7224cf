// real_to_integer.h: reals to integers without undefined behaviour. A plain cast of a NaN
// or of a magnitude beyond the integer's range is undefined in C++ and yields garbage
// (INT64_MIN on x86-64); these saturate instead, so script arithmetic, conversions and the
// rounding built-ins give the nearest representable integer.
#pragma once

#include <cmath>
#include <cstdint>

// Truncates toward zero; NaN gives 0, values beyond the range give INT64_MAX or INT64_MIN.
inline int64_t Real_ToInt64Saturated(double d)
{
    if (d >= 9223372036854775808.0) return INT64_MAX;
    if (d >= -9223372036854775808.0) return int64_t(d); // NaN fails both compares
    return std::isnan(d) ? 0 : INT64_MIN;
}

// The same for int32.
inline int32_t Real_ToInt32Saturated(double d)
{
    if (d >= 2147483648.0) return INT32_MAX;
    if (d > -2147483649.0) return int32_t(d);
    return std::isnan(d) ? 0 : INT32_MIN;
}

// To the nearest integer by the current rounding mode (ties to even by default), saturating
// as above.
inline int32_t Real_RoundToInt32Saturated(double d)
{
    return Real_ToInt32Saturated(std::nearbyint(d));
}
