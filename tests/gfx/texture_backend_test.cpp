// Back-end textures on a real device: lazy set-up with CPU-built mip chains, image kinds,
// the size limit, pixel uploads, flushing, freeing, stage binding and the target stack.
#include "gfx/texture_backend.h"

#include "../platform/capture_console.h"
#include "gamewriter/image_writer.h"
#include "gfx/render_state_manager.h"
#include "gfx_fixture.h"
#include "runtime/run_settings.h"
#include "vm/vm_error.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the texture back end on a real device, from creation to freeing. A texture made from an
// image has no device objects until a set-up, prefetch, bind or read needs them; gpu and
// kTexGpuReady show that state, and a flush takes it back. Pixel values are compared as 32-bit
// numbers with red in the low byte. Textures made from images point at the test's own bytes, so
// source is cleared before they are freed. The last tests cover the render-target stack, where a
// push must precede a change of target for the pop to undo it.
std::vector<uint8_t> Opaque(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> rgba;
    for (int i = 0; i < width * height; i++)
        rgba.insert(rgba.end(), {r, g, b, 255});
    return rgba;
}

class TextureBackendTest : public GfxTest
{
  protected:
    // A 32-bit texture with its pixels, set up with the given mip mode.
    static D3DTexture* Made(int width, int height, int mipMode, int mipLevelsField = 0)
    {
        const std::vector<uint8_t> pixels = Opaque(width, height, 10, 20, 30);
        D3DTexture* t = GR_D3D_CreateTextureFromPixels(pixels.data(), width, height, nullptr);
        // The cap has to be in place before the set-up call, which fixes the number of levels.
        t->mipLevels = mipLevelsField;
        GR_D3D_EnsureTextureObjects(t, false, mipMode, nullptr, 0, 0);
        return t;
    }
};

TEST_F(TextureBackendTest, MipChainsHaveOneLevelPerHalvingOfTheLongerSide)
{
    // 300 goes 150, 75, 37, 18, 9, 4, 2, 1: eight steps plus the full size make 9 levels. The
    // field counts only the levels below the full size, so 2 gives 3.
    const struct
    {
        int width, height, mode, field, levels;
    } cases[] = {
        {300, 200, 1, 0, 9},                      // 300 halves to 1 in 8 steps
        {300, 200, 1, 2, 3},                      // the TXTR field caps it
        {300, 200, 0, 0, 1}, {300, 200, 2, 0, 1}, // mode 2 without the wanted flag
        {1, 1, 1, 0, 1},
    };
    for (const auto& c : cases) {
        D3DTexture* t = Made(c.width, c.height, c.mode, c.field);
        ASSERT_NE(t->gpu, nullptr);
        EXPECT_EQ(t->gpu->desc.levels, c.levels) << c.width << "x" << c.height << " mode " << c.mode;
        EXPECT_NE(t->flags & kTexGpuReady, 0u);
        // The same mode finds the objects fitting; another mode makes them again.
        const D3DTextureObjects* before = t->gpu;
        // Comparing the pointers shows that the objects were kept, not replaced by equal ones.
        GR_D3D_EnsureTextureObjects(t, false, c.mode, nullptr, 0, 0);
        EXPECT_EQ(t->gpu, before);
        GR_D3D_FreeTexture(t);
    }
    // As an ordinary texture in mode 1, a longer side of 64 would give 7 levels.
    D3DTexture* target = GR_D3D_CreateTexture(64, 32, 3, kTexCreateRenderTarget, kTexFormatRGBA8);
    GR_D3D_EnsureTextureObjects(target, false, 1, nullptr, 0, 0);
    ASSERT_NE(target->gpu, nullptr);
    EXPECT_EQ(target->gpu->desc.levels, 1); // render targets never get mip levels
    GR_D3D_FreeTexture(target);
}

