// math_builtins.cpp: see math_builtins.h. Every handler here makes its result a real except
// math_set_epsilon and the error paths; single-precision rows compute in float on purpose
// (games depend on the exact float results of distances and directions).
#include "value/math_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/random.h"
#include "platform/timing.h"
#include "rollback/rollback_state.h"
#include "value/real_to_integer.h"
#include "vm/argument_readers.h"
#include "vm/vm_error.h"

// Implements the numeric script functions: each handler reads its arguments through the KVGet
// readers, computes, and stores the answer in result. Trigonometric answers pass through Snap,
// which turns near-zero noise into 0, and arcsine and arccosine first pass through
// ClampInverseArgument. Both helpers read g_MathEpsilon, so a call to F_MathSetEpsilon changes the
// answers of later trigonometric calls. The random handlers share the platform generator, so the
// number and order of their draws decide what a seed reproduces. F_Min, F_Max and F_Choose copy a
// whole argument, kind included, instead of computing a new real.
double g_MathEpsilon = 0.00001;

namespace {

constexpr double kPi = 3.141592653589793;
// Kept as a float so that the single-precision rows stay in float; a double constant would promote
// the whole expression and change its last digits.
constexpr float kPiF = 3.1415927f;

// The comparison is strict, so a value equal to the epsilon is kept, and a NaN passes through.
// With the starting epsilon, sin(pi), about 1.2e-16, reads as 0.
double Snap(double x)
{
    return std::fabs(x) < g_MathEpsilon ? 0.0 : x;
}

// Inverse sine/cosine: arguments up to the epsilon outside [-1, 1] are clamped; further out
// raises. False when it raised and returned (errors suppressed).
bool ClampInverseArgument(double* x, const char* message)
{
    // With an epsilon of 0.00001, 1.000005 passes this test and is clamped to 1, while 1.00002
    // raises.
    if (*x < -1.0 - g_MathEpsilon || *x > 1.0 + g_MathEpsilon) {
        KVError("%s", message);
        return false;
    }
    *x = std::fmin(std::fmax(*x, -1.0), 1.0);
    return true;
}

void SetReal(RValue& result, double d)
{
    RValue_SetReal(&result, d);
}

// KVError can return when errors are suppressed, so this check alone does not stop the caller:
// each caller tests the flag again before it touches the seed.
void CheckSeedWritable()
{
    if (g_RandomSeedReadOnly) KVError("The random number seed is set to be read-only");
}

// 63 random bits: the first draw gives the low word, the second the high bits.
uint64_t Random63()
{
    // The two draws are separate statements because operands of one expression have no fixed
    // evaluation order; merging them could swap the words and change what a seed produces. The
    // mask clears bit 63, so the value also fits a signed 64-bit integer.
    uint64_t low = Random_Next();
    uint64_t high = (uint64_t(Random_Next()) << 32) & 0x7FFFFFFFFFFFFFFFull;
    return high | low;
}

// Negating in unsigned arithmetic gives the lowest int64 its true magnitude, 2^63, where a signed
// negation would overflow.
uint64_t Magnitude(int64_t n)
{
    return n < 0 ? 0 - uint64_t(n) : uint64_t(n);
}

int CompareMedian(const void* a, const void* b)
{
    double d = *static_cast<const double*>(a) - *static_cast<const double*>(b);
    if (d < 0) return -1;
    return d == 0 ? 0 : 1; // a NaN difference counts as greater
}

// min and max: the first of equal extremes wins and keeps its own kind.
void PickExtreme(RValue& result, int argc, RValue* args, bool wantLarger)
{
    if (argc <= 0) {
        SetReal(result, 0.0);
        return;
    }
    // The first argument is the starting winner, and the strict comparison below keeps it on ties:
    // in max(2, 5, 5) the second argument replaces the first and the third changes nothing.
    // Comparisons with NaN are false, so a NaN in first place stays the winner and a later one
    // never wins.
    RValue_Copy(&result, &args[0]);
    double best = KVGetReal(args, 0);
    for (int i = 1; i < argc; ++i) {
        double v = KVGetReal(args, i);
        if (wantLarger ? v > best : v < best) {
            best = v;
            RValue_Copy(&result, &args[i]);
        }
    }
}

// Uses its own fixed tolerance, not g_MathEpsilon. Because trunc goes toward zero, only values
// slightly further from zero than a whole number are snapped: 3.00005 becomes 3, while 2.99995 is
// compared with 2 and kept.
float LengthDirSnap(float v)
{
    float whole = std::trunc(v);
    return std::fabs(v - whole) < 0.0001f ? whole : v;
}

} // namespace

