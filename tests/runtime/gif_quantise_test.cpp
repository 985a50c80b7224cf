// The GIF colour quantiser on small generated pictures.
#include "runtime/gif_quantise.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Runs the quantiser on generated pictures and checks the palette and the index it gives for each
// pixel. Quantise allocates both outputs and makes the call, Blocks and Rgb build the input with
// red in the lowest byte, and Distance measures the error of a chosen entry.
uint32_t Rgb(int red, int green, int blue)
{
    return uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16 | 0xFF000000u;
}

// Adds up the differences of the three channels and ignores alpha.
int Distance(const SGifColour& c, uint32_t pixel)
{
    return std::abs(int(c.red) - int(pixel & 0xFF)) + std::abs(int(c.green) - int((pixel >> 8) & 0xFF)) +
           std::abs(int(c.blue) - int((pixel >> 16) & 0xFF));
}

struct SResult
{
    std::vector<SGifColour> palette = std::vector<SGifColour>(256);
    std::vector<uint8_t> indices;
};

SResult Quantise(const std::vector<uint32_t>& pixels)
{
    SResult r;
    // The quantiser writes one index per pixel into the caller's memory, so the room must exist
    // before the call.
    r.indices.resize(pixels.size());
    GifQuantise_Run(pixels.data(), int32_t(pixels.size()), r.palette.data(), r.indices.data());
    return r;
}

// Blocks of a few colours, in rows of 60 pixels.
std::vector<uint32_t> Blocks(int pixels, const std::vector<uint32_t>& colours)
{
    std::vector<uint32_t> picture(static_cast<size_t>(pixels));
    // With four colours each band is 15 pixels wide: i = 15 gives 15 * 4 / 60 = 1.
    for (int i = 0; i < pixels; ++i)
        picture[size_t(i)] = colours[size_t((i % 60) * colours.size() / 60)];
    return picture;
}

TEST(GifQuantise, FewColoursComeOutNearlyExact)
{
    const std::vector<uint32_t> colours = {Rgb(200, 30, 40), Rgb(20, 180, 90), Rgb(60, 60, 220), Rgb(250, 240, 10)};
    // 3000 pixels: exactly the 100 samples of the full schedule; 600 and 503: fewer samples
    // than cycles, so rate and radius shrink after every one.
    for (int pixels : {3000, 600, 503, 20000}) {
        const std::vector<uint32_t> picture = Blocks(pixels, colours);
        const SResult r = Quantise(picture);
        int worst = 0;
        for (size_t i = 0; i < picture.size(); ++i)
            worst = std::max(worst, Distance(r.palette[r.indices[i]], picture[i]));
        // The bound is on the sum of three channels, about 8 for each.
        EXPECT_LE(worst, 24) << pixels << " pixels";
    }
}

TEST(GifQuantise, PaletteKeepsTheReservedColoursAndIsSortedByGreen)
{
    const uint32_t first = Rgb(13, 77, 201);
    std::vector<uint32_t> picture = Blocks(5000, {Rgb(200, 30, 40), Rgb(20, 180, 90)});
    // One pixel in 5000 has this colour, yet it must come out exactly, because the first pixel's
    // colour is reserved.
    picture[0] = first;
    const SResult r = Quantise(picture);
    auto has = [&r](int red, int green, int blue) {
        for (const SGifColour& c : r.palette)
            if (c.red == red && c.green == green && c.blue == blue) return true;
        return false;
    };
    EXPECT_TRUE(has(0, 0, 0));
    EXPECT_TRUE(has(255, 255, 255));
    EXPECT_TRUE(has(13, 77, 201));
    EXPECT_EQ(Distance(r.palette[r.indices[0]], first), 0);
    for (size_t i = 1; i < r.palette.size(); ++i)
        EXPECT_LE(r.palette[i - 1].green, r.palette[i].green) << "entry " << i;
}

// The search from the green index finds the nearest entry by city-block distance.
TEST(GifQuantise, EveryPixelGetsItsNearestEntry)
{
    // A fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> channel(0, 255);
    std::vector<uint32_t> picture(4000);
    for (uint32_t& p : picture)
        p = Rgb(channel(random), channel(random), channel(random));
    const SResult r = Quantise(picture);
    for (size_t i = 0; i < picture.size(); ++i) {
        // Above the largest possible distance, 3 * 255 = 765.
        int nearest = 1000;
        for (const SGifColour& c : r.palette)
            nearest = std::min(nearest, Distance(c, picture[i]));
        // Compares distances rather than indices, as several entries may be equally near.
        ASSERT_EQ(Distance(r.palette[r.indices[i]], picture[i]), nearest) << "pixel " << i;
    }
}

} // namespace
