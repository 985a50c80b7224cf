// Sprites made while the game runs: image strips from files, slots given up and deleted,
// copies read back from texture pages, merges, alpha from another sprite, frames from
// bitmaps, the drawn pixels of a sprite added from a PNG, and the circle of an avatar.
#include "draw/sprite.h"

#include "draw/draw_state.h"
#include "draw/nine_slice.h"
#include "gfx/bitmap32.h"
#include "gfx/tbitmap.h"
#include "../vm/raised_message.h"
#include "sprite_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using Colour = std::function<uint32_t(int x, int y)>;

std::vector<uint8_t> Png(int width, int height, const Colour& colour)
{
    return Image_EncodePNG(RgbaImage(width, height, colour), width, height);
}

uint32_t Gradient(int x, int y)
{
    return 0xFF000000u | uint32_t(7) << 16 | uint32_t(y * 10) << 8 | uint32_t(x * 2);
}

uint32_t PixelOf(const CBitmap32* bitmap, int x, int y)
{
    return bitmap->GetData()[size_t(y) * bitmap->GetWidth() + x];
}

class SpriteRuntimeTest : public SpriteDrawTest
{
  protected:
    void SetUp() override
    {
        StartFiles({{"strip.png", Png(100, 20, Gradient)},
                    {"big.png", Png(32, 32, [](int x, int y) { return x < 16 ? kRed : kBlue; })},
                    {"white3.png", Png(3, 1, [](int, int) { return kWhite; })},
                    {"grey2.png", Png(2, 1, [](int x, int) { return x == 0 ? 0xFF0A0A0Au : 0xFFC8C8C8u; })},
                    {"keyed.png", Png(4, 4, [](int x, int y) { return y == 3 || x == 0 ? kGreen : kRed; })},
                    {"notimage.png", {'n', 'o', 'p', 'e', '!'}},
                    {"shape.KVS", Png(2, 2, Gradient)}, // a vector file that holds no vector data
                    // Kinds are known by their first bytes, whatever the name says.
                    {"grey.png", Image_EncodeJPEG(std::vector<uint8_t>(6 * 2, 0x80), 6, 2, 1)},
                    {"indexed.jpg", Image_EncodeGIF({0, 1, 1, 0}, 2, 2, 4, 2, 0, 0, {{{255, 0, 0}}, {{0, 0, 255}}}, 0)}});
    }

    void StartFiles(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
    {
        Start(SpriteGame(), files);
        VertexBuilder_Flush();
        GR_D3D_Clear(kBlack, 1.0f, 3);
    }

    static int32_t Add(const char* name, int32_t frames, bool removeBack = false)
    {
        return Sprite_Add(name, frames, false, removeBack, false, 0, 0);
    }
};

TEST_F(SpriteRuntimeTest, AStripIsCutIntoFramesOfEqualWidth)
{
    const int32_t index = Sprite_Add("strip.png", 3, false, false, false, 4, 5);
    ASSERT_GE(index, 0);
    const CSprite* sprite = Sprite_Get(index);
    EXPECT_EQ(sprite->m_numFrames, 3);
    EXPECT_EQ(sprite->m_width, 33); // the last column of the image is dropped
    EXPECT_EQ(sprite->m_height, 20);
    EXPECT_EQ(sprite->m_xOrigin, 4);
    EXPECT_EQ(sprite->m_yOrigin, 5);
    EXPECT_FALSE(sprite->m_useMask);
    EXPECT_EQ(std::string(Sprite_GetName(index)), "__newsprite" + std::to_string(index));
    EXPECT_EQ(Sprite_Find(Sprite_GetName(index)), index);
    std::unique_ptr<CBitmap32> last(sprite->Save(2));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(PixelOf(last.get(), 0, 0), Gradient(66, 0));
    EXPECT_EQ(PixelOf(last.get(), 32, 19), Gradient(98, 19));
    EXPECT_EQ(sprite->Save(3), nullptr);
    EXPECT_EQ(sprite->Save(-1), nullptr);
    EXPECT_EQ(Sprite_Get(kSprQuad)->Save(0), nullptr); // its pixels are only on the page

    EXPECT_EQ(Sprite_Get(Add("strip.png", -4))->m_numFrames, 1);
    // More frames than columns would give frames of no width: the file does not load.
    EXPECT_EQ(Add("strip.png", 101), -1);
    EXPECT_EQ(Sprite_Get(Add("strip.png", 100))->m_width, 1);
}

TEST_F(SpriteRuntimeTest, JpegAndGifFilesLoad)
{
    const CSprite* grey = Sprite_Get(Add("grey.png", 2));
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->m_width, 3);
    EXPECT_TRUE(Near(PixelOf(grey->m_bitmaps[1], 2, 1), 0xFF808080u, 2));
    const CSprite* indexed = Sprite_Get(Add("indexed.jpg", 1));
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(indexed->m_width, 4); // the GIF's screen
    EXPECT_EQ(PixelOf(indexed->m_bitmaps[0], 1, 0), kBlue);
    EXPECT_EQ(PixelOf(indexed->m_bitmaps[0], 0, 0) >> 24, 0u); // its transparent index
}