double DegToRad(double degrees)
{
    // Multiplies before dividing, as the degree-based sine, cosine and tangent do inline; another
    // order could change the last bits.
    return degrees * kPi / 180.0;
}

void F_Abs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, std::fabs(KVGetReal(args, 0)));
}

// round(2.5) gives 2 and round(3.5) gives 4. Going through an integer also turns the negative zero
// from -0.4 into a plain 0.
void F_Round(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double x = KVGetReal(args, 0);
    // Ties to even (the default rounding mode), through a 64-bit integer that saturates:
    // beyond its range the result is the nearest limit, never a wrapped value.
    SetReal(result, double(Real_ToInt64Saturated(std::nearbyint(x))));
}

// Rounds toward minus infinity, so -1.5 gives -2. The value stays a double, so the integer limits
// of F_Round do not apply.
void F_Floor(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, std::floor(KVGetReal(args, 0)));
}

void F_Ceil(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, std::ceil(KVGetReal(args, 0)));
}

// NaN is grouped with the negatives and gives -1; zero of either sign gives 0.
void F_Sign(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double x = KVGetReal(args, 0);
    SetReal(result, (x < 0 || std::isnan(x)) ? -1.0 : (x == 0 ? 0.0 : 1.0));
}

// The fraction keeps the sign of the argument, because trunc drops digits toward zero: -3.75 gives
// -0.75.
void F_Frac(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double x = KVGetReal(args, 0);
    SetReal(result, x - std::trunc(x));
}

void F_Sqrt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double x = KVGetReal(args, 0);
    // NaN needs its own test, since x < 0 is false for it. Both error paths return without writing
    // result.
    if (std::isnan(x)) {
        KVError("Cannot apply sqrt to NaN");
        return;
    }
    if (x < 0) {
        KVError("Cannot apply sqrt to negative number.");
        return;
    }
    SetReal(result, std::sqrt(x));
}

void F_Sqr(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double x = KVGetReal(args, 0);
    SetReal(result, x * x);
}

// Arguments above about 709.78 overflow a double and give infinity.
void F_Exp(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, std::exp(KVGetReal(args, 0)));
}

// Raises no error outside the domain, unlike F_Sqrt: 0 gives minus infinity and a negative number
// gives NaN.
void F_Ln(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, std::log(KVGetReal(args, 0)));
}

// A quotient of two natural logarithms, so an exact power of two can come out off by a last digit.
void F_Log2(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, std::log(KVGetReal(args, 0)) / std::log(2.0));
}

void F_Log10(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, std::log10(KVGetReal(args, 0)));
}

void F_LogN(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double n = KVGetReal(args, 0);
    double x = KVGetReal(args, 1);
    // The base is the first argument: for n = 2 and x = 8 this is ln 8 / ln 2, about 3. A base of
    // 1 divides by zero.
    SetReal(result, std::log(x) / std::log(n));
}

void F_Power(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double x = KVGetReal(args, 0);
    double n = KVGetReal(args, 1);
    // A negative base with a fractional exponent gives NaN, and an exponent of 0 gives 1 for any
    // base.
    SetReal(result, std::pow(x, n));
}

void F_Sin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Snap(std::sin(KVGetReal(args, 0))));
}

void F_Cos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The cosine is taken in single precision, unlike the sine and tangent. At pi/2 it yields
    // about -4.4e-8, which Snap turns into 0 under the starting epsilon.
    SetReal(result, Snap(double(std::cos(float(KVGetReal(args, 0))))));
}

