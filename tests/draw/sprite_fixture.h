// sprite_fixture.h: a game with a page of test images and the sprites the drawing tests draw:
// a 16 x 16 sprite of four coloured quadrants with its origin at (8, 8), a sprite of four
// 8 x 8 frames in red, green, blue and white, a nine-slice sprite, a vector and a skeleton
// sprite, and a sprite whose frame has no page entry.
#pragma once

#include "draw_fixture.h"
#include "gamewriter/image_writer.h"

#include <functional>
#include <vector>

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kYellow = 0xFF00FFFFu,
                   kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;
enum ESpriteIndex : int
{
    kSprQuad = 0,
    kSprFrames = 1,
    kSprNine = 2,
    kSprVector = 3,
    kSprSkeleton = 4,
    kSprMissing = 5,
};

// R, G, B, A bytes of an image whose pixel (x, y) is colour(x, y) as 0xAABBGGRR.
inline std::vector<uint8_t> RgbaImage(int width, int height, const std::function<uint32_t(int, int)>& colour)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int i = 0; i < 4; i++)
                rgba.push_back(uint8_t(colour(x, y) >> (8 * i)));
    return rgba;
}

class SpriteDrawTest : public DrawTest
{
  protected:
    // A 48 x 16 page: the quadrants at x 0-15, then the four frames along the top.
    static std::vector<uint8_t> Page()
    {
        const uint32_t frames[4] = {kRed, kGreen, kBlue, kWhite};
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 16; y++) {
            for (int x = 0; x < 48; x++) {
                uint32_t c = x < 16 ? (y < 8 ? (x < 8 ? kRed : kGreen) : (x < 8 ? kBlue : kYellow))
                                    : (y < 8 ? frames[(x - 16) / 8] : 0);
                for (int i = 0; i < 4; i++)
                    rgba.push_back(uint8_t(c >> (8 * i)));
            }
        }
        return Image_EncodePNG(rgba, 48, 16);
    }

    // The game; `extra` adds code (global init) or objects before it starts.
    static TestGame SpriteGame()
    {
        TestGame game = SmallGame();
        game.Texture({.width = 48, .height = 16, .image = Page()});
        game.PageEntry({0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0});
        for (int16_t f = 0; f < 4; f++)
            game.PageEntry({int16_t(16 + 8 * f), 0, 8, 8, 0, 0, 8, 8, 8, 8, 0});
        game.Sprite({.name = "spr_quad", .width = 16, .height = 16, .xOrigin = 8, .yOrigin = 8, .frames = {0}});
        game.Sprite({.name = "spr_frames", .width = 8, .height = 8, .frames = {1, 2, 3, 4}});
        game.Sprite({.name = "spr_nine",
                     .width = 16,
                     .height = 16,
                     .frames = {0},
                     .layoutVersion = 3,
                     .nineSlice = SSpriteNineSlice{.left = 4, .top = 4, .right = 4, .bottom = 4}});
        game.Sprite({.name = "spr_vector", .layoutVersion = 1, .type = 1});
        game.Sprite({.name = "spr_skeleton",
                     .layoutVersion = 1,
                     .type = 2,
                     .typeBlock = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
        game.Sprite({.name = "spr_missing", .width = 8, .height = 8, .frames = {-1}});
        return game;
    }
};
