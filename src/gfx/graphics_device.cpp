// graphics_device.cpp: device start-up, the window's display mode and device teardown.
// The device is a GL context on the game window; the "swap chain" is that window's back
// buffer, which follows the window's client size. Full screen is the borderless kind (a
// window covering the monitor): this system has no exclusive display mode, so the
// exclusive-mode byte of the launch block stays 0.
#include "gfx/graphics_device.h"

#include "gfx/d3d_state_manager.h"
#include "gfx/frame.h"
#include "gfx/render_state_manager.h"
#include "gfx/render_target.h"
#include "gfx/shader_program.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_backend.h"
#include "gfx/transforms.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_builder.h"
#include "os/os_gpu.h"
#include "os/os_window.h"
#include "platform/console.h"
#include "runtime/launch_block.h"
#include "runtime/run_settings.h"
#include "runtime/run_timing.h"
#include "vm/debug_overlay.h"

#include <cstdio>
#include <cstring>

// Brings up a GL context on the game window, fits window and swap chain to a windowed or
// full-screen size, and tears it all down again. Start-up runs from GR_D3D_Init through
// GR_D3D_InitDisplay, which creates the context, the swap chain and the device objects before
// applying the window mode. Later size changes are first parked as a pending size, then taken up
// by GR_D3D_ApplyWindowMode or GR_D3D_ResizeWindowClient. The state lives in the single record
// behind D(), while the shared block carries the full-screen wish and the client size. The
// resizing flag is raised only around the window calls made here.
bool g_SwapChainResizing = false;
bool g_FullScreenWindow = false;
bool g_WindowNotShown = false;

namespace {

// Sizes differ in role: pending is asked for but not applied, device and swap are what
// GR_D3D_CreateSwapChain last set up, and display comes from the screen rectangle. A width of -1
// means there is no pending or remembered size.
struct SDevice
{
    bool device = false;
    bool ready = false;
    // Kept so that a later swap chain rebuild uses the flags of the start-up.
    uint32_t initFlags = 0;
    int swapWidth = 0, swapHeight = 0;
    int deviceWidth = 640, deviceHeight = 480;
    int displayWidth = 640, displayHeight = 480;
    int pendingWidth = -1, pendingHeight = -1;
    bool keepPlace = false;
    int rememberedWidth = -1, rememberedHeight = -1; // windowed size to leave full screen to
    int antialias = 0;
    bool defaultLinear = false;
    int whiteId = -1; // texture id of the white texture, -1 for none
    D3DTexture* white = nullptr;
};

SDevice& D()
{
    static SDevice d;
    return d;
}

void MakeWhiteTexture()
{
    // Repeated calls keep the existing texture as long as its id still has a table entry.
    if (D().whiteId >= 0 && Texture_GetEntry(D().whiteId) != nullptr) return;
    const uint8_t pixel[4] = {255, 255, 255, 255};
    D().whiteId = Texture_CreateFromPixels(1, 1, pixel, sizeof pixel);
    const KVTexture* record = Texture_GetEntry(D().whiteId);
    D().white = record != nullptr ? record->device : nullptr;
}

bool CreateDeviceObjects()
{
    GR_D3D_UpdateMaxTextureSize();
    GR_D3D_RecreateInternalTextures();
    bool ok = VertexBuilder_CreateDeviceObjects();
    ShaderProgram_RecreateAllDeviceObjects();
    // A new context knows nothing of the states sent to the old one, so every state bit is marked
    // dirty.
    g_D3DStateManager.m_dirty = 0xFFFFFFFFu;
    D().ready = true;
    return ok;
}

// The screen target is a texture: a side the device cannot make would fail (or abort)
// inside the driver, so the screen keeps within the device's limit.
void FitScreenToDevice(int* width, int* height)
{
    const int limit = OsGpu_GetMaxTextureSize();
    // A limit of zero or less leaves the size alone. Each side is clamped by itself, so with a
    // limit of 4096 a 5120x2880 screen becomes 4096x2880 and its proportions change.
    if (limit <= 0 || (*width <= limit && *height <= limit)) return;
    const int fittedWidth = *width < limit ? *width : limit;
    const int fittedHeight = *height < limit ? *height : limit;
    g_DebugConsole->Output("Screen size %dx%d is larger than the device's texture limit %d; using %dx%d\n",
                           *width, *height, limit, fittedWidth, fittedHeight);
    *width = fittedWidth;
    *height = fittedHeight;
}

void PlaceWindow(int width, int height, bool fullscreen)
{
    int left, top, right, bottom;
    GR_D3D_GetMonitorRect(&left, &top, &right, &bottom);
    // Centres on the monitor, counting from its own origin. For a monitor spanning 1920 to 3840
    // and a width of 1280, this gives 1920 + 641 / 2 = 2240. The added 1 rounds an odd gap up.
    int x = left + (right - width - left + 1) / 2;
    int y = top + (bottom - top - height + 1) / 2;
    g_SwapChainResizing = true;
    OsWindow_SetBorderless(fullscreen);
    OsWindow_SetClientSize(width, height);
    OsWindow_SetPosition(x, y);
    g_SwapChainResizing = false;
}

} // namespace

