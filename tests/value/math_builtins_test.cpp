// Math built-ins: the snapping and inverse rules around the epsilon, rounding, the variadic
// picks, the single-precision direction helpers, the random interface and the seed lock.
#include "value/math_builtins.h"

#include <cmath>

#include "builtin_fixture.h"
#include "platform/random.h"
#include "rollback/rollback_state.h"

namespace {

// Both globals outlast a test, so a changed epsilon or a seed lock left on would alter the results
// of whichever test runs next. TearDown puts back 0.00001 and 0, and the expectations below assume
// those values at the start.
class MathTest : public BuiltinTest
{
  protected:
    void TearDown() override
    {
        g_MathEpsilon = 0.00001;
        g_RandomSeedReadOnly = 0;
        BuiltinTest::TearDown();
    }
};

// This is the nearest double to pi, not pi itself, so the library's sine of it is about 1.2e-16.
// The table's exact 0 for sin(pi) therefore depends on near-zero results being snapped.
constexpr double kPi = 3.141592653589793;

} // namespace

TEST_F(MathTest, OneArgumentResults)
{
    struct SCase
    {
        BuiltinHandler f;
        double in;
        double want;
        const char* what;
    };
    const SCase cases[] = {
        {F_Round, -2.5, -2, "round(-2.5)"},
        {F_Round, 2.5, 2, "round(2.5)"},
        {F_Round, 1.5, 2, "round(1.5)"},
        {F_Round, 0.5, 0, "round(0.5)"},
        {F_Round, 1e300, 9223372036854775807.0, "round(1e300) saturates"},
        {F_Round, -1e300, -9223372036854775808.0, "round(-1e300) saturates"},
        {F_Sign, -0.0, 0, "sign(-0)"},
        {F_Sign, NAN, -1, "sign(nan)"},
        {F_Sign, 3, 1, "sign(3)"},
        {F_Frac, -1.25, -0.25, "frac(-1.25)"},
        {F_Sin, kPi, 0, "sin(pi)"},
        {F_Cos, kPi / 2, 0, "cos(pi/2)"},
        {F_DegToRad, 180, kPi, "degtorad(180)"},
        {F_ArcCos, 1.000001, 0, "arccos(1.000001)"},
        {F_DSin, 180, 0, "dsin(180)"},
        {F_DArcCos, -1.000001, 180, "darccos(-1.000001)"},
        {F_Abs, -3, 3, "abs(-3)"},
        {F_Sqr, -3, 9, "sqr(-3)"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Num(Call(c.f, {Real(c.in)})), c.want) << c.what;
    // Negative zero compares equal to 0, so only the sign bit can show that it survived.
    EXPECT_TRUE(std::signbit(Num(Call(F_Sqrt, {Real(-0.0)})))) << "sqrt(-0) stays -0";
}

TEST_F(MathTest, DomainErrors)
{
    // The excess here is 1e-4, ten times the default epsilon, so the input is refused rather than
    // pulled back to 1.
    EXPECT_EQ(ErrorOf(F_ArcCos, {Real(1.0001)}), "Error in function arccos().");
    EXPECT_EQ(ErrorOf(F_ArcSin, {Real(-1.1)}), "Error in function arcsin().");
    // The degree variant reports the same function name as the radian one.
    EXPECT_EQ(ErrorOf(F_DArcSin, {Real(2)}), "Error in function arcsin().");
    EXPECT_EQ(ErrorOf(F_Sqrt, {Real(-1)}), "Cannot apply sqrt to negative number.");
    EXPECT_EQ(ErrorOf(F_Sqrt, {Real(NAN)}), "Cannot apply sqrt to NaN");
    EXPECT_EQ(ErrorOf(F_Ln, {Real(0)}), "") << "log of 0 is the library's -inf, not an error";
}

TEST_F(MathTest, VariadicPicks)
{
    EXPECT_EQ(Num(Call(F_Max, {Real(1), Real(3), Real(2)})), 3);
    EXPECT_EQ(Num(Call(F_Max, {})), 0);
    RValue first = Call(F_Max, {RValue_MakeInt32(3), Real(3)});
    EXPECT_EQ(RValue_Kind(first), uint32_t(VALUE_INT32)) << "the first of equal extremes keeps its kind";
    EXPECT_EQ(Num(Call(F_Min, {Real(4), Real(-1), Real(-1)})), -1);
    // With an even count the upper middle value wins: sorted 1, 2, 3, 4 gives 3, not the average
    // 2.5.
    EXPECT_EQ(Num(Call(F_Median, {Real(4), Real(1), Real(3), Real(2)})), 3);
    EXPECT_EQ(Num(Call(F_Median, {Real(5)})), 5);
    EXPECT_EQ(Num(Call(F_Mean, {Real(1), Real(2)})), 1.5);
    EXPECT_EQ(Num(Call(F_Choose, {})), 0);
    // A single argument makes the random pick predictable.
    EXPECT_EQ(Text(Call(F_Choose, {Str("a")})), "a");
    // The result fits raising to the low bound first and capping at the high one second: 5 becomes
    // 10, then 0. The opposite order would give 10.
    EXPECT_EQ(Num(Call(F_Clamp, {Real(5), Real(10), Real(0)})), 0) << "low above high gives high";
    // The amount is not limited to 0..1: 0 + (10 - 0) * 2 is 20.
    EXPECT_EQ(Num(Call(F_Lerp, {Real(0), Real(10), Real(2)})), 20);
}

TEST_F(MathTest, DirectionsAndDistances)
{
    struct SCase
    {
        double x2, y2, want;
    };
    // Angles run counterclockwise in degrees while y grows downwards, so a target at (0, 10) lies
    // at 270. Two equal points give 0.
    for (const SCase& c :
         {SCase{0, 10, 270}, SCase{10, 0, 0}, SCase{0, -10, 90}, SCase{-10, 0, 180}, SCase{0, 0, 0}})
        EXPECT_EQ(Num(Call(F_PointDirection, {Real(0), Real(0), Real(c.x2), Real(c.y2)})), c.want)
            << c.x2 << "," << c.y2;
    EXPECT_FALSE(std::signbit(Num(Call(F_PointDirection, {Real(0), Real(0), Real(10), Real(0)}))));
    EXPECT_EQ(Num(Call(F_LengthDirX, {Real(10), Real(90)})), 0);
    EXPECT_EQ(Num(Call(F_LengthDirY, {Real(10), Real(90)})), -10);
    EXPECT_EQ(Num(Call(F_PointDistance, {Real(0), Real(0), Real(3), Real(4)})), 5);
    // The difference is wrapped by full turns: 10 - 350 is -340, and adding 360 gives 20. A half
    // turn comes out as -180, not 180.
    EXPECT_EQ(Num(Call(F_AngleDifference, {Real(10), Real(350)})), 20);
    EXPECT_EQ(Num(Call(F_AngleDifference, {Real(350), Real(10)})), -20);
    EXPECT_EQ(Num(Call(F_AngleDifference, {Real(0), Real(180)})), -180);
    // A zero vector has no length to divide by, so the result is NaN and no error is raised.
    EXPECT_TRUE(std::isnan(Num(Call(F_DotProductNormalised, {Real(0), Real(0), Real(1), Real(0)}))));
}

TEST_F(MathTest, EpsilonSetting)
{
    // Both 1 and a negative value are ignored without an error, so the default is still in place
    // afterwards. Zero is accepted but raised to the floor of 1e-11.
    Call(F_MathSetEpsilon, {Real(1)});
    Call(F_MathSetEpsilon, {Real(-0.1)});
    EXPECT_EQ(Num(Call(F_MathGetEpsilon, {})), 0.00001);
    RValue r = Call(F_MathSetEpsilon, {Real(0)});
    EXPECT_TRUE(IsUndefined(r));
    EXPECT_EQ(g_MathEpsilon, 1e-11);
    EXPECT_EQ(ErrorOf(F_ArcCos, {Real(1.000001)}), "Error in function arccos().") << "a tighter epsilon";
}

TEST_F(MathTest, RandomRangesAndSeed)
{
    Call(F_RandomSetSeed, {Real(1234)});
    EXPECT_EQ(Num(Call(F_RandomGetSeed, {})), 1234);
    // A negative limit mirrors the range: -3 yields whole numbers from -3 to 0, both ends allowed.
    // Reversed bounds are put in order, and the upper one is excluded.
    for (int i = 0; i < 200; ++i) {
        double n = Num(Call(F_IRandom, {Real(-3)}));
        EXPECT_TRUE(n >= -3 && n <= 0 && n == std::floor(n)) << n;
        double r = Num(Call(F_RandomRange, {Real(5), Real(2)}));
        EXPECT_TRUE(r >= 2 && r < 5) << r;
    }
    EXPECT_EQ(Num(Call(F_IRandomRange, {Real(5), Real(5)})), 5);
    EXPECT_EQ(Num(Call(F_IRandom, {Real(0)})), 0);
    // The same seed replays the same numbers.
    Call(F_RandomSetSeed, {Real(99)});
    // Each draw advances the generator, so the seed must be set directly before both draws for
    // them to match.
    double a = Num(Call(F_Random, {Real(100)}));
    Call(F_RandomSetSeed, {Real(99)});
    EXPECT_EQ(Num(Call(F_Random, {Real(100)})), a);
}

TEST_F(MathTest, SeedIsReadOnlyDuringRollback)
{
    Call(F_RandomSetSeed, {Real(7)});
    g_RandomSeedReadOnly = 1;
    // A refused call must leave the seed alone, which is why 7 is still read back after both
    // errors.
    EXPECT_EQ(ErrorOf(F_RandomSetSeed, {Real(8)}), "The random number seed is set to be read-only");
    EXPECT_EQ(ErrorOf(F_Randomize, {}), "The random number seed is set to be read-only");
    EXPECT_EQ(Num(Call(F_RandomGetSeed, {})), 7);
    g_RandomSeedReadOnly = 0;
    double seed = Num(Call(F_Randomize, {}));
    EXPECT_EQ(Num(Call(F_RandomGetSeed, {})), seed);
}
