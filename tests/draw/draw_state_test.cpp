// The draw state and colour built-ins: alpha and circle-precision rules, colour maths, the
// corner colours of textured quads, and the option colour.
#include "draw/draw_state.h"

#include "draw_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Sets the drawing state through the built-ins and compares what they return with the globals
// behind them, such as the colour word that also carries alpha in its top byte. The colour maths
// and quad colour tests are tables of inputs and exact results, including values out of range.
// Because the state is global, a test that changes it must put it back: TearDown resets alpha,
// circle precision and corner ids, and the option colour test restores the rest itself.
class DrawStateTest : public DrawTest
{
  protected:
    void SetUp() override { StartAndClear(SmallGame()); }

    void TearDown() override
    {
        // Reset while the game is still running, before the base class ends it.
        GR_Draw_SetAlpha(1.0f);
        GR_Draw_SetCirclePrecision(24);
        g_CornerIdEnabled = false;
        DrawTest::TearDown();
    }
};

TEST_F(DrawStateTest, AlphaIsKeptAsATruncatedByte)
{
    struct SCase
    {
        double set, want;
    };
    // Alpha is limited to 0..1, multiplied by 255 and cut to a whole number: 0.5 gives 127.5, kept
    // as 127, and 0.999 gives 254.7, kept as 254. The getter therefore does not return quite what
    // was set.
    const SCase cases[] = {{0.5, 127.0 / 255.0}, {-3, 0}, {7, 1}, {1, 1}, {0.999, 254.0 / 255.0}};
    for (const SCase& c : cases) {
        Do("draw_set_alpha", {N(c.set)});
        EXPECT_NEAR(Real("draw_get_alpha", {}), c.want, 1e-7) << "alpha " << c.set;
        // The alpha byte is held twice, alone and at the top of the colour word, and the two must
        // agree.
        EXPECT_EQ(g_DrawColour >> 24, uint32_t(g_DrawAlpha)) << "alpha " << c.set;
    }
}

TEST_F(DrawStateTest, ColourKeepsItsLowBytesAndTheAlpha)
{
    Do("draw_set_alpha", {N(0.5)});
    Do("draw_set_color", {N(double(0x12345678))});
    // The 0x12 at the top of the argument is dropped and the alpha byte 0x7F stays in its place.
    EXPECT_EQ(g_DrawColour, 0x7F345678u);
    EXPECT_EQ(Real("draw_get_colour", {}), double(0x345678));
}

TEST_F(DrawStateTest, CirclePrecisionIsAMultipleOfFourUpTo64)
{
    // Values are limited to 4..64 and rounded down to a multiple of 4: 10 gives 8, 63 gives 60,
    // and 3 is raised to 4.
    const int cases[][2] = {{3, 4}, {10, 8}, {100, 64}, {-1, 4}, {66, 64}, {63, 60}, {24, 24}};
    for (const auto& c : cases) {
        Do("draw_set_circle_precision", {N(c[0])});
        EXPECT_EQ(Real("draw_get_circle_precision", {}), c[1]) << "precision " << c[0];
        // The last entry closes the circle.
        EXPECT_NEAR(g_CircleCos[c[1]], 1.0f, 1e-6f);
        EXPECT_NEAR(g_CircleSin[c[1]], 0.0f, 1e-6f);
        // A quarter of the way round the sine is 1. The multiple of 4 makes this an exact entry,
        // such as 2 of 8.
        EXPECT_NEAR(g_CircleSin[c[1] / 4], 1.0f, 1e-6f);
    }
}

TEST_F(DrawStateTest, ColourMaths)
{
    struct SCase
    {
        const char* name;
        std::vector<double> args;
        double want;
    };
    // Red is the low byte. Components are not limited when combined, so a green of 256 spills into
    // blue as 65536. The merge amount is not limited either: 255 * 2 = 510 wraps to 254 in its
    // byte. A saturation of 300, in contrast, counts as 255.
    const SCase cases[] = {
        {"make_colour_rgb", {255, 255, 255}, 16777215},
        {"make_color_rgb", {0, 256, 0}, 65536},
        {"make_colour_rgb", {0, 0, 1}, 65536},
        {"make_colour_rgb", {256, 0, 0}, 256},
        {"merge_colour", {0, 255, 0.5}, 128},
        {"merge_color", {0, 255, 2}, 254},
        {"colour_get_hue", {65280}, 85},
        {"color_get_blue", {-1}, 255},
        {"colour_get_red", {0x123456}, 0x56},
        {"colour_get_green", {0x123456}, 0x34},
        {"colour_get_value", {0x0000FF}, 255},
        {"colour_get_saturation", {0x808080}, 0},
        {"make_colour_hsv", {0, 255, 255}, 255},
        {"make_colour_hsv", {85, 300, 255}, 65280},
    };
    for (const SCase& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(N(a));
        EXPECT_EQ(Real(c.name, args), c.want) << c.name;
    }
}

TEST_F(DrawStateTest, QuadColoursCarryAlphaAndCornerIds)
{
    struct SCase
    {
        uint32_t colour;
        float alpha;
        bool cornerIds;
        uint32_t want[4];
    };
    // With corner ids on, the corner number replaces two colour bits: its bit 0 goes to the lowest
    // bit of red and its bit 1 to the lowest bit of blue. For 0x030303, corner 1 gives 0x020303
    // and corner 2 gives 0x030302. The order of the cases matters, since the third repeats a
    // colour with another alpha.
    const SCase cases[] = {
        {0xFFFFFF, 1.0f, true, {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFF}},
        {0xFFFFFF, 0.5f, false, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
        {0xFFFFFF, 1.0f, false, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}}, // after 0.5: rebuilt
        {0x123456, 1.5f, false, {0xFF123456, 0xFF123456, 0xFF123456, 0xFF123456}},
        {0x123456, -0.2f, false, {0x00123456, 0x00123456, 0x00123456, 0x00123456}},
        {0x030303, 1.0f, true, {0xFF020302, 0xFF020303, 0xFF030302, 0xFF030303}},
    };
    for (const SCase& c : cases) {
        g_CornerIdEnabled = c.cornerIds;
        uint32_t got[4];
        GR_GetQuadColours(c.colour, c.alpha, got);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(got[i], c.want[i]) << std::hex << "colour " << c.colour << " alpha " << c.alpha << " corner " << i;
    }
}

TEST_F(DrawStateTest, OptionColourSetsTheWholeWordAndGamesWithLayersStartInIt)
{
    // TearDown does not restore the default colour, so both words are saved here and put back at
    // the end.
    const uint32_t savedDefault = g_DefaultDrawColour, savedColour = g_DrawColour;
    GR_Draw_SetOptionColour(0x80FF0000);
    EXPECT_EQ(g_DrawColour, 0x80FF0000u);
    // Moves the current colour away from the option colour, so the next check can tell that
    // PrepareGame brought it back.
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_PrepareGame(); // the test game has layers (major version 2)
    EXPECT_EQ(g_DrawColour, 0x80FF0000u);
    GR_Draw_ResetState();
    EXPECT_EQ(g_DrawAlpha, 255);
    g_DefaultDrawColour = savedDefault;
    g_DrawColour = savedColour;
}

} // namespace
