// d3d_state_manager.h: the back-end side of the render-state manager. Single render and
// sampler states land in a flat cache; each change marks the state object it invalidates,
// and the next draw rebuilds and binds only those (blend, depth-stencil and rasterizer
// descriptions, sampler objects, and the four constant buffers of the built-in programs).
#pragma once

#include "os/os_gpu.h"

#include <cstdint>

constexpr uint32_t kD3DDirtyMatrices = 0x1;
constexpr uint32_t kD3DDirtyBlend = 0x2;
constexpr uint32_t kD3DDirtyDepthStencil = 0x4;
constexpr uint32_t kD3DDirtyRaster = 0x8;
constexpr uint32_t kD3DDirtySampler0 = 0x10; // << stage
constexpr uint32_t kD3DDirtyPixelConstants = 0x1000;
constexpr uint32_t kD3DDirtyFogConstants = 0x2000;
constexpr uint32_t kD3DDirtyLights = 0x4000;
constexpr uint32_t kD3DDirtyAllButMatricesAndLights = 0x3FFE;

// Constant-buffer slots as the built-in programs bind them.
constexpr int kCbMatrices = 0, kCbVertexMaterial = 1, kCbLights = 2, kCbPixelMaterial = 3;

struct SBackEndSampler
{
    uint32_t magFilter, minFilter, mipFilter, addressU, addressV;
    float minMip, maxMip, mipBias;
    uint32_t maxAnisotropy;
};

struct SBackEndStates
{
    bool blendEnable;
    uint32_t srcBlend, destBlend, srcBlendAlpha, destBlendAlpha, colourWriteMask;
    bool depthEnable, depthWrite;
    uint32_t depthFunc, fillMode, cullMode;
    bool alphaTestEnable;
    uint32_t alphaRef;
    bool fogEnable;
    uint32_t fogColour;
    float fogStart, fogEnd;
    bool lighting;
    bool stencilEnable;
    uint32_t stencilFail, stencilDepthFail, stencilPass, stencilFunc, stencilRef;
    uint32_t stencilReadMask, stencilWriteMask;
    SBackEndSampler samplers[8];
};

struct SLight
{
    int kind; // 0 directional, 1 point
    bool enabled;
    float position[3]; // direction for a directional light
    float range;
    float colour[4];
};

class D3DStateManager
{
  public:
    void Flush(bool uploadConstants);
    int FlushSamplers();
    void Release();

    uint32_t m_dirty = 0xFFFFFFFFu;
    SOsGpuBlendDesc m_blend{};
    SOsGpuRasterDesc m_raster{};
    SOsGpuDepthStencilDesc m_depthStencil{};
    OsGpuHandle m_samplers[8] = {};
    SBackEndSampler m_samplerSettings[8] = {}; // what each of m_samplers was made from
    OsGpuHandle m_constantBuffers[4] = {};     // matrices, lights, pixel, fog
    SBackEndStates m_cache{};
    SBackEndStates m_saved{};
    float m_ambient[4] = {};
    SLight m_lights[8] = {};
};

extern D3DStateManager g_D3DStateManager;

void GR_D3D_SetRenderState(int index, uint32_t value);
void GR_D3D_SetSamplerState(int stage, int state, uint32_t value);
void GR_D3D_ResetBackEndStates();
void GR_D3D_SaveBackEndStates();
void GR_D3D_RestoreBackEndStates();
void GR_D3D_DefineDirectionalLight(int light, float x, float y, float z, uint32_t colour);
void GR_D3D_DefinePointLight(int light, float x, float y, float z, float range, uint32_t colour);
void GR_D3D_EnableLight(int light, bool on);
void GR_D3D_SetAmbientColour(uint32_t colour);

// Engine value -> back-end value rules (engine blend/comparison/stencil numbering).
uint8_t GR_D3D_MapBlend(uint32_t factor);
uint8_t GR_D3D_MapBlendAlpha(uint32_t factor);
uint8_t GR_D3D_MapComparison(uint32_t comparison);
uint8_t GR_D3D_MapStencilOp(uint32_t action);
SOsGpuSamplerDesc GR_D3D_MapSampler(const SBackEndSampler& s);
