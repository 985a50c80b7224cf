// The texture table: slots and their reuse, the creation functions, handles that name a
// texture or a page entry, and freeing.
#include "gfx/texture.h"

#include "gamewriter/image_writer.h"
#include "gfx/bitmap32.h"
#include "gfx/texture_backend.h"
#include "gfx/texture_page_entry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TextureTableTest : public ::testing::Test
{
  protected:
    void TearDown() override { Texture_FreeAll(); }

    static int Made(int width, int height)
    {
        const std::vector<uint8_t> pixels(size_t(width) * height * 4, 255);
        return Texture_CreateFromPixels(width, height, pixels.data(), int(pixels.size()));
    }
};

TEST_F(TextureTableTest, FreedRunTimeSlotsAreReusedLowestFirst)
{
    const int a = Made(2, 2), b = Made(2, 2), c = Made(2, 2);
    EXPECT_EQ(b, a + 1);
    Texture_GetEntry(b)->group = 4; // as if a group had tagged it
    Texture_Free(c);
    Texture_Free(b);
    EXPECT_EQ(Texture_GetEntry(b), nullptr);
    const int again = Made(3, 1);
    EXPECT_EQ(again, b);
    const KVTexture* r = Texture_GetEntry(again);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->group, -1);
    EXPECT_EQ(r->txtrIndex, -1);
    EXPECT_EQ(r->width, 3);
    EXPECT_EQ(Made(1, 1), c);
    // A page of the data file keeps its slot (and its sizes) when freed.
    Texture_GetEntry(a)->txtrIndex = 0;
    Texture_Free(a);
    ASSERT_NE(Texture_GetEntry(a), nullptr);
    EXPECT_EQ(Texture_GetEntry(a)->device, nullptr);
    EXPECT_EQ(Texture_GetEntry(a)->width, 2);
}

TEST_F(TextureTableTest, HandlesThatNameNothingMeasureOne)
{
    const int id = Made(4, 4);
    KVTexture* r = Texture_GetEntry(id);
    r->width = 3; // the image covers three quarters of its texture
    r->height = 2;
    EXPECT_FLOAT_EQ(Texture_GetUVWidth(id), 0.75f);
    EXPECT_FLOAT_EQ(Texture_GetUVHeight(id), 0.5f);
    const int freed = Made(1, 1);
    Texture_Free(freed);
    TexturePageEntry entry = {0, 0, 3, 2, 0, 0, 3, 2, 3, 2, int16_t(id)};
    TexturePageEntry_Register(&entry);
    const struct
    {
        const char* name;
        int64_t handle;
        float width;
    } cases[] = {
        {"-1", -1, 1.0f},
        {"a free slot", freed, 1.0f},
        {"beyond the table", 77, 1.0f},
        {"a page entry", int64_t(reinterpret_cast<uintptr_t>(&entry)), 0.75f},
        {"an address that is no entry", int64_t(reinterpret_cast<uintptr_t>(&entry)) + 1, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Texture_GetUVWidth(c.handle), c.width) << c.name;
    TexturePageEntry_Unregister(&entry);
    EXPECT_FLOAT_EQ(Texture_GetUVWidth(int64_t(reinterpret_cast<uintptr_t>(&entry))), 1.0f);
}

TEST_F(TextureTableTest, CreationRecordsImageAndTextureSizes)
{
    // Bytes that are not width x height x 4 long are an image, kept at the given size.
    std::vector<uint8_t> png = Image_EncodePNG(std::vector<uint8_t>(4 * 2 * 4, 9), 4, 2);
    const int fromImage = Texture_CreateFromPixels(10, 10, png.data(), int(png.size()));
    const KVTexture* r = Texture_GetEntry(fromImage);
    EXPECT_EQ(r->width, 10);
    EXPECT_EQ(r->textureWidth, 4);
    EXPECT_FLOAT_EQ(r->texelWidth, 0.25f);
    EXPECT_EQ(r->device->textureId, fromImage);

    const uint8_t alpha[6] = {0, 50, 100, 150, 200, 255};
    const int fromAlpha = Texture_CreateFromAlpha(3, 2, alpha);
    ASSERT_GE(fromAlpha, 0);
    const uint8_t* pixels = Texture_GetEntry(fromAlpha)->device->pixels;
    EXPECT_EQ(pixels[4 * 4 + 0], 255); // white
    EXPECT_EQ(pixels[4 * 4 + 3], 200);

    CBitmap32 bitmap(2, 3, 0x0000FF);
    const int fromBitmap = Texture_CreateFromBitmap(&bitmap);
    EXPECT_EQ(Texture_GetEntry(fromBitmap)->height, 3);
    EXPECT_EQ(Texture_CreateFromBitmap(nullptr), -1);

    g_SurfaceDepthEnabled = false;
    const int target = Texture_CreateRenderTarget(16, 8, true, false, 0);
    g_SurfaceDepthEnabled = true;
    const D3DTexture* device = Texture_GetEntry(target)->device;
    EXPECT_EQ(device->pixels, nullptr); // a render target has no CPU copy
    EXPECT_EQ(device->flags & kTexHasDepth, 0u);
    EXPECT_EQ(Texture_GetEntry(Texture_CreateRenderTarget(4, 4, true, false, 2))->device->format,
              kTexFormatSurface32F);
    EXPECT_EQ(Texture_GetEntry(Texture_CreateFromChunk(nullptr, 0, false))->width, 1);
}

} // namespace