bool GR_D3D_HasDevice()
{
    return D().device;
}
uint32_t GR_D3D_GetInitFlags()
{
    return D().initFlags;
}
D3DTexture* GR_D3D_GetWhiteTexture()
{
    return D().white;
}

bool GR_D3D_Init(int width, int height, uint32_t flags)
{
    // The block's client size can only enlarge the request, each side separately: 640x480 against
    // a block of 800x400 gives 800x480.
    if (g_SharedBlock->clientWidth >= width) width = g_SharedBlock->clientWidth;
    if (g_SharedBlock->clientHeight >= height) height = g_SharedBlock->clientHeight;
    GR_D3D_StoreTargetSize(width, height);
    if (!GR_D3D_InitDisplay(width, height, flags)) return false;
    Matrix identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    GR_D3D_SetMatrix(kMatrixWorld, identity);
    Texture_ClearTable();
    g_RenderStateManager.SetDefaults();
    GR_D3D_ResetStates();
    GR_D3D_Clear(0, 1.0f, 7);
    VertexBuilder_Flush();
    // The device size is used instead of the arguments because full screen or the texture limit
    // may have changed it in GR_D3D_InitDisplay.
    GR_D3D_SetViewport(0, 0, D().deviceWidth, D().deviceHeight);
    GR_D3D_SetViewArea(0.0f, 0.0f, float(D().deviceWidth), float(D().deviceHeight), 0.0f);
    MakeWhiteTexture();
    return true;
}

bool GR_D3D_InitDisplay(int width, int height, uint32_t flags)
{
    SDevice& d = D();
    SharedLumenoBlock& block = *g_SharedBlock;
    // With g_SharedBlockCreated set, the launch flag decides; otherwise the mode already stored in
    // the block wins.
    bool fullscreen = g_SharedBlockCreated ? (flags & kInitFullScreen) != 0 : block.fullscreen != 0;
    if (fullscreen) {
        if (g_SharedBlockCreated) {
            // The windowed size must be saved before the monitor size replaces it below;
            // GR_D3D_ApplyWindowMode returns to it when full screen ends.
            d.rememberedWidth = width;
            d.rememberedHeight = height;
        }
        uint64_t monitor = GR_D3D_GetMonitorSize();
        width = int(monitor & 0xFFFFFFFF);
        height = int(monitor >> 32);
        block.clientWidth = width;
        block.clientHeight = height;
        block.fullscreen = 1;
    } else {
        block.fullscreen = 0;
    }
    block.exclusive = 0;
    g_FullScreenWindow = fullscreen;
    d.deviceWidth = width;
    d.deviceHeight = height;
    d.antialias = 0;
    GR_D3D_SetVsync((flags & kInitVsync) != 0);
    // The context has to exist before the size is fitted, since the texture limit is asked of the
    // device.
    if (!GR_D3D_CreateDevice()) return false;
    FitScreenToDevice(&width, &height);
    GR_D3D_CreateSwapChain(width, height, flags);
    CreateDeviceObjects();
    d.defaultLinear = (flags & kInitLinearFiltering) != 0;
    GR_D3D_ApplyWindowMode();
    return true;
}

bool GR_D3D_CreateDevice()
{
    if (!OsGpu_CreateContext()) {
        g_DebugConsole->Output("GPU context creation failed: %s\n", OsGpu_LastError());
        // The code must be negative as a signed value, or GR_D3D_CheckResult would take it for
        // success and report nothing.
        GR_D3D_CheckResult(int32_t(0x80004005), "SDL_GL_CreateContext", __FILE__, __LINE__);
        return false;
    }
    D().device = true;
    g_DebugConsole->Output("OpenGL: Using device %s\n", OsGpu_Describe());
    return true;
}

