/*
 * Entries of the built-in image table are turned into textures, and their sizes are checked. The
 * table must be set before a texture is created, and each texture is freed by the test.
 */
#include "platform/embedded_images.h"

#include "../gfx/gfx_fixture.h"
#include "gfx/texture_backend.h"

#include <gtest/gtest.h>

namespace {

class EmbeddedImagesDisplayTest : public GfxTest
{
};

TEST_F(EmbeddedImagesDisplayTest, EntriesBecomeTexturesOfTheirSize)
{
    EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
    D3DTexture* shape = EmbeddedImage_CreateTexture(1);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->width, 64);
    EXPECT_EQ(shape->height, 64);
    GR_D3D_FreeTexture(shape);
    // This entry is wider than it is high, so swapped dimensions would be noticed.
    D3DTexture* glyphs = EmbeddedImage_CreateTexture(15);
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(glyphs->width, 256);
    EXPECT_EQ(glyphs->height, 128);
    GR_D3D_FreeTexture(glyphs);
    D3DTexture* splash = EmbeddedImage_CreateTexture(17); // a PNG, sized from its header
    ASSERT_NE(splash, nullptr);
    EXPECT_GT(splash->width, 1);
    GR_D3D_FreeTexture(splash); // the table's bytes stay: they are not the texture's
    // The entries are numbered 0 to 17, so 18 must give no texture.
    EXPECT_EQ(EmbeddedImage_CreateTexture(18), nullptr);
}

} // namespace
