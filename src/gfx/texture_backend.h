// texture_backend.h: the least of the back-end textures that the device, the frame and the
// vertex builder need: a texture record, stage binding, the screen target every frame is
// drawn into, and a render-target stack. The full texture layer (pages, formats, mip
// levels, the no-GPU-copy mark, surfaces) builds on this record.
#pragma once

#include "os/os_gpu.h"

struct D3DTexture
{
    OsGpuHandle handle = 0;
    int width = 0, height = 0;
    bool renderTarget = false;
};

// RGBA pixels, rows top first; null leaves the texture undefined. Null on failure.
D3DTexture* D3DTexture_Create(int width, int height, const void* pixels, bool renderTarget);
// Unbinds it everywhere and frees it.
void D3DTexture_Destroy(D3DTexture* texture);

// Binds a texture (null: none) to a stage and records it with the render-state manager.
void GR_D3D_SetTexture(int stage, D3DTexture* texture);
void GR_D3D_UnbindAllTextures();

// The off-screen target of back-buffer size that every frame is drawn into.
D3DTexture* GR_D3D_GetScreenTarget();
void GR_D3D_RecreateScreenTarget();
void GR_D3D_RecreateInternalTextures();
void GR_D3D_FreeInternalTextures();

// Render target 0 (null: the window's back buffer) and a stack of 8 saved targets.
void GR_D3D_SetRenderTarget(D3DTexture* target);
D3DTexture* GR_D3D_GetRenderTarget();
bool GR_D3D_PushRenderTarget();
bool GR_D3D_PopRenderTarget();
