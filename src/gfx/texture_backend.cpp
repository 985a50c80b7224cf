// texture_backend.cpp: texture records over the GPU device, the screen target and the
// render-target stack.
#include "gfx/texture_backend.h"

#include "gfx/d3d_state_manager.h"
#include "gfx/graphics_device.h"
#include "gfx/render_state_manager.h"
#include "platform/console.h"

namespace {

constexpr int kTargetStackSize = 8;

struct STextureBackend
{
    D3DTexture* screenTarget = nullptr;
    D3DTexture* target = nullptr; // null: back buffer
    D3DTexture* stack[kTargetStackSize] = {};
    int depth = 0;
};

STextureBackend& Backend()
{
    static STextureBackend backend;
    return backend;
}

} // namespace

D3DTexture* D3DTexture_Create(int width, int height, const void* pixels, bool renderTarget)
{
    OsGpuHandle handle = OsGpu_CreateTexture(width, height, pixels, renderTarget);
    if (handle == 0) {
        g_DebugConsole->Output("Texture creation failed (%d x %d): %s\n", width, height, OsGpu_LastError());
        return nullptr;
    }
    auto* t = new D3DTexture;
    t->handle = handle;
    t->width = width;
    t->height = height;
    t->renderTarget = renderTarget;
    return t;
}

void D3DTexture_Destroy(D3DTexture* texture)
{
    if (texture == nullptr) return;
    STextureBackend& b = Backend();
    for (int stage = 0; stage < kSamplerStageCount; stage++)
        if (g_RenderStateManager.GetTexture(stage) == texture) GR_D3D_SetTexture(stage, nullptr);
    g_RenderStateManager.RemoveTexture(texture);
    if (b.target == texture) GR_D3D_SetRenderTarget(nullptr);
    for (D3DTexture*& t : b.stack)
        if (t == texture) t = nullptr;
    OsGpu_ReleaseTexture(texture->handle);
    delete texture;
}

void GR_D3D_SetTexture(int stage, D3DTexture* texture)
{
    if (!GR_D3D_HasDevice() || unsigned(stage) >= kSamplerStageCount) return;
    D3DTexture* previous = g_RenderStateManager.GetTexture(stage);
    g_RenderStateManager.SetTexture(stage, texture);
    OsGpu_BindTexture(stage, texture != nullptr ? texture->handle : 0);
    // A stage's sampler is only built while a texture uses it, so a stage that gains a
    // texture needs its sampler made now.
    if (texture != nullptr && previous == nullptr) g_D3DStateManager.m_dirty |= kD3DDirtySampler0 << stage;
}

void GR_D3D_UnbindAllTextures()
{
    for (int stage = 0; stage < kSamplerStageCount; stage++)
        GR_D3D_SetTexture(stage, nullptr);
}

D3DTexture* GR_D3D_GetScreenTarget()
{
    return Backend().screenTarget;
}

void GR_D3D_RecreateScreenTarget()
{
    STextureBackend& b = Backend();
    bool bound = b.target == b.screenTarget && b.screenTarget != nullptr;
    D3DTexture_Destroy(b.screenTarget);
    b.screenTarget = D3DTexture_Create(GR_D3D_GetDeviceWidth(), GR_D3D_GetDeviceHeight(), nullptr, true);
    if (bound) GR_D3D_SetRenderTarget(b.screenTarget);
}

void GR_D3D_RecreateInternalTextures()
{
    GR_D3D_RecreateScreenTarget();
}

void GR_D3D_FreeInternalTextures()
{
    STextureBackend& b = Backend();
    D3DTexture_Destroy(b.screenTarget);
    b.screenTarget = nullptr;
    b.depth = 0;
}

void GR_D3D_SetRenderTarget(D3DTexture* target)
{
    Backend().target = target;
    if (GR_D3D_HasDevice()) OsGpu_BindRenderTarget(target != nullptr ? target->handle : 0);
}

D3DTexture* GR_D3D_GetRenderTarget()
{
    return Backend().target;
}

bool GR_D3D_PushRenderTarget()
{
    STextureBackend& b = Backend();
    if (b.depth >= kTargetStackSize) return false;
    b.stack[b.depth++] = b.target;
    return true;
}

bool GR_D3D_PopRenderTarget()
{
    STextureBackend& b = Backend();
    if (b.depth <= 0) return false;
    GR_D3D_SetRenderTarget(b.stack[--b.depth]);
    return true;
}