TEST_F(TextureBackendTest, MipLevelsAverageTheirBlocks)
{
    // Pixels are averaged in pairs and fractions dropped: red (0 + 2) / 2 = 1, green (10 + 11) / 2
    // = 10, and in the second pair red (100 + 103) / 2 = 101. Alpha does not weight the colours,
    // so nearly transparent pixels count in full.
    const uint8_t row[16] = {0, 10, 20, 255, 2, 11, 21, 255, 100, 200, 0, 0, 103, 201, 3, 1};
    uint8_t level1[8], level2[4];
    int w, h;
    GR_D3D_MakeMipLevel(row, 4, 1, level1, &w, &h);
    EXPECT_EQ(w, 2);
    // A side of one pixel stays at 1 and is not halved to 0.
    EXPECT_EQ(h, 1);
    EXPECT_EQ(std::vector<uint8_t>(level1, level1 + 8),
              (std::vector<uint8_t>{1, 10, 20, 255, 101, 200, 1, 0}));
    // The next level is built from the rounded one: alpha (255 + 0) / 2 = 127, blue (20 + 1) / 2 =
    // 10.
    GR_D3D_MakeMipLevel(level1, 2, 1, level2, &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(std::vector<uint8_t>(level2, level2 + 4), (std::vector<uint8_t>{51, 105, 10, 127}));
    // In a 2 x 2 block all four pixels count: (0 + 4 + 8 + 13) / 4 = 6.25, stored as 6.
    const uint8_t square[16] = {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 13, 13, 13, 13};
    GR_D3D_MakeMipLevel(square, 2, 2, level2, &w, &h);
    EXPECT_EQ(std::vector<uint8_t>(level2, level2 + 4), (std::vector<uint8_t>{6, 6, 6, 6}));
}

TEST_F(TextureBackendTest, ImagesAreSizedFromTheirHeaderAndDecodedAtFirstUse)
{
    std::vector<uint8_t> png = Image_EncodePNG(Opaque(3, 2, 1, 2, 3), 3, 2);
    std::vector<uint8_t> qoif = Image_EncodeQOIF(Opaque(5, 4, 1, 2, 3), 5, 4);
    // 16-bit raw pixels: pure red, then pure blue.
    std::vector<uint8_t> raw16 = Image_Raw(2, 1, 1, {0x00, 0xF8, 0x1F, 0x00});
    // Four pixels of four bytes need 16 bytes, and this has one too few.
    std::vector<uint8_t> shortRaw = Image_Raw(2, 2, 0, std::vector<uint8_t>(15));
    SImageInfo info{};
    D3DTexture* a = GR_D3D_CreateTextureFromImage(png.data(), int(png.size()), &info, kTexFormatRGBA8, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(a->gpu, nullptr); // nothing on the device yet
    D3DTexture* b =
        GR_D3D_CreateTextureFromImage(qoif.data(), int(qoif.size()), &info, kTexFormatRGBA8, false);
    EXPECT_EQ(info.width, 5);
    // The last argument was false for this image, and that is what sets the flag.
    EXPECT_NE(b->flags & kTexNotScalable, 0u);
    D3DTexture* c =
        GR_D3D_CreateTextureFromImage(raw16.data(), int(raw16.size()), &info, kTexFormatRGBA8, false);
    // The image's own format wins over the RGBA8 asked for in the call.
    EXPECT_EQ(c->format, kTexFormatRGB565);
    EXPECT_EQ(info.bitsPerPixel, 16);
    EXPECT_EQ(
        GR_D3D_CreateTextureFromImage(shortRaw.data(), int(shortRaw.size()), &info, kTexFormatRGBA8, false),
        nullptr); // the header promises more pixels than are there
    // An unknown signature gives no texture at all, unlike a known type with a damaged header,
    // which the next test covers. The length of 10 leaves out the terminating zero.
    const char other[] = "GIF89a....";
    EXPECT_EQ(GR_D3D_CreateTextureFromImage(reinterpret_cast<uint8_t*>(const_cast<char*>(other)), 10, &info,
                                            kTexFormatRGBA8, false),
              nullptr);
    // Reading is the first use, so the image is decoded here. The five red bits, all set in
    // 0xF800, widen to a full 255. The block returned belongs to the caller and goes back through
    // MemoryManager.
    uint8_t* px = c->ReadPixels(0, 0, 2, 1);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(At(px, 2, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(At(px, 2, 1, 0), 0xFFFF0000u);
    MemoryManager::Free(px);
    // The last pixel of the 5 x 4 image, so a wrong row length or a cut-off decode would show.
    px = b->ReadPixels(4, 3, 1, 1);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(At(px, 1, 0, 0), 0xFF030201u);
    MemoryManager::Free(px);
    // The bytes are the caller's (here, the test's): the textures must not free them.
    a->source = b->source = c->source = nullptr;
    GR_D3D_FreeTexture(a);
    GR_D3D_FreeTexture(b);
    GR_D3D_FreeTexture(c);
}

TEST_F(TextureBackendTest, DamagedHeaderKeepsTheTextureOneByOne)
{
    CCaptureConsole console(g_DebugConsole);
    std::vector<uint8_t> png = Image_EncodePNG(Opaque(3, 2, 1, 2, 3), 3, 2);
    png[12] = 'X'; // the header chunk's name
    D3DTexture* t =
        GR_D3D_CreateTextureFromImage(png.data(), int(png.size()), nullptr, kTexFormatRGBA8, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 1);
    EXPECT_EQ(t->height, 1);
    EXPECT_NE(console.m_text.find("an error occured\n"), std::string::npos);
    t->source = nullptr;
    GR_D3D_FreeTexture(t);
}

// Drawing binds a texture every frame: an oversized one is reported once on the console and
// then stays without device objects, with no message box to wait on.
TEST_F(TextureBackendTest, ImagesBeyondTheMaximumSizeMakeNoGpuObjectsAndSayItOnce)
{
    CCaptureConsole console(g_DebugConsole);
    // One more than 16384, which the limit is checked below not to exceed, so the width is too
    // large whatever the device allows.
    std::vector<uint8_t> png = Image_EncodePNG(Opaque(16385, 1, 0, 0, 0), 16385, 1);
    D3DTexture* t =
        GR_D3D_CreateTextureFromImage(png.data(), int(png.size()), nullptr, kTexFormatRGBA8, false);
    ASSERT_NE(t, nullptr);
    ::testing::internal::CaptureStderr();
    // Three attempts through two entry points. The console text is compared whole, so a second
    // report would fail the test.
    GR_D3D_PrefetchTexture(t);
    GR_D3D_EnsureTextureObjects(t, false, 0, nullptr, 0, 0);
    GR_D3D_PrefetchTexture(t);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no message box, nor its fallback";
    EXPECT_EQ(t->gpu, nullptr);
    const std::string want =
        "Attempting to create a texture of size 16385 x 1 in SetupD3DTexture, this is bigger "
        "than the maximum allowable dimension (" +
        std::to_string(GR_D3D_GetMaxTextureSize()) + ")\n";
    EXPECT_EQ(console.m_text, want);
    EXPECT_LE(GR_D3D_GetMaxTextureSize(), 16384);
    t->source = nullptr;
    GR_D3D_FreeTexture(t);
}

TEST_F(TextureBackendTest, SmallerUploadsRepeatTheirLastColumnAndRow)
{
    D3DTexture* t = GR_D3D_CreateTexture(4, 4, 0, 0, kTexFormatRGBA8);
    const std::vector<uint8_t> zeros(4 * 4 * 4, 0);
    // Filling with zeros first gives the texels that the small upload must not touch a known
    // value.
    t->UploadPixels(4, 4, zeros.data());
    const uint8_t two[16] = {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255};
    // The rows 1 2 and 3 4 become 1 2 2, 3 4 4 and 3 4 4 in the top left 3 x 3 texels. A linearly
    // filtered sample at the edge of the used part then blends with the same colour and not with
    // old contents.
    EXPECT_TRUE(t->UploadPixels(2, 2, two));
    uint8_t* px = t->ReadPixels(0, 0, 4, 4);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(At(px, 4, 2, 0), 0xFF020202u); // last column repeated once
    EXPECT_EQ(At(px, 4, 0, 2), 0xFF030303u); // last row repeated once
    EXPECT_EQ(At(px, 4, 1, 2), 0xFF040404u);
    EXPECT_EQ(At(px, 4, 2, 2), 0xFF040404u); // and the corner
    EXPECT_EQ(At(px, 4, 3, 0), 0u);
    EXPECT_EQ(At(px, 4, 0, 3), 0u);
    MemoryManager::Free(px);
    GR_D3D_FreeTexture(t);
}

TEST_F(TextureBackendTest, FlushedTexturesAreSetUpAgainOnTheirNextUse)
{
    D3DTexture* t = Made(8, 8, 0);
    ASSERT_NE(t->gpu, nullptr);
    GR_D3D_SetTexture(1, t);
    GR_D3D_FlushTexture(t);
    EXPECT_EQ(t->gpu, nullptr);
    EXPECT_EQ(t->flags & kTexGpuReady, 0u);
    EXPECT_EQ(GR_D3D_GetBoundTexture(1), nullptr); // the stage lets go of what is gone
    // Binding is enough to bring the objects back; no separate set-up call is needed.
    GR_D3D_SetTexture(1, t);
    EXPECT_NE(t->gpu, nullptr);
    EXPECT_EQ(GR_D3D_GetBoundTexture(1), t);
    // Taken before the flush, so that the same texture is examined afterwards.
    D3DTexture* kept = GR_D3D_GetScreenTarget();
    GR_D3D_FlushAllTextures(false);
    EXPECT_EQ(t->gpu, nullptr);
    EXPECT_NE(kept->gpu, nullptr); // the screen target is kept
    GR_D3D_FreeTexture(t);
}

TEST_F(TextureBackendTest, TargetsCannotBeFreedOrSampledWhileSet)
{
    Error_SetVariableTablesLoaded(true);
    D3DTexture* surface =
        GR_D3D_CreateTexture(16, 16, 0, kTexCreateRenderTarget | kTexCreateDepth, kTexFormatRGBA8);
    // The push saves the current target; without it, the pop below could not take the surface off
    // again.
    ASSERT_TRUE(GR_D3D_PushRenderTarget());
    ASSERT_TRUE(GR_D3D_SetRenderTarget(0, surface));
    std::string message;
    try {
        GR_D3D_FreeTexture(surface);
    } catch (const KVVXLException& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "Cannot free this surface - call surface_reset_target before calling surface_free\n");
    // The error has to come before anything is released, since the surface is still being drawn
    // to.
    EXPECT_EQ(GR_D3D_GetRenderTarget(0), surface); // it survived
    {
        CCaptureConsole console(g_DebugConsole);
        // A texture cannot be read while it is also the output. The bind is refused with a console
        // line, not an exception, and the stage stays empty.
        GR_D3D_SetTexture(2, surface);
        EXPECT_EQ(console.m_text, "Trying to set texture that is also bound as depth buffer - bailing...\n");
        EXPECT_EQ(GR_D3D_GetBoundTexture(2), nullptr);
    }
    ASSERT_TRUE(GR_D3D_PopRenderTarget());
    GR_D3D_FreeTexture(surface); // reset: frees normally
    // Slot 4 is refused even when the call would only clear it.
    EXPECT_FALSE(GR_D3D_SetRenderTarget(4, nullptr));
    Error_SetVariableTablesLoaded(false);
}

TEST_F(TextureBackendTest, TheStackHoldsEightPushes)
{
    const int depth = GR_D3D_GetRenderTargetDepth();
    ASSERT_EQ(depth, 0);
    // A push takes a level even if no target is changed after it.
    for (int i = 0; i < 8; i++)
        EXPECT_TRUE(GR_D3D_PushRenderTarget()) << i;
    EXPECT_FALSE(GR_D3D_PushRenderTarget());
    EXPECT_EQ(GR_D3D_GetRenderTargetDepth(), 8);
    // One pop more than there were pushes: on an empty stack it still returns true and the depth
    // stays 0, whereas Surface_PopTarget throws in that case.
    for (int i = 0; i < 9; i++)
        EXPECT_TRUE(GR_D3D_PopRenderTarget());
    EXPECT_EQ(GR_D3D_GetRenderTargetDepth(), 0);
}

} // namespace
