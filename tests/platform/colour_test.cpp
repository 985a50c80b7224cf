/*
 * Colours are checked here as integers with red in the low byte and blue in the third, and as hue,
 * saturation and value that each run from 0 to 255. Tables drive the conversion each way, a round
 * trip joins the two, and clamping, merging and byte packing get exact results. The last test
 * turns to rounding a size up to a power of two.
 */
#include "platform/colour.h"

#include <gtest/gtest.h>

namespace {

TEST(Colour, RGBToHSV)
{
    struct SCase
    {
        uint32_t colour;
        float hue, saturation, value;
    };
    // Hue is degrees * 255 / 360, so 300 degrees gives 212.5. Black and grey have no hue of their
    // own, and the conversion must answer 0 for it and for saturation.
    const SCase cases[] = {
        {0x0000FF, 0.0f, 255.0f, 255.0f},   // red
        {0x00FF00, 85.0f, 255.0f, 255.0f},  // green: 120 degrees
        {0xFF0000, 170.0f, 255.0f, 255.0f}, // blue: 240 degrees
        {0x000000, 0.0f, 0.0f, 0.0f},       {0x808080, 0.0f, 0.0f, 128.0f},
        {0xFF00FF, 212.5f, 255.0f, 255.0f}, // magenta: 300 degrees
    };
    for (const SCase& c : cases) {
        const SHSV hsv = Colour_RGBToHSV(c.colour);
        EXPECT_NEAR(hsv.hue, c.hue, 1e-3f) << std::hex << c.colour;
        EXPECT_NEAR(hsv.saturation, c.saturation, 1e-3f) << std::hex << c.colour;
        EXPECT_NEAR(hsv.value, c.value, 1e-3f) << std::hex << c.colour;
    }
}

TEST(Colour, HSVToRGB)
{
    struct SCase
    {
        SHSV hsv;
        uint32_t colour;
    };
    const SCase cases[] = {
        {{0, 0, 128}, 0x808080},   {{255, 255, 255}, 0x0000FF}, // hue 255 is 360 degrees, which wraps to red
        {{0, 255, 255}, 0x0000FF}, {{85, 255, 255}, 0x00FF00},  {{170, 255, 255}, 0xFF0000},
        {{0, 0, 0}, 0x000000},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Colour_HSVToRGB(c.hsv), c.colour) << c.hsv.hue << "," << c.hsv.saturation;
}

TEST(Colour, RoundTripKeepsPrimaryAndGreyColours)
{
    // The comparison is exact, so float error from both conversions has to round away in each
    // channel.
    for (uint32_t colour : {0x0000FFu, 0x00FF00u, 0xFF0000u, 0xFFFFFFu, 0x404040u, 0x00FFFFu})
        EXPECT_EQ(Colour_HSVToRGB(Colour_RGBToHSV(colour)), colour) << std::hex << colour;
}

TEST(Colour, ClampHSV)
{
    // Each component is limited on its own: -5 rises to 0, 300 drops to 255, and 12.5 keeps its
    // fraction.
    const SHSV hsv = Colour_ClampHSV(-5.0f, 300.0f, 12.5f);
    EXPECT_EQ(hsv.hue, 0.0f);
    EXPECT_EQ(hsv.saturation, 255.0f);
    EXPECT_EQ(hsv.value, 12.5f);
}

TEST(Colour, MergeRoundsHalfToEven)
{
    EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 0.5f), 0x808080u); // 127.5 -> 128
    EXPECT_EQ(Colour_Merge(0x000000, 0x030303, 0.5f), 0x020202u); // 1.5 -> 2
    EXPECT_EQ(Colour_Merge(0x000000, 0x050505, 0.5f), 0x020202u); // 2.5 -> 2
    // Amounts 0 and 1 must give back the first and second colour unchanged.
    EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 0.0f), 0x0000FFu);
    EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 1.0f), 0xFF0000u);
}

TEST(Colour, TriplePacking)
{
    const SColourTriple triple = Colour_FromBytes(0x11, 0x22, 0x33);
    EXPECT_EQ(triple.red, 0x11);
    EXPECT_EQ(triple.blue, 0x33);
    EXPECT_EQ(Colour_ToInt(triple), 0x332211u);
}

TEST(Colour, NextPowerOfTwo)
{
    struct SCase
    {
        uint32_t n, want;
    };
    // Powers of two map to themselves and 0 stays 0. 0x80000000 is the largest power that 32 bits
    // hold.
    const SCase cases[] = {{0, 0}, {1, 1},       {2, 2},       {3, 4},
                           {5, 8}, {4096, 4096}, {4097, 8192}, {0x80000000u, 0x80000000u}};
    for (const SCase& c : cases)
        EXPECT_EQ(NextPowerOfTwo(c.n), c.want) << c.n;
    EXPECT_FALSE(Platform_UseDirectVertexCopy());
}

} // namespace
