// Textured quads drawn from a game's texture page and read back from the frame: placement,
// scaling, trim, corner ids, tiling, and the cases that draw nothing.
#include "gfx/textured_quad.h"

#include "draw/draw_state.h"
#include "game_fixture.h"
#include "gamewriter/image_writer.h"
#include "gfx/graphics_device.h"
#include "gfx/render_state_manager.h"
#include "gfx/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u,
                   kYellow = 0xFF00FFFFu, kWhite = 0xFFFFFFFFu;

// A 24 x 16 page: four 8 x 8 quadrants (red, green / blue, yellow) and a white strip on
// the right.
std::vector<uint8_t> Page()
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 24; x++) {
            uint32_t c = x >= 16 ? kWhite : y < 8 ? (x < 8 ? kRed : kGreen) : (x < 8 ? kBlue : kYellow);
            for (int i = 0; i < 4; i++)
                rgba.push_back(uint8_t(c >> (8 * i)));
        }
    }
    return Image_EncodePNG(rgba, 24, 16);
}

class TexturedQuadTest : public GameTest
{
  protected:
    void SetUp() override
    {
        TestGame game = SmallGame();
        game.Texture({.width = 24, .height = 16, .image = Page()});
        game.PageEntry({0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0}); // the quadrants
        game.PageEntry({16, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0});      // white
        game.PageEntry({0, 0, 8, 8, 4, 4, 8, 8, 16, 16, 0});     // red, trimmed from a 16 x 16 image
        game.PageEntry({16, 0, 1, 8, 0, 0, 0, 8, 1, 8, 0});      // white, crop width 0
        Start(game);
        GR_D3D_SetTextureInterpolation(false);
        GR_D3D_Clear(kBlack, 1.0f, 3);
    }
};

TEST_F(TexturedQuadTest, ScaledEntryCoversItsPixelsOnly)
{
    ASSERT_TRUE(TexturePageEntry_DrawExt(PageEntry(0), 0, 0, 10, 10, 2, 2, 0, 0xFFFFFF, 1.0f));
    const std::vector<uint8_t> px = ReadScreen();
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(At(px, 18, 18), kRed);
    EXPECT_EQ(At(px, 34, 18), kGreen);
    EXPECT_EQ(At(px, 18, 34), kBlue);
    EXPECT_EQ(At(px, 34, 34), kYellow);
    EXPECT_EQ(At(px, 10, 10), kRed);
    EXPECT_EQ(At(px, 41, 41), kYellow);
    EXPECT_EQ(At(px, 9, 9), kBlack);
    EXPECT_EQ(At(px, 42, 42), kBlack);
}

TEST_F(TexturedQuadTest, CornerIdsMarkTheFourCorners)
{
    g_CornerIdEnabled = true;
    ASSERT_TRUE(TexturePageEntry_DrawExt(PageEntry(1), 0, 0, 20, 4, 4, 4, 0, 0xFFFFFF, 1.0f));
    g_CornerIdEnabled = false;
    const std::vector<uint8_t> px = ReadScreen();
    EXPECT_EQ(At(px, 20, 4), 0xFFFEFFFEu);  // top-left: red 254, blue 254
    EXPECT_EQ(At(px, 51, 4), 0xFFFEFFFFu);  // top-right: red 255
    EXPECT_EQ(At(px, 51, 35), 0xFFFFFFFEu); // bottom-right: blue 255
    EXPECT_EQ(At(px, 20, 35), 0xFFFFFFFFu); // bottom-left: both
}

TEST_F(TexturedQuadTest, TrimmedEntryKeepsItsPlaceInTheUntrimmedImage)
{
    // Origin at the untrimmed centre: the red part sits 4 pixels in from each corner.
    ASSERT_TRUE(TexturePageEntry_DrawExt(PageEntry(2), 8, 8, 32, 24, 2, 2, 0, 0xFFFFFF, 1.0f));
    std::vector<uint8_t> px = ReadScreen();
    EXPECT_EQ(At(px, 24, 16), kRed);
    EXPECT_EQ(At(px, 39, 31), kRed);
    EXPECT_EQ(At(px, 23, 16), kBlack);
    EXPECT_EQ(At(px, 40, 31), kBlack);
    // Turned half a turn about the same point it covers the same pixels.
    GR_D3D_Clear(kBlack, 1.0f, 3);
    ASSERT_TRUE(TexturePageEntry_DrawExt(PageEntry(2), 8, 8, 32, 24, 2, 2, float(M_PI), 0xFFFFFF, 1.0f));
    px = ReadScreen();
    EXPECT_EQ(At(px, 24, 16), kRed);
    EXPECT_EQ(At(px, 39, 31), kRed);
    EXPECT_EQ(At(px, 40, 31), kBlack);
}