void GR_D3D_CreateSwapChain(int width, int height, uint32_t flags)
{
    SDevice& d = D();
    d.initFlags = flags;
    d.deviceWidth = width;
    d.deviceHeight = height;
    // The swap size is zero before the first swap chain and after GR_D3D_ReleaseDevice, so only a
    // real resize is logged.
    if (d.swapWidth != 0) g_DebugConsole->Output("Resizing swap chain...\n");
    d.swapWidth = width;
    d.swapHeight = height;
    int x, y, w, h;
    if (OsWindow_GetScreenRect(&x, &y, &w, &h)) {
        d.displayWidth = x + w;
        d.displayHeight = y + h;
    }
    GR_D3D_SetRenderTarget(0, nullptr);
    GR_D3D_SetViewportRect(0, 0, width, height);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    OsGpu_Clear(black, true, false, 1.0f);
    // This consumes the pending size, so callers that need it must copy it first, as
    // GR_D3D_ApplyWindowMode does.
    d.pendingWidth = d.pendingHeight = -1;
}

// Makes the window match the block's full-screen value, then rebuilds the swap chain and screen
// target for the resulting size. It picks the pending size if there is one and the current device
// size otherwise.
void GR_D3D_ApplyWindowMode()
{
    SDevice& d = D();
    SharedLumenoBlock& block = *g_SharedBlock;
    GR_D3D_ResetVsyncTiming();
    bool fullscreen = block.fullscreen != 0;
    bool hasPending = d.pendingWidth >= 0;
    // Leaving full screen turns the remembered size into the pending one, unless a newer request
    // is waiting. A game remembered at 800x600 on a 1920x1080 monitor thus returns to 800x600.
    if (!fullscreen && d.rememberedWidth >= 0) {
        if (!hasPending) {
            d.pendingWidth = d.rememberedWidth;
            d.pendingHeight = d.rememberedHeight;
            hasPending = true;
        }
        d.rememberedWidth = d.rememberedHeight = -1;
    }
    int width = hasPending ? d.pendingWidth : d.deviceWidth;
    int height = hasPending ? d.pendingHeight : d.deviceHeight;
    // An unchanged size counts as keeping the place, so a plain reset does not recentre a window
    // the player has moved.
    bool keepPlace = d.keepPlace || (width == d.deviceWidth && height == d.deviceHeight);
    if (fullscreen) {
        uint64_t monitor = GR_D3D_GetMonitorSize();
        // A size requested during full screen is not applied now but remembered for the return to
        // a window.
        if (hasPending) {
            d.rememberedWidth = d.pendingWidth;
            d.rememberedHeight = d.pendingHeight;
        }
        width = int(monitor & 0xFFFFFFFF);
        height = int(monitor >> 32);
        block.clientWidth = width;
        block.clientHeight = height;
        d.displayWidth = width;
        d.displayHeight = height;
        g_FullScreenWindow = true;
        g_DebugConsole->Output("Resizing fullscreen window...\n");
        PlaceWindow(width, height, true);
    } else {
        g_FullScreenWindow = false;
        block.clientWidth = width;
        block.clientHeight = height;
        if (!keepPlace) {
            g_DebugConsole->Output("Resizing window...\n");
            PlaceWindow(width, height, false);
        } else if (OsWindow_Exists()) {
            // Border and client size are still brought up to date here; only the position is left
            // alone.
            g_SwapChainResizing = true;
            OsWindow_SetBorderless(false);
            OsWindow_SetClientSize(width, height);
            g_SwapChainResizing = false;
        }
    }
    // Fitting comes after the window is placed, so the window and the block keep the full size
    // while the swap chain and target get the clamped one.
    FitScreenToDevice(&width, &height);
    d.keepPlace = false;
    GR_D3D_CreateSwapChain(width, height, d.initFlags);
    GR_D3D_RecreateScreenTarget();
    GR_D3D_SetTargetSize(width, height);
    GR_D3D_Clear(0, 1.0f, 7);
    d.pendingWidth = d.pendingHeight = -1;
}

