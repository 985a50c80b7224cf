// Clears, pixel reads and writes, target size and surface copies on a real device.
#include "gfx/render_target.h"

#include "gfx/render_state_manager.h"
#include "gfx/texture_backend.h"
#include "gfx/vertex_builder.h"
#include "gfx_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pixel (x, y) of a test texture: red x, green y, blue 7, opaque.
std::vector<uint8_t> Numbered(int width, int height)
{
    // Counting from 1 keeps the first row and column apart from zeroed memory, and each pixel is
    // distinct as long as neither side is longer than 255.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            rgba.insert(rgba.end(), {uint8_t(x + 1), uint8_t(y + 1), 7, 255});
    return rgba;
}

// Gives the same pixel as one 32-bit value with red in the lowest byte and alpha in the highest:
// pixel (1, 2) is 0xFF070302.
uint32_t NumberedAt(int x, int y)
{
    return 0xFF070000u | uint32_t(y + 1) << 8 | uint32_t(x + 1);
}

// Keeps a frame open around each test, since the tests clear and draw. The frame is ended before
// the base class teardown runs.
class RenderTargetTest : public GfxTest
{
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_TRUE(Start_Frame());
    }
    void TearDown() override
    {
        End_Frame(false);
        GfxTest::TearDown();
    }
};

TEST_F(RenderTargetTest, ReadsOutsideTheTextureAreZero)
{
    const std::vector<uint8_t> pixels = Numbered(4, 4);
    D3DTexture* t = GR_D3D_CreateTextureFromPixels(pixels.data(), 4, 4, nullptr);
    // The region starts two pixels up and left of the texture, so texture pixel (0, 0) arrives at
    // (2, 2) of the result and the first two rows and columns stay zero.
    uint8_t* read = GR_D3D_ReadTextureRegion(t, -2, -2, 4, 4);
    ASSERT_NE(read, nullptr);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(At(read, 4, x, y), x >= 2 && y >= 2 ? NumberedAt(x - 2, y - 2) : 0u) << x << "," << y;
    // The returned block belongs to the caller. The reads wholly outside return null, so they
    // leave nothing to free.
    MemoryManager::Free(read);
    EXPECT_EQ(GR_D3D_ReadTextureRegion(t, 4, 0, 2, 2), nullptr); // wholly outside
    // Columns -3 to -1 end just before the texture, the counterpart of starting at column 4 above.
    EXPECT_EQ(GR_D3D_ReadTextureRegion(t, -3, 0, 3, 1), nullptr);
    GR_D3D_FreeTexture(t);
}

TEST_F(RenderTargetTest, WritesOutsideTheTextureAreSkipped)
{
    const std::vector<uint8_t> zeros(8 * 8 * 4, 0), block = Numbered(4, 4);
    D3DTexture* t = GR_D3D_CreateTextureFromPixels(zeros.data(), 8, 8, nullptr);
    // Columns 6 and 7 exist, so the block's first two columns are written and its other two are
    // dropped, not wrapped onto the next row.
    GR_D3D_WriteTextureRegion(block.data(), t, 6, 0, 4, 4);
    GR_D3D_WriteTextureRegion(block.data(), t, -3, 5, 4, 4); // lower left: column 3 of the block lands on 0
    uint8_t* read = t->ReadPixels(0, 0, 8, 8);
    ASSERT_NE(read, nullptr);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            uint32_t want = 0;
            if (x >= 6 && y < 4) want = NumberedAt(x - 6, y);
            // Rows 5 to 7 take the block's first three rows; its fourth would be row 8.
            if (x == 0 && y >= 5) want = NumberedAt(3, y - 5);
            EXPECT_EQ(At(read, 8, x, y), want) << x << "," << y;
        }
    }
    MemoryManager::Free(read);
    GR_D3D_FreeTexture(t);
}

