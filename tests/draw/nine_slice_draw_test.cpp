// Nine-slice sprites drawn on the real device and read back: a 32 x 32 frame whose pixels
// name their own coordinates, borders of 8, drawn stretched, shrunk below its borders, with
// repeated, mirrored, single and hidden slices and mirrored by a negative scale; and when
// the cached geometry is built again.
#include "draw/nine_slice.h"

#include "draw/sprite.h"
#include "gfx/render_state_manager.h"
#include "gamewriter/image_writer.h"
#include "sprite_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kSprite = 0;
constexpr uint32_t kNone = 0xFFFFFFFFu; // the background shows

// Pixel (x, y) of the frame has red 8x and green 8y.
uint32_t Coded(int x, int y)
{
    return 0xFF000000u | uint32_t(8 * y) << 8 | uint32_t(8 * x);
}

class NineSliceDrawTest : public DrawTest
{
  protected:
    void SetUp() override
    {
        TestGame game = SmallGame();
        game.Texture({.width = 32, .height = 32, .image = Image_EncodePNG(RgbaImage(32, 32, Coded), 32, 32)});
        game.PageEntry({0, 0, 32, 32, 0, 0, 32, 32, 32, 32, 0});
        // Trimmed: only columns 4 to 28 of the frame hold pixels, kept at their place.
        game.PageEntry({4, 0, 24, 32, 4, 0, 24, 32, 32, 32, 0});
        for (int32_t entry : {0, 1})
            game.Sprite({.name = entry == 0 ? "spr_nine" : "spr_trimmed",
                         .width = 32,
                         .height = 32,
                         .frames = {entry},
                         .layoutVersion = 3,
                         .nineSlice = SSpriteNineSlice{.left = 8, .top = 8, .right = 8, .bottom = 8}});
        StartAndClear(game);
        GR_D3D_SetTextureInterpolation(false);
        m_nine = Sprite_Get(kSprite)->m_nineSlice;
        ASSERT_NE(m_nine, nullptr);
    }

    void Stretched(double w, double h, int sprite = kSprite)
    {
        GR_D3D_Clear(0xFF000000u, 1.0f, 3);
        Do("draw_sprite_stretched", {N(sprite), N(0), N(0), N(0), N(w), N(h)});
    }

    struct SProbe
    {
        int x, y;         // a pixel of the window
        uint32_t sourceX; // the frame pixel it shows, or kNone
        uint32_t sourceY;
    };
    void ExpectShows(const char* what, std::initializer_list<SProbe> probes)
    {
        for (const SProbe& p : probes) {
            const uint32_t want = p.sourceX == kNone ? 0xFF000000u : Coded(int(p.sourceX), int(p.sourceY));
            EXPECT_EQ(Pixel(p.x, p.y), want) << what << " at (" << p.x << ", " << p.y << ")";
        }
    }

    CNineSliceData* m_nine = nullptr;
};

TEST_F(NineSliceDrawTest, StretchedCornersKeepTheirSize)
{
    Stretched(64, 48);
    // Columns 0-8, 8-56 (the centre's 8-24 three times), 56-64; rows 0-8, 8-40 (twice), 40-48.
    ExpectShows("64 x 48", {{0, 0, 0, 0},
                            {7, 7, 7, 7},
                            {9, 4, 8, 4},
                            {55, 4, 23, 4},
                            {56, 4, 24, 4},
                            {63, 47, 31, 31},
                            {4, 9, 4, 8},
                            {4, 39, 4, 23},
                            {4, 40, 4, 24},
                            {31, 23, 15, 15}});
    Stretched(12, 12);
    // The left border fits; the right one keeps 4 pixels, the centre none.
    ExpectShows("12 x 12", {{7, 7, 7, 7}, {8, 0, 24, 0}, {11, 11, 27, 27}, {12, 0, kNone, 0}});
    Stretched(6, 6);
    ExpectShows("6 x 6", {{5, 5, 5, 5}, {0, 5, 0, 5}, {6, 0, kNone, 0}, {0, 6, kNone, 0}});
}