void F_Tan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Snap(std::tan(KVGetReal(args, 0))));
}

void F_ArcSin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The argument is read as a float and then widened, so it carries float rounding into the
    // double arcsine; the other inverse handlers read a double.
    double x = double(KVGetFloat(args, 0));
    if (ClampInverseArgument(&x, "Error in function arcsin().")) SetReal(result, Snap(std::asin(x)));
}

void F_ArcCos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double x = KVGetReal(args, 0);
    // The result is written only when the clamp succeeds, so after a suppressed error it keeps
    // what it held.
    if (ClampInverseArgument(&x, "Error in function arccos().")) SetReal(result, Snap(std::acos(x)));
}

void F_ArcTan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Snap(std::atan(KVGetReal(args, 0))));
}

void F_ArcTan2(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double y = KVGetReal(args, 0);
    double x = KVGetReal(args, 1);
    // The signs of both arguments select the quadrant, which a plain y / x would lose.
    SetReal(result, Snap(std::atan2(y, x)));
}

void F_DSin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Snap(std::sin(KVGetReal(args, 0) * kPi / 180.0)));
}

void F_DCos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Works in double throughout, unlike F_Cos. For 90 the cosine is about 6e-17 and snaps to 0.
    SetReal(result, Snap(std::cos(KVGetReal(args, 0) * kPi / 180.0)));
}

void F_DTan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Snap(std::tan(KVGetReal(args, 0) * kPi / 180.0)));
}

// Snap runs after the conversion, so here the epsilon is measured in degrees; the other inverse
// handlers that answer in degrees do the same.
void F_DArcSin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double x = KVGetReal(args, 0);
    if (ClampInverseArgument(&x, "Error in function arcsin()."))
        SetReal(result, Snap(std::asin(x) * 180.0 / kPi));
}

void F_DArcCos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double x = KVGetReal(args, 0);
    if (ClampInverseArgument(&x, "Error in function arccos()."))
        SetReal(result, Snap(std::acos(x) * 180.0 / kPi));
}

void F_DArcTan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Snap(std::atan(KVGetReal(args, 0)) * 180.0 / kPi));
}

void F_DArcTan2(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double y = KVGetReal(args, 0);
    double x = KVGetReal(args, 1);
    SetReal(result, Snap(std::atan2(y, x) * 180.0 / kPi));
}

void F_DegToRad(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The answer is not snapped, so very small angles survive.
    SetReal(result, DegToRad(KVGetReal(args, 0)));
}

void F_RadToDeg(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, KVGetReal(args, 0) * 180.0 / kPi);
}

void F_Min(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    PickExtreme(result, argc, args, false);
}

void F_Max(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    PickExtreme(result, argc, args, true);
}

void F_Mean(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Without arguments the division below would be 0 / 0, so 0 is returned early.
    if (argc <= 0) {
        SetReal(result, 0.0);
        return;
    }
    double sum = 0.0;
    for (int i = 0; i < argc; ++i)
        sum += KVGetReal(args, i);
    SetReal(result, sum / argc);
}

void F_Median(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc <= 0) {
        SetReal(result, 0.0);
        return;
    }
    std::vector<double> values(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        values[size_t(i)] = KVGetReal(args, i);
    // qsort, not std::sort: the comparison is no strict order once a NaN is among the values.
    std::qsort(values.data(), values.size(), sizeof(double), CompareMedian);
    // For an even count this picks the upper of the two middle values, not their average:
    // median(1, 2, 3, 4) reads index 2 of the sorted values and gives 3.
    SetReal(result, values[size_t(argc / 2)]);
}

void F_Choose(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc <= 0) {
        SetReal(result, 0.0);
        return;
    }
    // The chosen argument is copied with its kind, so strings and arrays can be chosen too. The
    // empty case above returns before this draw and leaves the generator where it was.
    RValue_Copy(&result, &args[Random_Int(argc)]);
}

void F_Clamp(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double value = KVGetReal(args, 0);
    double low = KVGetReal(args, 1);
    double high = KVGetReal(args, 2);
    // The upper limit is applied last and wins when the limits are crossed: clamp(5, 10, 3) first
    // rises to 10 and then drops to 3.
    SetReal(result, std::min(std::max(value, low), high));
}

