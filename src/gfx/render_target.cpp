// render_target.cpp: viewport, target size, clear and screen read-back.
#include "gfx/render_target.h"

#include "gfx/d3d_state_manager.h"
#include "gfx/graphics_device.h"
#include "gfx/texture_backend.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "os/os_gpu.h"

namespace {

struct STargetState
{
    int viewport[4] = {-1, -1, -1, -1};
    int backEnd[4] = {-1, -1, -1, -1}; // as last sent to the device
    int targetWidth = 640, targetHeight = 480;
};

STargetState& S()
{
    static STargetState s;
    return s;
}

} // namespace

void GR_D3D_SetViewport(int x, int y, int width, int height)
{
    if (!GR_D3D_HasDevice()) return;
    VertexBuilder_Flush();
    STargetState& s = S();
    s.viewport[0] = x;
    s.viewport[1] = y;
    s.viewport[2] = width;
    s.viewport[3] = height;
    GR_D3D_SetViewportRect(x, y, width, height);
}

void GR_D3D_SetViewportRect(int x, int y, int width, int height)
{
    STargetState& s = S();
    s.backEnd[0] = x;
    s.backEnd[1] = y;
    s.backEnd[2] = width;
    s.backEnd[3] = height;
    OsGpu_SetViewport(x, y, width, height);
    OsGpu_SetScissor(x, y, width, height);
}

void GR_D3D_GetViewport(int* x, int* y, int* width, int* height)
{
    const STargetState& s = S();
    *x = s.viewport[0];
    *y = s.viewport[1];
    *width = s.viewport[2];
    *height = s.viewport[3];
}

void GR_D3D_StoreTargetSize(int width, int height)
{
    S().targetWidth = width;
    S().targetHeight = height;
}

void GR_D3D_SetTargetSize(int width, int height)
{
    STargetState& s = S();
    if (width > GR_D3D_GetBackBufferWidth()) width = GR_D3D_GetBackBufferWidth();
    if (height > GR_D3D_GetBackBufferHeight()) height = GR_D3D_GetBackBufferHeight();
    if (width == s.targetWidth && height == s.targetHeight) return;
    s.targetWidth = width;
    s.targetHeight = height;
    if (GR_D3D_HasDevice()) GR_D3D_SetViewport(0, 0, width, height);
    GR_D3D_SetViewArea(0.0f, 0.0f, float(width), float(height), 0.0f);
}

void GR_D3D_GetTargetSize(int* width, int* height)
{
    *width = S().targetWidth;
    *height = S().targetHeight;
}

void GR_D3D_Clear(uint32_t colour, float depth, uint32_t flags)
{
    if (!GR_D3D_HasDevice() || (flags & 3) == 0) return;
    VertexBuilder_Flush();
    float rgba[4] = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                     float((colour >> 16) & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
    OsGpu_Clear(rgba, (flags & 1) != 0, (flags & 2) != 0 && GR_D3D_GetRenderTarget() != nullptr, depth);
    // The clear opened the write masks; the next draw sends the cached ones again.
    g_D3DStateManager.m_dirty |= kD3DDirtyBlend | kD3DDirtyDepthStencil;
}

bool GR_D3D_ReadScreenPixels(int x, int y, int width, int height, uint8_t* out)
{
    D3DTexture* screen = GR_D3D_GetScreenTarget();
    if (!GR_D3D_HasDevice() || screen == nullptr) return false;
    VertexBuilder_Flush();
    return OsGpu_ReadPixels(screen->handle, x, y, width, height, out);
}
