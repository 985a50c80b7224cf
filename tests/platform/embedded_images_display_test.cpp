#include "platform/embedded_images.h"

#include "../gfx/gfx_fixture.h"
#include "gfx/texture_backend.h"

#include <gtest/gtest.h>

namespace {

class EmbeddedImagesDisplayTest : public GfxTest
{
};

TEST_F(EmbeddedImagesDisplayTest, RawEntriesBecomeTexturesOfTheirSize)
{
    EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
    D3DTexture* shape = EmbeddedImage_CreateTexture(1);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->width, 64);
    EXPECT_EQ(shape->height, 64);
    D3DTexture_Destroy(shape);
    D3DTexture* glyphs = EmbeddedImage_CreateTexture(15);
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(glyphs->width, 256);
    EXPECT_EQ(glyphs->height, 128);
    D3DTexture_Destroy(glyphs);
    EXPECT_EQ(EmbeddedImage_CreateTexture(18), nullptr);
}

} // namespace
