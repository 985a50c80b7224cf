// Device start-up on the window, the display queries, and the failure path without one.
#include "gfx/graphics_device.h"

#include "../platform/capture_console.h"
#include "gfx/render_state_manager.h"
#include "gfx/texture_backend.h"
#include "gfx_fixture.h"
#include "os/os_gpu.h"
#include "platform/console.h"
#include "runtime/run_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST_F(GfxTest, InitSizesEverythingToTheWindowClient)
{
    EXPECT_TRUE(GR_D3D_HasDevice());
    EXPECT_EQ(GR_D3D_GetDeviceWidth(), kWidth);
    EXPECT_EQ(GR_D3D_GetDeviceHeight(), kHeight);
    EXPECT_EQ(GR_D3D_GetBackBufferWidth(), kWidth);
    D3DTexture* screen = GR_D3D_GetScreenTarget();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->width, kWidth);
    EXPECT_EQ(screen->height, kHeight);
    ASSERT_NE(GR_D3D_GetWhiteTexture(), nullptr);
    EXPECT_GT(GR_D3D_GetDisplayWidth(), 0);
    EXPECT_EQ(g_SharedBlock->exclusive, 0);
    EXPECT_FALSE(g_RenderStateManager.AnyDirty());
}

TEST_F(GfxTest, ShutdownReleasesTheDeviceAndAnotherInitWorks)
{
    GR_D3D_Shutdown();
    EXPECT_FALSE(GR_D3D_HasDevice());
    EXPECT_EQ(GR_D3D_GetScreenTarget(), nullptr);
    ASSERT_TRUE(GR_D3D_Init(kWidth, kHeight, kInitLinearFiltering));
    EXPECT_TRUE(GR_D3D_GetTextureInterpolation());
}

TEST_F(GfxTest, PendingWindowSizeIsAppliedByTheDisplayReset)
{
    GR_D3D_SetPendingWindowSize(80, 60, true);
    ASSERT_TRUE(GR_D3D_ResetDisplay());
    EXPECT_EQ(GR_D3D_GetDeviceWidth(), 80);
    EXPECT_EQ(GR_D3D_GetDeviceHeight(), 60);
    EXPECT_EQ(GR_D3D_GetScreenTarget()->width, 80);
    EXPECT_EQ(g_SharedBlock->clientWidth, 80);
    EXPECT_FALSE(GR_D3D_HasPendingWindowSize());
}

// The screen target is a texture: a size the device cannot make is brought within its limit
// before the target is made, instead of failing inside the driver.
TEST_F(GfxTest, ScreenLargerThanTheDeviceTextureLimitIsFitted)
{
    const int limit = OsGpu_GetMaxTextureSize();
    ASSERT_GT(limit, 0);
    CCaptureConsole capture(g_DebugConsole);
    GR_D3D_SetPendingWindowSize(limit + 1, 8, true);
    ASSERT_TRUE(GR_D3D_ResetDisplay());
    EXPECT_EQ(GR_D3D_GetDeviceWidth(), limit);
    EXPECT_EQ(GR_D3D_GetDeviceHeight(), 8);
    EXPECT_EQ(GR_D3D_GetScreenTarget()->width, limit);
    EXPECT_NE(capture.m_text.find("Screen size " + std::to_string(limit + 1) +
                                  "x8 is larger than the device's "
                                  "texture limit " +
                                  std::to_string(limit) + "; using " + std::to_string(limit) + "x8\n"),
              std::string::npos)
        << capture.m_text;
}

TEST_F(GfxTest, AntialiasingIsRefusedWithoutMultisampledTargets)
{
    GR_D3D_SetAntialias(4);
    EXPECT_EQ(GR_D3D_GetAntialias(), 0);
}