void F_Lerp(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double a = KVGetReal(args, 0);
    double b = KVGetReal(args, 1);
    double t = KVGetReal(args, 2);
    // The fraction t is not limited to 0..1, so lerp(10, 20, 1.5) extrapolates to 25.
    SetReal(result, a + (b - a) * t);
}

void F_Random(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double x = KVGetReal(args, 0);
    // The draw is made before scaling, so an argument of 0 still advances the generator, and a
    // negative one mirrors the range below zero.
    SetReal(result, Random_Real(1.0) * x);
}

void F_RandomRange(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double a = KVGetReal(args, 0);
    double b = KVGetReal(args, 1);
    // The limits may come in either order: for 5 and 2 the draw is scaled by 3 and shifted up by
    // 2.
    SetReal(result, Random_Real(1.0) * std::fabs(b - a) + std::min(a, b));
}

void F_IRandom(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int64_t n = KVGetInt64(args, 0);
    // The extra 1 makes n itself reachable: for n = 3 the span is 4 and r lies in 0..3. For n = 0
    // the span is 1, so the division is valid and the answer is 0, yet both words are still drawn.
    uint64_t span = Magnitude(n) + 1;
    uint64_t r = Random63() % span;
    SetReal(result, n < 0 ? -double(r) : double(r));
}

void F_IRandomRange(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int64_t a = KVGetInt64(args, 0);
    int64_t b = KVGetInt64(args, 1);
    int64_t low = std::min(a, b), high = std::max(a, b);
    // Unsigned subtraction gives the right width even when the signed one would overflow: for -2
    // and 3 it wraps around to 5, and the span is 6.
    uint64_t span = uint64_t(high) - uint64_t(low) + 1; // 0 only for the full int64 range
    uint64_t r = Random63();
    if (span != 0) r %= span;
    // The sum is made in unsigned arithmetic and converted back, so a negative low works: -2 plus
    // r = 5 gives 3.
    SetReal(result, double(int64_t(uint64_t(low) + r)));
}

void F_RandomSetSeed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CheckSeedWritable();
    // Needed after the check because a suppressed error returns here; the seed and result then
    // stay as they were.
    if (g_RandomSeedReadOnly) return;
    Random_SetSeed(KVGetUint32(args, 0));
    SetReal(result, 0.0);
}

void F_RandomGetSeed(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RandomState state;
    Random_GetState(&state);
    SetReal(result, double(state.seed));
}

void F_Randomize(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    CheckSeedWritable();
    if (g_RandomSeedReadOnly) return;
    uint64_t t = uint64_t(Timing_GetTime() + Timing_GetStartCount());
    // Folds the clock value so that its fast-changing low bits also reach the upper half of the
    // 32-bit seed. For t = 0x12345 the low 32 bits of the three terms are 0x00012345, 0x1 and
    // 0x23450000, and the seed is 0x23442344.
    uint64_t mixed = ((t >> 32) + t) ^ ((t >> 16) & 0xFFFF) ^ (t << 16);
    uint32_t seed = uint32_t(mixed);
    Random_SetSeed(seed);
    // The new seed is returned so that a script can store it and replay the sequence through
    // F_RandomSetSeed; a double holds any 32-bit value exactly.
    SetReal(result, double(seed));
}

void F_PointDistance(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float dx = KVGetFloat(args, 2) - KVGetFloat(args, 0);
    float dy = KVGetFloat(args, 3) - KVGetFloat(args, 1);
    // The squares are floats too, so a difference beyond about 1.8e19 overflows to infinity.
    SetReal(result, double(std::sqrt(dx * dx + dy * dy)));
}

void F_PointDistance3D(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float dx = KVGetFloat(args, 3) - KVGetFloat(args, 0);
    float dy = KVGetFloat(args, 4) - KVGetFloat(args, 1);
    float dz = KVGetFloat(args, 5) - KVGetFloat(args, 2);
    SetReal(result, double(std::sqrt(dx * dx + dy * dy + dz * dz)));
}

