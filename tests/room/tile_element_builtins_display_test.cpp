// A tile placed with layer_tile_create draws its region of the sprite's page when its layer
// is drawn, and stops drawing once hidden.
#include "../draw/sprite_fixture.h"
#include "draw/room_draw.h"

#include <gtest/gtest.h>

namespace {

class TileElementDisplayTest : public SpriteDrawTest
{
  protected:
    void SetUp() override
    {
        TestGame game = SpriteGame();
        game.Room("r0", {}, {.width = kWidth, .height = kHeight, .layers = {{.name = "Tiles", .depth = 0}}});
        StartAndClear(game);
    }
    static void DrawLayers()
    {
        GR_D3D_Clear(0xFF000000u, 1.0f, 3);
        Room_DrawLayers({0, 0, float(kWidth), float(kHeight)});
    }
};

TEST_F(TileElementDisplayTest, ACreatedTileDrawsItsRegion)
{
    RValue layer = TestGame_String("Tiles");
    // The green quadrant of spr_quad (8, 0)-(16, 8) at (10, 20).
    const double tile = Real("layer_tile_create", {layer, N(10), N(20), N(kSprQuad), N(8), N(0), N(8), N(8)});
    ASSERT_GE(tile, 0);
    DrawLayers();
    EXPECT_EQ(Pixel(10, 20), kGreen);
    EXPECT_EQ(Pixel(17, 27), kGreen);
    EXPECT_EQ(Pixel(18, 20), kBlack);
    EXPECT_EQ(Pixel(10, 28), kBlack);

    Do("layer_tile_visible", {N(tile), N(0)});
    DrawLayers();
    EXPECT_EQ(Pixel(12, 22), kBlack);
}

} // namespace