TEST(GraphicsDevice, FullScreenFlagGivesAWindowOfTheMonitorsSize)
{
    SOsWindowDesc desc;
    desc.width = 64;
    desc.height = 48;
    ASSERT_TRUE(OsWindow_Create(desc)) << OsWindow_LastError();
    g_SharedBlock->clientWidth = 64;
    g_SharedBlock->clientHeight = 48;
    ASSERT_TRUE(GR_D3D_Init(64, 48, kInitFullScreen));
    uint64_t monitor = GR_D3D_GetMonitorSize();
    EXPECT_EQ(GR_D3D_GetDeviceWidth(), int(monitor & 0xFFFFFFFF));
    EXPECT_EQ(GR_D3D_GetDeviceHeight(), int(monitor >> 32));
    EXPECT_EQ(g_SharedBlock->fullscreen, 1);
    EXPECT_EQ(g_SharedBlock->exclusive, 0); // full screen here is a borderless window
    EXPECT_TRUE(g_FullScreenWindow);

    // Leaving full screen goes back to the size the game asked for.
    g_SharedBlock->fullscreen = 0;
    GR_D3D_ResetDisplay();
    EXPECT_EQ(GR_D3D_GetDeviceWidth(), 64);
    EXPECT_EQ(GR_D3D_GetDeviceHeight(), 48);
    EXPECT_FALSE(g_FullScreenWindow);
    GR_D3D_Shutdown();
    OsWindow_Destroy();
}

TEST(GraphicsDevice, NoWindowMeansNoDeviceAndAFailureReport)
{
    CCaptureConsole capture(g_DebugConsole);
    bool headless = g_Headless;
    g_Headless = true; // the report goes to standard error instead of a dialog
    EXPECT_FALSE(GR_D3D_Init(64, 48, 0));
    g_Headless = headless;
    EXPECT_FALSE(GR_D3D_HasDevice());
    EXPECT_NE(capture.m_text.find("Win32 function failed: HRESULT: 0x80004005"), std::string::npos);
    EXPECT_EQ(GR_D3D_GetScreenTarget(), nullptr);
}

// Mapped memory is the layer's own until the unmap: it is handed out only for a range that
// lies inside a live buffer, as the driver would.
TEST_F(GfxTest, BufferMapsAreRefusedOutsideTheBuffer)
{
    const OsGpuHandle buffer = OsGpu_CreateVertexBuffer(64, true);
    ASSERT_NE(buffer, 0u);
    struct SCase
    {
        uint32_t offset, bytes;
        bool mapped;
    };
    for (const SCase& c : {SCase{0, 64, true}, SCase{32, 32, true}, SCase{48, 32, false}, SCase{0, 0, false},
                           SCase{0xFFFFFFF0u, 32, false}}) {
        void* p = OsGpu_MapBuffer(buffer, c.offset, c.bytes, c.offset == 0);
        EXPECT_EQ(p != nullptr, c.mapped) << c.offset << " + " << c.bytes;
        if (p != nullptr) {
            std::memset(p, 0xAB, c.bytes);
            OsGpu_UnmapBuffer(buffer);
        }
    }
    OsGpu_ReleaseBuffer(buffer);
    EXPECT_EQ(OsGpu_MapBuffer(buffer, 0, 16, true), nullptr);
}

// A write in place of a map and unmap takes the same ranges, and sends nothing for the rest.
TEST_F(GfxTest, BufferWritesAreRefusedWhereMapsAre)
{
    const OsGpuHandle buffer = OsGpu_CreateVertexBuffer(64, true);
    ASSERT_NE(buffer, 0u);
    const std::vector<uint8_t> bytes(64, 0xCD);
    struct SCase
    {
        uint32_t offset, bytes;
        bool written;
    };
    for (const SCase& c : {SCase{0, 64, true}, SCase{32, 32, true}, SCase{48, 32, false}, SCase{0, 0, false},
                           SCase{0xFFFFFFF0u, 32, false}})
        EXPECT_EQ(OsGpu_WriteBuffer(buffer, c.offset, bytes.data(), c.bytes), c.written)
            << c.offset << " + " << c.bytes;
    OsGpu_ReleaseBuffer(buffer);
    EXPECT_FALSE(OsGpu_WriteBuffer(buffer, 0, bytes.data(), 16));
}

} // namespace