void F_PointDirection(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float dx = KVGetFloat(args, 2) - KVGetFloat(args, 0);
    float dy = KVGetFloat(args, 3) - KVGetFloat(args, 1);
    float direction;
    // Vertical directions are handled apart so that they are exactly 90 or 270, and two equal
    // points give 0.
    if (dx == 0.0f) {
        direction = dy > 0 ? 270.0f : (dy < 0 ? 90.0f : 0.0f);
    } else {
        // Anticlockwise with y growing downwards; 0 - d keeps a zero result positive.
        float d = std::atan2(dy, dx) * 180.0f / kPiF;
        // With dx = 1 and dy = 1 (down and right) d is 45 and the answer 315; with dy = -1 d is
        // -45 and the answer 45.
        direction = d <= 0 ? 0.0f - d : 360.0f - d;
    }
    SetReal(result, double(direction));
}

void F_LengthDirX(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float length = KVGetFloat(args, 0);
    float direction = KVGetFloat(args, 1);
    SetReal(result, double(LengthDirSnap(length * std::cos(direction * kPiF / 180.0f))));
}

void F_LengthDirY(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float length = KVGetFloat(args, 0);
    float direction = KVGetFloat(args, 1);
    // Negated because y grows downwards, which matches F_PointDirection: length 10 at 90 degrees
    // gives -10, a step up.
    SetReal(result, double(LengthDirSnap(-(length * std::sin(direction * kPiF / 180.0f)))));
}

void F_DotProduct(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double x1 = KVGetReal(args, 0), y1 = KVGetReal(args, 1);
    double x2 = KVGetReal(args, 2), y2 = KVGetReal(args, 3);
    SetReal(result, x1 * x2 + y1 * y2);
}

void F_DotProduct3D(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double x1 = KVGetReal(args, 0), y1 = KVGetReal(args, 1), z1 = KVGetReal(args, 2);
    double x2 = KVGetReal(args, 3), y2 = KVGetReal(args, 4), z2 = KVGetReal(args, 5);
    SetReal(result, x1 * x2 + y1 * y2 + z1 * z2);
}

void F_DotProductNormalised(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float x1 = KVGetFloat(args, 0), y1 = KVGetFloat(args, 1);
    float x2 = KVGetFloat(args, 2), y2 = KVGetFloat(args, 3);
    // Dividing by both lengths leaves the cosine of the angle between the vectors: (1, 0) and (1,
    // 1) give about 0.707. A vector of length zero makes this 0 and the quotient NaN.
    float lengths = std::sqrt(x1 * x1 + y1 * y1) * std::sqrt(x2 * x2 + y2 * y2);
    SetReal(result, double((x1 * x2 + y1 * y2) / lengths));
}

void F_DotProduct3DNormalised(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float x1 = KVGetFloat(args, 0), y1 = KVGetFloat(args, 1), z1 = KVGetFloat(args, 2);
    float x2 = KVGetFloat(args, 3), y2 = KVGetFloat(args, 4), z2 = KVGetFloat(args, 5);
    float lengths = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1) * std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
    SetReal(result, double((x1 * x2 + y1 * y2 + z1 * z2) / lengths));
}

void F_MathSetEpsilon(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    double x = KVGetReal(args, 0);
    // Values outside 0 to just below 1, NaN included, are ignored without an error. Zero is
    // replaced by a tiny positive value because the strict test in Snap could never succeed
    // against 0.
    if (x >= 0.0 && x < 1.0) g_MathEpsilon = x == 0.0 ? 1e-11 : x;
}

void F_MathGetEpsilon(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, g_MathEpsilon);
}

void F_AngleDifference(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    float a = KVGetFloat(args, 0);
    float b = KVGetFloat(args, 1);
    // The inner fmod brings the difference within 360 either way, so adding 540 makes it positive
    // and the outer fmod can wrap it. For 10 and 350: -340, then 200, then 20. A difference of
    // exactly 180 comes out as -180.
    SetReal(result, double(std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f));
}