TEST_F(SpriteRuntimeTest, RemovingTheBackgroundClearsTheBottomLeftColour)
{
    const CSprite* sprite = Sprite_Get(Add("keyed.png", 1, true));
    ASSERT_NE(sprite, nullptr);
    const CBitmap32* frame = sprite->m_bitmaps[0];
    EXPECT_EQ(PixelOf(frame, 0, 3) >> 24, 0u);    // green: the key
    EXPECT_EQ(PixelOf(frame, 2, 1), kRed);        // kept, opaque
    EXPECT_EQ(sprite->m_bboxLeft, 1.0f);          // the box follows the opaque pixels
    EXPECT_EQ(sprite->m_bboxBottom, 2.0f);
}

TEST_F(SpriteRuntimeTest, FailedAddsGiveTheirSlotUp)
{
    const int32_t count = Sprite_Count();
    for (const char* name : {"missing.png", "notimage.png", "HTTP://example.png", "shape.KVS"})
        EXPECT_EQ(Add(name, 1), -1) << name;
    EXPECT_EQ(Sprite_Count(), count);
    EXPECT_EQ(Sprite_AddEmpty(), count);
    EXPECT_EQ(Sprite_Add(nullptr, 1, false, false, false, 0, 0), -1);
}

TEST_F(SpriteRuntimeTest, ADeletedSpriteLeavesAnEmptySlot)
{
    const int32_t index = Add("strip.png", 1);
    const std::string name = Sprite_GetName(index);
    const int32_t count = Sprite_Count();
    EXPECT_TRUE(Sprite_Delete(index));
    EXPECT_EQ(Sprite_Get(index), nullptr);
    EXPECT_EQ(Sprite_Find(name.c_str()), -1);
    EXPECT_FALSE(Sprite_Delete(index));
    EXPECT_EQ(Sprite_Count(), count);
    EXPECT_EQ(Add("strip.png", 1), count); // the slot is never reused
    // Replacing into the empty slot gives it a sprite again.
    EXPECT_TRUE(Sprite_Replace(index, "big.png", 1, true, false, false, 0, 0));
    EXPECT_EQ(Sprite_Get(index)->m_width, 32);
    EXPECT_EQ(Sprite_Find(name.c_str()), index);
    EXPECT_FALSE(Sprite_Replace(Sprite_Count(), "big.png", 1, true, false, false, 0, 0));
    EXPECT_FALSE(Sprite_Replace(index, "missing.png", 1, true, false, false, 0, 0));
    EXPECT_EQ(Sprite_Get(index)->m_width, 32); // a missing file leaves the sprite as it was
}

TEST_F(SpriteRuntimeTest, DuplicatesOfDataFileSpritesReadTheirFramesBack)
{
    const int32_t copy = Sprite_Duplicate(kSprQuad);
    ASSERT_GE(copy, 0);
    CSprite* sprite = Sprite_Get(copy);
    ASSERT_EQ(sprite->m_bitmaps.size(), 1u);
    EXPECT_TRUE(sprite->m_framesOwned);
    const CBitmap32* frame = sprite->m_bitmaps[0];
    EXPECT_EQ(PixelOf(frame, 0, 0), kRed);
    EXPECT_EQ(PixelOf(frame, 15, 0), kGreen);
    EXPECT_EQ(PixelOf(frame, 0, 15), kBlue);
    EXPECT_EQ(PixelOf(frame, 15, 15), kYellow);
    EXPECT_EQ(sprite->m_xOrigin, 8);
    // The nine-slice settings are copied, not shared.
    const int32_t nine = Sprite_Duplicate(kSprNine);
    ASSERT_NE(Sprite_Get(nine)->m_nineSlice, nullptr);
    EXPECT_NE(Sprite_Get(nine)->m_nineSlice, Sprite_Get(kSprNine)->m_nineSlice);
    EXPECT_EQ(Sprite_Get(nine)->m_nineSlice->m_left, 4);
    // A frame without a page entry cannot be read back: the copy shares the entries.
    const int32_t missing = Sprite_Duplicate(kSprMissing);
    EXPECT_TRUE(Sprite_Get(missing)->m_bitmaps.empty());
    EXPECT_EQ(Sprite_Duplicate(99), -1);

    // The copy draws like the original.
    Sprite_Delete(kSprQuad);
    sprite->DrawSimple(0, 20, 20);
    EXPECT_EQ(Pixel(13, 13), kRed);
    EXPECT_EQ(Pixel(26, 26), kYellow);
}

