// render_state_manager.h: the engine's cached copy of the fixed-function GPU state
// (36 render states, 8 stages x 10 sampler states, the texture of each stage) and the
// GPU state stack of gpu_push_state/gpu_pop_state.
// Invariant: a clear dirty bit means the current value equals the value the back-end last
// received; m_anyDirty is zero exactly when nothing is waiting to be sent.
#pragma once

#include <cstdint>

struct D3DTexture;
class IBuffer;

constexpr int kRenderStateCount = 36;
constexpr int kSamplerStageCount = 8;
constexpr int kSamplerStateCount = 10;
constexpr int kGpuStateStackSize = 32;

// Render-state indices the engine names (the rest are used by number).
enum ERenderState : int
{
    kRsZEnable = 1,
    kRsFillMode = 2,
    kRsShadeMode = 3,
    kRsZWriteEnable = 4,
    kRsAlphaTestEnable = 5,
    kRsSrcBlend = 6,
    kRsDestBlend = 7,
    kRsCullMode = 8,
    kRsZFunc = 9,
    kRsAlphaRef = 10,
    kRsAlphaFunc = 11,
    kRsBlendEnable = 12,
    kRsFogEnable = 13,
    kRsFogColour = 15,
    kRsFogTableMode = 16,
    kRsFogStart = 17,
    kRsFogEnd = 18,
    kRsRangeFog = 20,
    kRsLighting = 21,
    kRsFogVertexMode = 23,
    kRsColourWriteEnable = 24,
    kRsStencilEnable = 25,
    kRsStencilFail = 26,
    kRsStencilZFail = 27,
    kRsStencilPass = 28,
    kRsStencilFunc = 29,
    kRsStencilRef = 30,
    kRsStencilMask = 31,
    kRsStencilWriteMask = 32,
    kRsSeparateAlphaBlend = 33,
    kRsSrcBlendAlpha = 34,
    kRsDestBlendAlpha = 35,
};

enum ESamplerState : int
{
    kSsMagFilter = 0,
    kSsMinFilter = 1,
    kSsAddressU = 2,
    kSsAddressV = 3,
    kSsMipFilter = 4,
    kSsMinMip = 5,
    kSsMaxMip = 6,
    kSsMipBias = 7,
    kSsMaxAnisotropy = 8,
    kSsMipEnable = 9,
};

struct SGpuStateSet
{
    uint32_t render[kRenderStateCount];
    uint32_t sampler[kSamplerStageCount * kSamplerStateCount]; // stage * 10 + state
    D3DTexture* textures[kSamplerStageCount];
};

class RenderStateManager
{
  public:
    RenderStateManager();

    void SetDefaults();
    void SetRenderState(int index, uint32_t value);
    void SetSamplerState(int stage, int state, uint32_t value);
    uint32_t GetRenderState(int index) const;
    uint32_t GetSamplerState(int stage, int state) const;
    uint32_t GetDeviceSamplerState(int stage, int state) const;
    void ApplyDirty();
    void Flush();
    void PushStates();
    void PopStates(bool restoreTextures);
    uint32_t PeekPrevState(int index) const;
    uint32_t PeekPrevSamplerState(int stage, int state) const;
    void SetTexture(int stage, D3DTexture* texture);
    D3DTexture* GetTexture(int stage) const;
    void RemoveTexture(D3DTexture* texture);
    // Render states 1-35, 4 bytes each in index order (140 bytes); returns 35.
    int WriteStates(IBuffer* buffer) const;

    bool AnyDirty() const { return m_anyDirty != 0; }
    int Depth() const { return m_depth; }
    uint64_t RenderDirtyMask() const { return m_renderDirty; }
    uint64_t SamplerDirtyWord(int word) const { return m_samplerDirty[word]; }

  private:
    void UpdateAnyDirty();

    uint64_t m_renderDirty;
    uint64_t m_samplerDirty[2]; // 80-bit mask, bit stage * 10 + state
    SGpuStateSet m_device;      // what the back-end last received; textures bound now
    SGpuStateSet m_current;     // what callers asked for (its textures are unused)
    uint64_t m_anyDirty;
    SGpuStateSet m_stack[kGpuStateStackSize];
    int m_depth; // pushed entries, 0-31
};

extern RenderStateManager g_RenderStateManager;

// Helpers over the one manager.
void GR_D3D_SetBlendMode(int mode);
void GR_D3D_SetTextureInterpolation(bool linear);
bool GR_D3D_GetTextureInterpolation();
void GR_D3D_SetTextureRepeat(bool repeat);
bool GR_D3D_GetTextureRepeat();
void GR_D3D_SetLighting(int on);
void GR_D3D_SetStageInterpolation(int stage, bool linear);
void GR_D3D_SetStageRepeat(int stage, bool repeat);
bool GR_D3D_IsStageUnclamped(int stage);
void GR_D3D_SetCulling(bool on);
void GR_D3D_SetShadeMode(bool smooth);
void GR_D3D_SetAlphaFunc(uint32_t value);
void GR_D3D_SetAlphaRef(uint32_t value);
uint32_t GR_D3D_GetAlphaFunc();
uint32_t GR_D3D_GetAlphaRef();
bool GR_D3D_IsAlphaTestEnabled();
// start and end are whole distances; colour is 0x00BBGGRR.
void GR_D3D_SetFog(bool on, uint32_t colour, int16_t start, int16_t end);
void GR_D3D_FlushBatch();