TEST_F(TexturedQuadTest, PartsOfATrimmedEntryStartWhereItsPixelsDo)
{
    // Untrimmed (2, 2)-(10, 10) of an image whose pixels are (4, 4)-(12, 12): two columns and
    // rows of the part are trimmed away, so red covers (2, 2)-(8, 8) of the quad.
    ASSERT_TRUE(TexturePageEntry_DrawPart(PageEntry(2), 2, 2, 8, 8, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f));
    ASSERT_TRUE(TexturePageEntry_DrawGeneral(PageEntry(2), 2, 2, 8, 8, 20, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF,
                                             0xFFFFFF, 0xFFFFFF, 1.0f));
    const std::vector<uint8_t> px = ReadScreen();
    for (int dx : {0, 20}) {
        EXPECT_EQ(At(px, dx + 2, 2), kRed) << dx;
        EXPECT_EQ(At(px, dx + 7, 7), kRed) << dx;
        EXPECT_EQ(At(px, dx + 1, 2), kBlack) << dx;
        EXPECT_EQ(At(px, dx + 8, 7), kBlack) << dx;
    }
}

TEST_F(TexturedQuadTest, EntryTilesCoverTheView)
{
    // The white image tiled both ways from an odd position fills every pixel of the view.
    ASSERT_TRUE(
        TexturePageEntry_DrawTiled(PageEntry(1), 0, 0, 3, 5, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1.0f));
    const std::vector<uint8_t> px = ReadScreen();
    for (auto [x, y] : {std::pair{0, 0}, {63, 47}, {2, 4}, {3, 5}, {31, 20}})
        EXPECT_EQ(At(px, x, y), kWhite) << x << "," << y;
    EXPECT_FALSE(TexturePageEntry_DrawTiled(PageEntry(1), 0, 0, 3, 5, 0.00001f, 1, true, true, 0, 0, 0, 0,
                                            0xFFFFFF, 1.0f));
}

TEST_F(TexturedQuadTest, DegenerateSizesAreRepairedOrDrawNothing)
{
    TexturePageEntry* noCrop = PageEntry(3);
    ASSERT_TRUE(TexturePageEntry_DrawSimple(noCrop, 2, 2));
    EXPECT_EQ(noCrop->cropWidth, 1); // stored back
    // A part that lies wholly in the trimmed-away margin is no failure, and draws nothing.
    const int calls = VertexBuilder_GetStats().allocCalls;
    EXPECT_TRUE(TexturePageEntry_DrawPart(PageEntry(2), 0, 0, 3, 3, 40, 2, 1, 1, 0, 0xFFFFFF, 1.0f));
    EXPECT_EQ(VertexBuilder_GetStats().allocCalls, calls);
    // A texture recorded as 0 x 0 is drawn as 8 x 8, for good.
    const int id = Texture_CreateFromDeviceTexture(GR_D3D_GetWhiteTexture(), 0, 0);
    ASSERT_TRUE(Texture_DrawExt(id, 0, 0, 10, 20, 1, 1, 0, 0xFFFFFF, 1.0f));
    EXPECT_EQ(Texture_GetEntry(id)->width, 8);
    const std::vector<uint8_t> px = ReadScreen();
    EXPECT_EQ(At(px, 2, 2), kWhite);
    EXPECT_EQ(At(px, 3, 2), kBlack);
    EXPECT_EQ(At(px, 17, 27), kWhite);
    EXPECT_EQ(At(px, 18, 28), kBlack);
    EXPECT_EQ(At(px, 40, 2), kBlack);
    Texture_GetEntry(id)->device = nullptr; // borrowed from the device module
    Texture_Free(id);
}

TEST_F(TexturedQuadTest, TilesLineUpWithTheRoundedPosition)
{
    std::vector<uint8_t> stripe;
    for (int x = 0; x < 16; x++)
        stripe.insert(stripe.end(), {uint8_t(x < 8 ? 255 : 0), uint8_t(x < 8 ? 0 : 255), 0, 255});
    const int id = Texture_CreateFromPixels(16, 1, stripe.data(), int(stripe.size()));
    // x = 37.5 rounds to 38; 38 = 2 x 16 + 6, so the first tile starts at 6 - 16 = -10.
    ASSERT_TRUE(
        Texture_DrawTiled(id, 0, 0, 37.5f, 0, 1, 1, true, false, 0, 0, kWidth, kHeight, 0xFFFFFF, 1.0f));
    EXPECT_FALSE(
        Texture_DrawTiled(id, 0, 0, 0, 0, 0.05f, 1, true, true, 0, 0, kWidth, kHeight, 0xFFFFFF, 1.0f));
    const std::vector<uint8_t> px = ReadScreen();
    EXPECT_EQ(At(px, 0, 0), kGreen); // column 10 of the tile at -10
    EXPECT_EQ(At(px, 13, 0), kRed);  // column 7 of the tile at 6
    EXPECT_EQ(At(px, 5, 0), kGreen); // its last column
    EXPECT_EQ(At(px, 6, 0), kRed);   // the next tile
    EXPECT_EQ(At(px, 14, 0), kGreen);
    EXPECT_EQ(At(px, 63, 0), kGreen); // the tile at 54
    EXPECT_EQ(At(px, 5, 1), kBlack);  // one row only
    Texture_Free(id);
}

} // namespace