TEST_F(SpriteRuntimeTest, MergedFramesAreStretchedToTheDestination)
{
    const int32_t destination = Sprite_Duplicate(kSprQuad); // 16 x 16
    CSprite* sprite = Sprite_Get(destination);
    const CSprite* big = Sprite_Get(Add("big.png", 1)); // 32 x 32, red left half, blue right
    sprite->Merge(big);
    ASSERT_EQ(sprite->m_numFrames, 2);
    ASSERT_EQ(sprite->m_bitmaps.size(), 2u);
    const CBitmap32* merged = sprite->m_bitmaps[1];
    EXPECT_EQ(merged->GetWidth(), 16);
    EXPECT_EQ(merged->GetHeight(), 16);
    EXPECT_EQ(PixelOf(merged, 7, 7), kRed);
    EXPECT_EQ(PixelOf(merged, 8, 7), kBlue);
    EXPECT_EQ(sprite->m_frames.size(), 2u); // drawable at once

    // An empty destination takes the source's size.
    CSprite* empty = Sprite_Get(Sprite_AddEmpty());
    EXPECT_EQ(::ErrorOf([&] { empty->Merge(big); }),
              "sprite_merge() requires the destination sprite to have been duplicated");
    EXPECT_EQ(::ErrorOf([&] { sprite->Merge(Sprite_Get(kSprFrames)); }),
              "sprite_merge() requires the source sprite to have been duplicated");
    EXPECT_EQ(sprite->m_numFrames, 2);
}

TEST_F(SpriteRuntimeTest, AlphaComesFromTheSourceFramesInTurn)
{
    CSprite* white = Sprite_Get(Add("white3.png", 3));
    const CSprite* grey = Sprite_Get(Add("grey2.png", 2));
    white->SetAlphaFromSprite(grey);
    const uint32_t alphas[3] = {0x0A, 0xC8, 0x0A};
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(PixelOf(white->m_bitmaps[size_t(i)], 0, 0) >> 24, alphas[i]) << "frame " << i;
    EXPECT_EQ(::ErrorOf([&] { Sprite_Get(kSprQuad)->SetAlphaFromSprite(grey); }),
              "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
    EXPECT_EQ(::ErrorOf([&] { white->SetAlphaFromSprite(Sprite_Get(kSprQuad)); }),
              "sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
}

TEST_F(SpriteRuntimeTest, FramesFromBitmapsKeepTheSlotsNameAndGrow)
{
    const int32_t index = Sprite_AddEmpty();
    CSprite* sprite = Sprite_Get(index);
    const std::string name = Sprite_GetName(index);
    std::unique_ptr<BitmapLoader> loader(
        BitmapLoader_CreateFromPixels(RgbaImage(6, 4, [](int, int) { return 0x80FF0000u; }).data(), 6, 4));
    std::unique_ptr<TBitmap> pixels(loader->MakeTBitmap(0));
    sprite->CreateFromBitmap(pixels.get(), true, false, false, false, 1, 2, true);
    EXPECT_EQ(sprite->m_index, index);
    EXPECT_EQ(std::string(sprite->m_name), name);
    EXPECT_EQ(sprite->m_width, 6);
    EXPECT_EQ(sprite->m_xOrigin, 1);
    EXPECT_EQ(PixelOf(sprite->m_bitmaps[0], 0, 0), 0x80FF0000u); // exact: alpha kept
    // A second frame is stretched to the sprite's size; without exact it is opaque.
    std::unique_ptr<BitmapLoader> other(
        BitmapLoader_CreateFromPixels(RgbaImage(3, 2, [](int, int) { return 0x4000FF00u; }).data(), 3, 2));
    std::unique_ptr<TBitmap> more(other->MakeTBitmap(0));
    sprite->AddFromSurface(more.get(), false, false, false);
    ASSERT_EQ(sprite->m_numFrames, 2);
    EXPECT_EQ(sprite->m_bitmaps[1]->GetWidth(), 6);
    EXPECT_EQ(PixelOf(sprite->m_bitmaps[1], 5, 3), 0xFF00FF00u);
}

TEST_F(SpriteRuntimeTest, AnAddedSpriteDrawsItsPixels)
{
    const int32_t index = Sprite_Add("big.png", 1, false, false, false, 16, 16);
    Sprite_Get(index)->DrawSimple(0, 32, 24);
    EXPECT_EQ(Pixel(20, 12), kRed);
    EXPECT_EQ(Pixel(44, 36), kBlue);
    EXPECT_EQ(Pixel(2, 2), kBlack);
}

TEST_F(SpriteRuntimeTest, ACircleSpriteIsAFilledDiscInTheDrawColour)
{
    const int32_t index = Sprite_AddEmpty();
    GR_Draw_SetColour(0x0000FF); // red
    ASSERT_EQ(Sprite_CreateCircle(index), index);
    const CSprite* sprite = Sprite_Get(index);
    ASSERT_EQ(sprite->m_width, 64);
    ASSERT_EQ(sprite->m_height, 64);
    EXPECT_EQ(PixelOf(sprite->m_bitmaps[0], 32, 32), kRed);
    EXPECT_EQ(PixelOf(sprite->m_bitmaps[0], 0, 0) >> 24, 0u) << "outside the disc is transparent";
    Sprite_Get(index)->DrawSimple(0, 0, 0);
    EXPECT_EQ(Pixel(32, 24), kRed);
    EXPECT_EQ(Pixel(32, 2), kRed); // near the top of the disc
    EXPECT_EQ(Pixel(3, 3), kBlack);
    EXPECT_EQ(Sprite_CreateCircle(index + 100), index + 100) << "no sprite there: left alone";
}

} // namespace
