// Frames drawn into the screen target reach the window's back buffer upright; pacing
// falls back to sleeping where no vertical-blank wait exists.
#include "gfx/frame.h"

#include "gfx/render_target.h"
#include "gfx/vertex_builder.h"
#include "gfx_fixture.h"
#include "os/os_gpu.h"
#include "runtime/run_timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the frame cycle on a real device: Start_Frame opens the scene, vertices are queued, and
// End_Frame closes it and presents only when asked to. One test ends the scene and copies by hand,
// so that the pixels can be read before a swap. The others watch the present count, the shared
// launch block and the console. The vertex type is 16 bytes, the stride passed to the vertex
// builder.
struct SVertex16
{
    float x, y, z;
    uint32_t colour;
};

void RedTopLeftSquare()
{
    GR_D3D_Clear(0xFF000000u, 1.0f, 3);
    // Strip order is top left, top right, bottom left, bottom right, so the two triangles cover
    // pixels 0 to 15 both ways.
    auto* v = static_cast<SVertex16*>(VertexBuilder_AllocVertices(kPrimTriangleStrip, nullptr, 16, 4));
    v[0] = {0, 0, 0, 0xFF0000FFu};
    v[1] = {16, 0, 0, 0xFF0000FFu};
    v[2] = {0, 16, 0, 0xFF0000FFu};
    v[3] = {16, 16, 0, 0xFF0000FFu};
}

TEST_F(GfxTest, PresentCopiesTheFrameUprightOntoTheBackBuffer)
{
    ASSERT_TRUE(Start_Frame());
    EXPECT_TRUE(GR_D3D_SceneOpen());
    RedTopLeftSquare();
    // Read before the swap: the back buffer holds the copy until it is presented.
    GR_D3D_EndScene();
    GR_D3D_CopyToBackBuffer();
    std::vector<uint8_t> px(size_t(kWidth) * kHeight * 4);
    ASSERT_TRUE(OsGpu_ReadPixels(0, 0, 0, kWidth, kHeight, px.data()));
    EXPECT_EQ(At(px.data(), kWidth, 2, 2), 0xFF0000FFu);
    EXPECT_EQ(At(px.data(), kWidth, 15, 15), 0xFF0000FFu);
    EXPECT_EQ(At(px.data(), kWidth, 17, 17) & 0xFFFFFFu, 0u);
    // An upside-down copy would put the square in rows 32 to 47 and turn this pixel, in row 46,
    // red.
    EXPECT_EQ(At(px.data(), kWidth, 2, kHeight - 2) & 0xFFFFFFu, 0u);
}

TEST_F(GfxTest, PresentingCountsAndSignalsTheLaunchBlockAtTheSecondPresent)
{
    CCaptureConsole capture(g_DebugConsole);
    uint32_t ready = g_SharedBlock->readyCounter;
    int before = GR_D3D_GetPresentCount();
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(Start_Frame());
        ASSERT_TRUE(End_Frame(true));
    }
    EXPECT_EQ(GR_D3D_GetPresentCount(), before + 3);
    EXPECT_EQ(g_SharedBlock->readyCounter, ready + 1);
    EXPECT_FALSE(GR_D3D_SceneOpen());
}

TEST_F(GfxTest, PacedPresentFallsBackToSleepTimingOnce)
{
    CCaptureConsole capture(g_DebugConsole);
    g_SwapInterval = 1;
    // Starts the timing state afresh, so that the message is expected from this test's own frames.
    GR_D3D_ResetVsyncTiming();
    for (int i = 0; i < 3; i++) {
        Start_Frame();
        End_Frame(true);
    }
    const std::string message = "Vsync timing not supported in this output configuration - "
                                "reverting to sleep-based timing\n";
    size_t first = capture.m_text.find(message);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(capture.m_text.find(message, first + 1), std::string::npos);
    EXPECT_TRUE(GR_D3D_VsyncTimingOff());
}

TEST_F(GfxTest, FramesThatAreNotPresentedKeepTheCountAndResetCountdownHoldsPresents)
{
    int before = GR_D3D_GetPresentCount();
    Start_Frame();
    End_Frame(false);
    EXPECT_EQ(GR_D3D_GetPresentCount(), before);
    g_DisplayResetCountdown = 1;
    Start_Frame();
    End_Frame(true);
    // The countdown is global and would hold presents in later tests too, so it goes back to zero
    // before the check.
    g_DisplayResetCountdown = 0;
    EXPECT_EQ(GR_D3D_GetPresentCount(), before);
}

// Uses TEST, not the fixture, so no window or device has been created.
TEST(Frame, NothingHappensWithoutADevice)
{
    EXPECT_FALSE(Start_Frame());
    EXPECT_FALSE(End_Frame(true));
    EXPECT_FALSE(GR_D3D_SceneOpen());
}

} // namespace