// Having no device counts as success and changes nothing. Surfaces are freed first, so their
// contents do not survive a display reset.
bool GR_D3D_ResetDisplay()
{
    if (!GR_D3D_HasDevice()) return true;
    Surface_FreeAll();
    GR_D3D_ApplyWindowMode();
    GR_D3D_Clear(0, 1.0f, 7);
    // The first path flushes the render states as they stand; the other first puts blending,
    // texture and interpolation back to their defaults.
    if (g_HeaderMajor2OrLater)
        g_RenderStateManager.Flush();
    else
        GR_D3D_ResetStates();
    return true;
}

void GR_D3D_ApplyPendingWindowSize()
{
    GR_D3D_ResizeWindowClient();
}

// Changes only the window's client area and the stored target size. The swap chain is untouched
// and the request stays pending, so a following GR_D3D_ApplyWindowMode still sees it.
void GR_D3D_ResizeWindowClient()
{
    SDevice& d = D();
    // The block holds the wanted mode and g_FullScreenWindow the mode last applied. Either one
    // blocks the resize, which covers the time between a switch being asked for and carried out.
    if (g_SharedBlock->fullscreen != 0 || g_FullScreenWindow || d.pendingWidth < 0 || !OsWindow_Exists())
        return;
    g_SwapChainResizing = true;
    OsWindow_SetClientSize(d.pendingWidth, d.pendingHeight);
    g_SwapChainResizing = false;
    GR_D3D_StoreTargetSize(d.pendingWidth, d.pendingHeight);
}

// Replaces the context at the same size: GR_D3D_ReleaseDevice clears the swap size but keeps the
// device size and flags. If creation fails, GR_D3D_HasDevice stays false.
void GR_D3D_RecreateDevice()
{
    Surface_FreeAll();
    GR_D3D_ReleaseDevice();
    if (!GR_D3D_CreateDevice()) return;
    SDevice& d = D();
    GR_D3D_CreateSwapChain(d.deviceWidth, d.deviceHeight, d.initFlags);
    CreateDeviceObjects();
}

void GR_D3D_ResetStates()
{
    // Without a device only the final flush runs, so this may be called before start-up.
    if (GR_D3D_HasDevice()) {
        GR_D3D_ResetBackEndStates();
        g_RenderStateManager.SetRenderState(kRsBlendEnable, 1);
        GR_D3D_SetTexture(0, nullptr);
        GR_D3D_SetTextureInterpolation(D().defaultLinear);
        VertexBuilder_Flush();
    }
    g_RenderStateManager.Flush();
}

void GR_D3D_Shutdown()
{
    GR_D3D_EndScene(); // a scene left open would keep the next start-up from opening its own
    DebugOverlay_Shutdown();
    // The white texture is freed while the context still exists, and its id and pointer are
    // cleared so that the next start-up makes a new one.
    Texture_Free(D().whiteId);
    D().whiteId = -1;
    D().white = nullptr;
    Surface_FreeAll();
    VertexBuffer_ReleaseAllFrozen();
    VertexBuilder_Shutdown();
    GR_D3D_ReleaseDevice();
    // Start-up pushes the GPU states once; a start-up that follows in this process (the next
    // game) begins with an empty stack as the first one did.
    g_RenderStateManager = RenderStateManager();
}

// A second call returns at once. GL objects can only be deleted while their context lives, so
// destroying the context must stay behind all the releases.
void GR_D3D_ReleaseDevice()
{
    if (!D().device) return;
    Surface_FreeAll();
    // Every texture's GPU objects die with the context; they are made again on next use.
    GR_D3D_FlushAllTextures(true);
    GR_D3D_FreeInternalTextures();
    VertexBuilder_ReleaseDeviceObjects();
    ShaderProgram_ReleaseAllDeviceObjects();
    // Frozen vertex buffers keep their vertices and are uploaded to the next device.
    VertexBuffer_ReleaseAllFrozen();
    g_D3DStateManager.Release();
    // Textures held elsewhere lose their device objects with the context.
    for (int stage = 0; stage < kSamplerStageCount; stage++)
        g_RenderStateManager.SetTexture(stage, nullptr);
    OsGpu_DestroyContext();
    D().device = false;
    D().ready = false;
    D().swapWidth = D().swapHeight = 0;
}

