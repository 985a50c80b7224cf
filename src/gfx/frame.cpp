// frame.cpp: begin, end, present and frame pacing.
// Pacing keeps a schedule error (lateness carried from frame to frame, bounded by one
// refresh period) so that a late frame is caught up by the next instead of drifting.
#include "gfx/frame.h"

#include "gfx/d3d_state_manager.h"
#include "gfx/graphics_device.h"
#include "gfx/render_state_manager.h"
#include "gfx/render_target.h"
#include "gfx/shader.h"
#include "gfx/texture_backend.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "os/os_gpu.h"
#include "os/os_window.h"
#include "platform/console.h"
#include "platform/timing.h"
#include "runtime/launch_block.h"
#include "runtime/run_timing.h"
#include "runtime/window_services.h"
#include "vm/debug_overlay.h"
#include "vm/profiler.h"

namespace {

// Opens and closes the scene, copies the finished screen target to the window and paces the
// frames. Start_Frame opens the scene; End_Frame closes it and either presents or merely waits.
// GR_D3D_Present shows the window if needed, copies the picture, lets GR_D3D_WaitFrameTiming pace
// it unless sleep timing is in force, and then hands the device its swap interval. What must last
// between frames (time stamps, schedule error, interval, timing mode) sits in the one SFrame that
// F() returns, with times in microseconds and -1 for "not known yet".
struct SFrame
{
    int presentCount = 0;
    bool sceneOpen = false;
    int64_t lastStamp = -1;
    int64_t previousStamp = -1;
    int64_t scheduleError = 0;
    int64_t waits[60] = {};
    int writeIndex = 0, readIndex = 0;
    int longWaits = 0;
    bool vsyncTimingOff = false;
    int lastDisplay = -1;
    int64_t vsyncWaitTime = 0;
    int64_t presentTime = 0;
    int swapInterval = -1; // interval last given to the device
    bool swapIntervalFailed = false;
};

SFrame& F()
{
    static SFrame f;
    return f;
}

// Clearing vsyncTimingOff makes the next present go through GR_D3D_WaitFrameTiming again, unless
// g_SleepTiming rules that out.
void ResetVblankTiming()
{
    SFrame& f = F();
    f.vsyncTimingOff = false;
    f.longWaits = 0;
    f.writeIndex = f.readIndex = 0;
}

// The device is asked only when the interval changes. The value is noted before the call, so a
// refused interval is not tried again every frame, and the message appears once at most.
void SetSwapInterval(int interval)
{
    SFrame& f = F();
    if (interval == f.swapInterval) return;
    f.swapInterval = interval;
    if (!OsGpu_SetSwapInterval(interval) && interval != 0 && !f.swapIntervalFailed) {
        // Some displays (virtual ones among them) cannot sync to the vertical blank.
        f.swapIntervalFailed = true;
        g_DebugConsole->Output("Vertical sync is not available on this display\n");
    }
}

void TrackDisplayRate()
{
    SFrame& f = F();
    int rate = OsWindow_GetRefreshRate();
    if (rate > 0) g_CompositionRefreshRate = g_DisplayRefreshRate = float(rate);
    int display = OsWindow_GetDisplayIndex();
    if (display != f.lastDisplay) {
        // The first present only learns the display; moving to another one retries vblank timing.
        if (f.lastDisplay != -1) ResetVblankTiming();
        f.lastDisplay = display;
    }
    // Matters only when no rate was reported above, since a reported rate makes both values equal.
    if (g_CompositionRefreshRate <= g_DisplayRefreshRate) g_DisplayRefreshRate = g_CompositionRefreshRate;
}

// Messages are processed after each show call so that the window system can act on it before the
// next one.
void ShowWindowOnce()
{
    if (!g_WindowNotShown) return;
    int times = (GR_D3D_GetInitFlags() & kInitShowOnce) != 0 ? 1 : 10;
    for (int i = 0; i < times; i++) {
        OsWindow_Show();
        Platform_ProcessMessages();
    }
    g_WindowNotShown = false;
}

// A strip over the whole target: bottom left, top left, bottom right, top right. The 24 bytes are
// SVertex's size (six four-byte fields). The flush draws it before the caller puts its states
// back.
void DrawScreenQuad()
{
    struct SVertex
    {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    D3DTexture* screen = GR_D3D_GetScreenTarget();
    auto* v = static_cast<SVertex*>(VertexBuilder_AllocVertices(kPrimTriangleStrip, screen, 24, 4));
    v[0] = {0.0f, 1.0f, 0xFFFFFFFFu, -1.0f, -1.0f, 0.0f};
    v[1] = {0.0f, 0.0f, 0xFFFFFFFFu, -1.0f, 1.0f, 0.0f};
    v[2] = {1.0f, 1.0f, 0xFFFFFFFFu, 1.0f, -1.0f, 0.0f};
    v[3] = {1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f, 0.0f};
    VertexBuilder_Flush();
}

} // namespace

bool Start_Frame()
{
    if (!GR_D3D_HasDevice()) return false;
    CProfilerStage stage(kProfileSectionStartFrame);
    GR_D3D_BeginScene();
    SectionProfiler_Reset();
    return true;
}

bool End_Frame(bool present)
{
    if (!GR_D3D_HasDevice()) return false;
    CProfilerStage stage(kProfileSectionEndFrame);
    // Drawn while the scene is still open, so the time it shows is that of the previous present.
    DebugOverlay_Draw(F().presentTime);
    GR_D3D_EndScene();
    if (present) {
        int64_t start = Timing_GetTime();
        GR_D3D_Present();
        // Leaves out the pacing wait: 18 ms in the call with 14 ms of waiting counts as 4 ms.
        F().presentTime = Timing_GetTime() - start - F().vsyncWaitTime;
    } else {
        // A frame that is not presented is still paced, so skipping the present does not make the
        // game run faster.
        GR_D3D_WaitFrameTiming();
        F().presentTime = 0;
    }
    return true;
}

void GR_D3D_BeginScene()
{
    SFrame& f = F();
    if (f.sceneOpen || !GR_D3D_HasDevice()) return;
    // The last present drew from the screen target as a texture; it must be unbound before it
    // becomes the render target again.
    GR_D3D_UnbindAllTextures();
    GR_D3D_SetRenderTarget(0, GR_D3D_GetScreenTarget());
    f.sceneOpen = true;
    VertexBuilder_ResetCounters();
}

void GR_D3D_EndScene()
{
    SFrame& f = F();
    if (!f.sceneOpen) return;
    if (GR_D3D_HasDevice()) {
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();
    }
    // Cleared even without a device; otherwise the next GR_D3D_BeginScene would return early for
    // good.
    f.sceneOpen = false;
}

bool GR_D3D_Present()
{
    SFrame& f = F();
    ShowWindowOnce();
    if (f.presentCount == 1) g_SharedBlock->readyCounter++; // a game_change parent waits for this
    GR_D3D_CopyToBackBuffer();
    f.vsyncWaitTime = 0;
    // At countdown 1 the frame is neither presented nor counted, though the copy and the display
    // check still run.
    if (g_DisplayResetCountdown != 1) {
        int interval;
        bool vsyncOn = g_VsyncRequested && g_SharedBlock->vsyncOff == 0;
        if (g_SleepTiming || f.vsyncTimingOff) {
            interval = vsyncOn ? 1 : 0;
        } else {
            int64_t start = Timing_GetTime();
            bool late = GR_D3D_WaitFrameTiming();
            f.vsyncWaitTime = Timing_GetTime() - start;
            // A frame that is on time syncs; a late one does so only if g_SwapInterval is not 0.
            interval = !late ? 1 : (g_SwapInterval != 0 ? 1 : 0);
        }
        SetSwapInterval(interval);
        OsGpu_Present();
        f.presentCount++;
    }
    TrackDisplayRate();
    return true;
}

// Saves target, matrices, back-end states and shader around one full-window quad. The states are
// written straight into the back-end cache, so they must be saved first and marked dirty
// afterwards, or the quad would be drawn with the old ones.
void GR_D3D_CopyToBackBuffer()
{
    // The frame reaches the window as drawn: a game shader left selected takes no part.
    const SShaderSelection shader = Shader_SetAside();
    GR_D3D_PushRenderTarget();
    for (int slot = 0; slot < kRenderTargetSlots; slot++)
        GR_D3D_SetRenderTarget(slot, nullptr);
    Matrix world, view, projection;
    GR_D3D_GetMatrix(kMatrixWorld, &world);
    GR_D3D_GetMatrix(kMatrixView, &view);
    GR_D3D_GetMatrix(kMatrixProjection, &projection);
    const Matrix identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    GR_D3D_SetMatrices(&identity, &identity, &identity);
    g_RenderStateManager.SetRenderState(kRsBlendEnable, 0);
    GR_D3D_SaveBackEndStates();
    SBackEndStates& c = g_D3DStateManager.m_cache;
    c.colourWriteMask = 15;
    c.alphaTestEnable = false;
    c.cullMode = 0;
    c.depthEnable = false;
    g_D3DStateManager.m_dirty |= kD3DDirtyAllButMatricesAndLights;
    // The window's size applies for the copy, the device's size again afterwards; where they
    // differ, the quad scales the picture.
    GR_D3D_SetViewportRect(0, 0, GR_D3D_GetSwapChainWidth(), GR_D3D_GetSwapChainHeight());
    DrawScreenQuad();
    GR_D3D_SetMatrices(&world, &view, &projection);
    GR_D3D_RestoreBackEndStates();
    g_RenderStateManager.SetRenderState(kRsBlendEnable, 1);
    GR_D3D_SetViewportRect(0, 0, GR_D3D_GetDeviceWidth(), GR_D3D_GetDeviceHeight());
    GR_D3D_PopRenderTarget();
    Shader_PutBack(shader);
}

// Returns true when the frame is late or no interval is wanted, false when it slept or a display
// reset is pending. The stamps are updated in all cases.
bool GR_D3D_WaitFrameTiming()
{
    SFrame& f = F();
    f.previousStamp = f.lastStamp;
    int64_t now = Timing_GetTime();
    if (f.lastStamp == -1) f.lastStamp = now;
    int rate = g_RunFrameRate > 0 ? g_RunFrameRate : 60;
    int64_t frameTime = 1000000 / rate;
    float displayRate = g_DisplayRefreshRate > 0.0f ? g_DisplayRefreshRate : 60.0f;
    int64_t refresh = int64_t(1000000.0f / displayRate);
    bool result;
    if (g_DisplayResetCountdown == 1) {
        result = false;
    } else if (g_SwapInterval <= 0) {
        result = true;
    } else if (now - f.lastStamp - f.scheduleError >= frameTime) {
        result = true;
    } else {
        // Example at 60 frames per second: the frame time is 16666, and with 6000 used and no
        // error the sleep is 16666 - 1500 - 6000 = 9166. An error of -3334 from a late frame
        // shortens it to 5832.
        int64_t sleep = frameTime - 1500 - (now - f.lastStamp) + f.scheduleError;
        sleep = sleep < 0 ? 0 : (sleep > 1000000 ? 1000000 : sleep);
        // The freed-object work receives the planned sleep and returns the time that is then
        // slept.
        sleep = Run_DeleteFreedObjects(sleep);
        Timing_Wait(sleep, true);
        // No vertical-blank wait exists here: the first attempt switches to sleep timing.
        if (!f.vsyncTimingOff)
            g_DebugConsole->Output("Vsync timing not supported in this output configuration - "
                                   "reverting to sleep-based timing\n");
        f.vsyncTimingOff = true;
        f.longWaits = 0;
        f.writeIndex = f.readIndex = 0;
        result = false;
    }
    f.lastStamp = Timing_GetTime();
    if (f.previousStamp != -1) {
        // A frame that took 20000 instead of 16666 adds -3334, which the next frame makes up. The
        // clamp keeps one long stall from causing a long run of hurried frames.
        int64_t e = f.scheduleError + frameTime - (f.lastStamp - f.previousStamp);
        f.scheduleError = e < -refresh ? -refresh : (e > refresh ? refresh : e);
    }
    return result;
}

// Presents what the screen target already holds. A scene that was open is closed by this and stays
// closed.
bool GR_D3D_RefreshScreen()
{
    GR_D3D_BeginScene();
    GR_D3D_EndScene();
    return GR_D3D_Present();
}

void GR_D3D_ResetVsyncTiming()
{
    ResetVblankTiming();
}

int GR_D3D_GetPresentCount()
{
    return F().presentCount;
}
bool GR_D3D_SceneOpen()
{
    return F().sceneOpen;
}
bool GR_D3D_VsyncTimingOff()
{
    return F().vsyncTimingOff;
}
int64_t GR_D3D_GetPresentTime()
{
    return F().presentTime;
}