TEST_F(RenderTargetTest, ClearOfASmallerViewportChangesOnlyThatRectangleInTheSameColour)
{
    const uint32_t grey = 0xFF101010u, colour = 0xFF204080u; // red 0x80, blue 0x20
    GR_D3D_Clear(grey, 1.0f, 3);
    // The port reaches row 59 but the target ends at row 47, so the last row checked is 47 while
    // the last column is 59.
    GR_D3D_SetViewport(10, 10, 50, 50);
    GR_D3D_Clear(colour, 1.0f, 3);
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    std::vector<uint8_t> px = ReadScreen();
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(At(px.data(), kWidth, 10, 10), colour);
    EXPECT_EQ(At(px.data(), kWidth, 59, 47), colour);
    EXPECT_EQ(At(px.data(), kWidth, 9, 10), grey);
    EXPECT_EQ(At(px.data(), kWidth, 10, 9), grey);
    EXPECT_EQ(At(px.data(), kWidth, 60, 20), grey);
    // A part of the target and the whole of it may be cleared in different ways; both must give
    // the same colour with the same channel order.
    GR_D3D_Clear(colour, 1.0f, 3); // the whole target, directly
    px = ReadScreen();
    EXPECT_EQ(At(px.data(), kWidth, 0, 0), colour);
    EXPECT_EQ(At(px.data(), kWidth, kWidth - 1, kHeight - 1), colour);
}

TEST_F(RenderTargetTest, PixelsOfTheFrameBeingDrawn)
{
    GR_D3D_Clear(0xFF332211u, 1.0f, 3);
    // The frame has not ended, so the read has to see the clear just made. Positions outside the
    // target answer 0.
    EXPECT_EQ(GR_D3D_GetPixel(0, 0), 0xFF332211u);
    EXPECT_EQ(GR_D3D_GetPixel(-1, 0), 0u);
    EXPECT_EQ(GR_D3D_GetPixel(kWidth, 0), 0u);
}

TEST_F(RenderTargetTest, TargetSizeIsCappedByTheBackBuffer)
{
    GR_D3D_SetTargetSize(kWidth * 2, 10);
    int w = 0, h = 0;
    GR_D3D_GetTargetSize(&w, &h);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, 10);
    int vx, vy, vw, vh;
    // A change of target size also resets the viewport to the new size.
    GR_D3D_GetViewport(&vx, &vy, &vw, &vh);
    EXPECT_EQ(vw, kWidth);
    EXPECT_EQ(vh, 10);
    // An odd viewport shows whether the next call resets it: it would become the full target if
    // the unchanged size were not noticed.
    GR_D3D_SetViewport(1, 2, 3, 4);
    GR_D3D_SetTargetSize(kWidth, 10); // unchanged: nothing happens
    GR_D3D_GetViewport(&vx, &vy, &vw, &vh);
    EXPECT_EQ(vx, 1);
    EXPECT_EQ(vw, 3);
}

TEST_F(RenderTargetTest, SurfaceCopyDrawsTheSourceRectangle)
{
    const std::vector<uint8_t> source = Numbered(4, 4);
    D3DTexture* from = GR_D3D_CreateTextureFromPixels(source.data(), 4, 4, nullptr);
    D3DTexture* to = GR_D3D_CreateTexture(8, 8, 0, kTexCreateRenderTarget, kTexFormatRGBA8);
    // With interpolation on, neighbouring pixels could blend and the exact comparisons below would
    // fail.
    GR_D3D_SetTextureInterpolation(false);
    // The push saves the current target, and the pop brings it back before the copy's result is
    // read.
    ASSERT_TRUE(GR_D3D_PushRenderTarget());
    ASSERT_TRUE(GR_D3D_SetRenderTarget(0, to));
    GR_D3D_SetViewport(0, 0, 8, 8);
    GR_D3D_Clear(0xFF000000u, 1.0f, 1);
    // Source pixels (1, 1) to (2, 2) go to columns 2 and 3 of rows 3 and 4. Columns 1 and 4 must
    // keep the black of the clear.
    GR_D3D_CopySurface(to, 2, 3, from, 1, 1, 2, 2);
    ASSERT_TRUE(GR_D3D_PopRenderTarget());
    uint8_t* read = to->ReadPixels(0, 0, 8, 8);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(At(read, 8, 2, 3), NumberedAt(1, 1));
    EXPECT_EQ(At(read, 8, 3, 4), NumberedAt(2, 2));
    EXPECT_EQ(At(read, 8, 1, 3), 0xFF000000u);
    EXPECT_EQ(At(read, 8, 4, 3), 0xFF000000u);
    MemoryManager::Free(read);
    GR_D3D_FreeTexture(from);
    GR_D3D_FreeTexture(to);
}

} // namespace