namespace {

// The report's text; false for a code that is no failure.
bool ResultText(int32_t code, const char* call, const char* file, int line, char (&text)[1024])
{
    // Failure codes have the top bit set and so are negative as signed values; zero and positive
    // codes produce no text.
    if (code >= 0) return false;
    const char* slash = std::strrchr(file, '/');
    const char* backslash = std::strrchr(file, '\\');
    // The later of the two separators wins and stays in the name: "src/gfx/a.cpp" gives "/a.cpp".
    // A path without separators is used whole.
    const char* name = slash > backslash ? slash : (backslash != nullptr ? backslash : file);
    std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                  unsigned(code), call, line, name);
    return true;
}

} // namespace

void GR_D3D_LogResult(int32_t code, const char* call, const char* file, int line)
{
    char text[1024];
    if (ResultText(code, call, file, line, text)) g_DebugConsole->Output("%s\n", text);
}

// Unlike GR_D3D_LogResult, this also puts the failure before the user in a message.
void GR_D3D_CheckResult(int32_t code, const char* call, const char* file, int line)
{
    char text[1024];
    if (!ResultText(code, call, file, line, text)) return;
    g_DebugConsole->Output("%s\n", text);
    ShowMessage(text);
}

int GR_D3D_GetDisplayWidth()
{
    return D().displayWidth;
}
int GR_D3D_GetDisplayHeight()
{
    return D().displayHeight;
}

// Packs the width into the low 32 bits and the height into the high 32, which callers split with a
// mask and a shift. The uint32_t casts keep a negative width from spilling into the height half.
uint64_t GR_D3D_GetMonitorSize()
{
    int left, top, right, bottom;
    GR_D3D_GetMonitorRect(&left, &top, &right, &bottom);
    return uint64_t(uint32_t(right - left)) | (uint64_t(uint32_t(bottom - top)) << 32);
}

// Right and bottom are exclusive, so subtracting left and top gives the size. If the screen cannot
// be queried, the last known display size is used with its origin at 0, 0; that is 640x480 before
// any query has succeeded.
void GR_D3D_GetMonitorRect(int* left, int* top, int* right, int* bottom)
{
    int x = 0, y = 0, w = 0, h = 0;
    if (!OsWindow_GetScreenRect(&x, &y, &w, &h)) {
        w = D().displayWidth;
        h = D().displayHeight;
    }
    *left = x;
    *top = y;
    *right = x + w;
    *bottom = y + h;
}

// Reports the window's client size from the shared block. It can exceed GR_D3D_GetDeviceWidth when
// the texture limit applied, for example 5120 against 4096.
int GR_D3D_GetBackBufferWidth()
{
    return g_SharedBlock->clientWidth;
}
int GR_D3D_GetBackBufferHeight()
{
    return g_SharedBlock->clientHeight;
}
int GR_D3D_GetDeviceWidth()
{
    return D().deviceWidth;
}
int GR_D3D_GetDeviceHeight()
{
    return D().deviceHeight;
}
int GR_D3D_GetSwapChainWidth()
{
    return D().swapWidth;
}
int GR_D3D_GetSwapChainHeight()
{
    return D().swapHeight;
}

int GR_D3D_GetDisplayMouseX()
{
    int x, y;
    OsWindow_GetCursorPos(&x, &y);
    return x;
}

int GR_D3D_GetDisplayMouseY()
{
    int x, y;
    OsWindow_GetCursorPos(&x, &y);
    return y;
}

void GR_D3D_SetDisplayMouse(int x, int y)
{
    // The pointer is left alone while another window has the focus.
    if (OsWindow_HasFocus()) OsWindow_SetCursorPos(x, y);
}

// No multisampled targets are made on this system, so every level but 0 is refused.
void GR_D3D_SetAntialias(int level)
{
    D().antialias = 0;
}
int GR_D3D_GetAntialias()
{
    return D().antialias;
}
// Only records the wish; no call to the device is made here.
void GR_D3D_SetVsync(bool on)
{
    g_VsyncRequested = on;
}
bool GR_D3D_ShadersSupported()
{
    return true;
}
void GR_D3D_PostInit()
{
}
void GR_D3D_PreShutdown()
{
}

// Nothing on screen changes yet. A later call replaces an earlier request, and a negative width
// withdraws it, because only the width is tested. With keepPlace the window is resized without
// being recentred.
void GR_D3D_SetPendingWindowSize(int width, int height, bool keepPlace)
{
    D().pendingWidth = width;
    D().pendingHeight = height;
    D().keepPlace = keepPlace;
}

bool GR_D3D_HasPendingWindowSize()
{
    return D().pendingWidth >= 0;
}