TEST_F(NineSliceDrawTest, TileModesOfTheTopEdgeAndTheCentre)
{
    struct SCase
    {
        const char* what;
        int32_t top, centre;
        std::initializer_list<SProbe> probes;
    };
    // The target is 56 x 32: the top edge spans 40 pixels with a 16-pixel slice.
    const SCase cases[] = {
        {"repeat: 16, 16 and the last cut to 8", 1, 0, {{8, 2, 8, 2}, {23, 2, 23, 2}, {24, 2, 8, 2}, {40, 2, 8, 2},
                                                        {47, 2, 15, 2}, {48, 2, 24, 2}}},
        {"mirror: the second tile flipped", 2, 0, {{8, 2, 8, 2}, {24, 2, 23, 2}, {39, 2, 8, 2}, {40, 2, 8, 2}}},
        {"once: one slice, the rest empty", 3, 0, {{8, 2, 8, 2}, {23, 2, 23, 2}, {30, 2, kNone, 0}, {48, 2, 24, 2}}},
        {"hidden centre, borders drawn", 0, 4, {{28, 16, kNone, 0}, {4, 16, 4, 16}, {28, 2, 16, 2}}},
    };
    for (const SCase& c : cases) {
        for (int32_t& mode : m_nine->m_tileMode)
            mode = 0;
        m_nine->m_tileMode[1] = c.top;
        m_nine->m_tileMode[4] = c.centre;
        m_nine->m_dirty = true;
        Stretched(56, 32);
        ExpectShows(c.what, c.probes);
    }
}

TEST_F(NineSliceDrawTest, NegativeScaleMirrorsAboutTheOrigin)
{
    // Both paths: all stretch, and with a repeated centre.
    for (const int32_t centre : {0, 1}) {
        m_nine->m_tileMode[4] = centre;
        m_nine->m_dirty = true;
        GR_D3D_Clear(0xFF000000u, 1.0f, 3);
        Do("draw_sprite_ext", {N(kSprite), N(0), N(64), N(0), N(-2), N(1), N(0), N(0xFFFFFF), N(1)});
        const std::string what = centre != 0 ? "repeated centre" : "stretched";
        // The left border lands at 56-64, mirrored; the right one at 0-8.
        ExpectShows(what.c_str(), {{63, 4, 0, 4}, {56, 4, 7, 4}, {0, 4, 31, 4}, {7, 4, 24, 4}});
    }
}

TEST_F(NineSliceDrawTest, TrimmedFramesDrawOnlyTheirImage)
{
    constexpr int kTrimmed = 1;
    CNineSliceData* trimmed = Sprite_Get(kTrimmed)->m_nineSlice;
    // Both paths: all stretch, and with a repeated left edge and centre.
    for (const int32_t mode : {0, 1}) {
        trimmed->m_tileMode[0] = trimmed->m_tileMode[4] = mode;
        trimmed->m_dirty = true;
        Stretched(48, 32, kTrimmed);
        // The left border's first 4 and the right border's last 4 columns are empty; the
        // centre (8-24, stretched to 8-40) is whole.
        const std::string what = mode != 0 ? "tiled" : "stretched";
        ExpectShows(what.c_str(), {{3, 4, kNone, 0}, {4, 4, 4, 4}, {8, 10, 8, 10}, {43, 4, 27, 4},
                                   {44, 20, kNone, 0}});
    }
}

TEST_F(NineSliceDrawTest, CacheIsBuiltAgainOnlyForNewSettingsSizeOrFrame)
{
    m_nine->m_tileMode[4] = 1;
    m_nine->m_dirty = true;
    Stretched(40, 40);
    const int32_t built = m_nine->m_cacheBuilds;
    Stretched(40, 40);
    EXPECT_EQ(m_nine->m_cacheBuilds, built); // the same size again
    for (int i = 0; i < 4; ++i)
        Stretched(i % 2 == 0 ? 56 : 40, 40);
    EXPECT_EQ(m_nine->m_cacheBuilds, built + 4); // two sizes alternately
    m_nine->m_left = 4;
    m_nine->m_dirty = true;
    Stretched(40, 40);
    EXPECT_EQ(m_nine->m_cacheBuilds, built + 5);
    // The all-stretch settings never use the cache.
    m_nine->m_tileMode[4] = 0;
    Stretched(20, 20);
    EXPECT_EQ(m_nine->m_cacheBuilds, built + 5);
}

TEST_F(NineSliceDrawTest, AHugeTargetStopsAtTheTileLimit)
{
    m_nine->m_tileMode[4] = 1;
    m_nine->m_dirty = true;
    CCaptureConsole debug(g_DebugConsole);
    Stretched(100000, 100000); // about 39 million centre tiles
    EXPECT_LE(m_nine->m_cache.size(), size_t(kNineSliceMaxTiles + 8) * 6);
    EXPECT_EQ(debug.m_text, "Nine-slice sprite spr_nine at 100000 x 100000 needs more than 65536 tiles: the rest "
                            "are not drawn\n");
    ExpectShows("the corner still draws", {{4, 4, 4, 4}});
}

} // namespace
