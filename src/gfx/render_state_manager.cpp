// render_state_manager.cpp: state setters cost a compare and a bit change; nothing reaches
// the back-end until the vertex builder flushes a batch, and then only what changed.
#include "gfx/render_state_manager.h"

#include "gfx/d3d_state_manager.h"
#include "gfx/texture_backend.h"
#include "gfx/vertex_builder.h"
#include "platform/buffer.h"
#include "platform/console.h"

#include <cstring>

// Keeps two copies of the render and sampler states: m_current, what callers asked for, and
// m_device, what was last recorded as sent. Setters write m_current and mark differences in bit
// masks; ApplyDirty sends the marked states, copies them to m_device and clears the masks.
// Textures have no pending copy and are only recorded in m_device. PushStates and PopStates save
// and restore through a fixed stack, and the GR_D3D_ functions below translate drawing settings
// into states on the one global manager.
RenderStateManager g_RenderStateManager;

namespace {

// States are stored as 32-bit words, so floats travel as their bit pattern: 1.0f becomes
// 0x3F800000. memcpy does this without breaking the aliasing rules.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Render defaults; index 0 is never loaded (SetDefaults keeps what it holds).
const uint32_t kRenderDefaults[kRenderStateCount] = {
    0, 0, 3, 2, 1, 0,  5, 6, 0, 4, 0, 5, 1,           0,           0, 0, 1, FloatBits(0.0f), FloatBits(1.0f),
    0, 0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 5, 6,
};

// One value per sampler state, reused for every stage through b % kSamplerStateCount.
const uint32_t kSamplerDefaults[kSamplerStateCount] = {
    1, 1, 1, 1, 1, FloatBits(0.0f), FloatBits(16.0f), FloatBits(0.0f), 16, 2,
};

// Samplers are flattened to stage * kSamplerStateCount + state. The total must not exceed 128,
// since the dirty mask is two 64-bit words.
constexpr int kSamplerBits = kSamplerStageCount * kSamplerStateCount;

// The casts to unsigned turn negative numbers into huge ones, so one comparison covers both ends.
bool SamplerInRange(int stage, int state)
{
    return unsigned(stage) < kSamplerStageCount && unsigned(state) < kSamplerStateCount;
}

} // namespace

RenderStateManager::RenderStateManager()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    m_samplerDirty[0] = m_samplerDirty[1] = ~uint64_t(0);
    m_depth = 0;
    SetDefaults();
}

void RenderStateManager::UpdateAnyDirty()
{
    // The result is only good for a zero test: bit 0 can stand for render state 0 or for any dirty
    // sampler.
    m_anyDirty = m_renderDirty | ((m_samplerDirty[0] | m_samplerDirty[1]) != 0 ? 1 : 0);
}

void RenderStateManager::SetDefaults()
{
    // Sets every bit although both copies are made equal below, so the next ApplyDirty sends all
    // states and not just differences.
    m_renderDirty = ~uint64_t(0);
    m_samplerDirty[0] = m_samplerDirty[1] = ~uint64_t(0);
    for (int i = 1; i < kRenderStateCount; i++)
        m_device.render[i] = m_current.render[i] = kRenderDefaults[i];
    m_current.render[0] = m_device.render[0];
    for (int b = 0; b < kSamplerBits; b++)
        m_device.sampler[b] = m_current.sampler[b] = kSamplerDefaults[b % kSamplerStateCount];
    // Forgets the recorded textures only; nothing is unbound in the back-end here.
    for (D3DTexture*& t : m_device.textures)
        t = nullptr;
    m_anyDirty = m_renderDirty | 1;
}

void RenderStateManager::SetRenderState(int index, uint32_t value)
{
    if (unsigned(index) >= kRenderStateCount || m_current.render[index] == value) return;
    uint64_t bit = uint64_t(1) << index;
    // Compares with the device copy, not the previous request, so a change that is undone before
    // the flush costs nothing: with 5 on the device, setting 2 marks the bit and setting 5 again
    // clears it.
    if (value != m_device.render[index])
        m_renderDirty |= bit;
    else
        m_renderDirty &= ~bit;
    m_current.render[index] = value;
    UpdateAnyDirty();
}

void RenderStateManager::SetSamplerState(int stage, int state, uint32_t value)
{
    if (!SamplerInRange(stage, state)) return;
    int b = stage * kSamplerStateCount + state;
    if (m_current.sampler[b] == value) return;
    // Picks the word with b / 64 and the bit with b % 64. With ten states a stage, stage 6 state 5
    // would be b = 65: word 1, bit 1.
    uint64_t bit = uint64_t(1) << (b % 64);
    if (value != m_device.sampler[b])
        m_samplerDirty[b / 64] |= bit;
    else
        m_samplerDirty[b / 64] &= ~bit;
    m_current.sampler[b] = value;
    UpdateAnyDirty();
}

uint32_t RenderStateManager::GetRenderState(int index) const
{
    // Returns the requested value, which may not have reached the back-end yet. An index out of
    // range reads as 0, the same as a state that holds 0.
    return unsigned(index) < kRenderStateCount ? m_current.render[index] : 0;
}

uint32_t RenderStateManager::GetSamplerState(int stage, int state) const
{
    return SamplerInRange(stage, state) ? m_current.sampler[stage * kSamplerStateCount + state] : 0;
}

uint32_t RenderStateManager::GetDeviceSamplerState(int stage, int state) const
{
    // Reads the device copy, so it differs from GetSamplerState while a change is pending.
    return SamplerInRange(stage, state) ? m_device.sampler[stage * kSamplerStateCount + state] : 0;
}

void RenderStateManager::ApplyDirty()
{
    if (m_renderDirty != 0) {
        for (int i = 0; i < kRenderStateCount; i++) {
            if (m_renderDirty & (uint64_t(1) << i)) {
                GR_D3D_SetRenderState(i, m_current.render[i]);
                m_device.render[i] = m_current.render[i];
            }
        }
        // Clears the whole word, including bits beyond kRenderStateCount that SetDefaults and
        // Flush set and the loop never visits.
        m_renderDirty = 0;
    }
    if ((m_samplerDirty[0] | m_samplerDirty[1]) != 0) {
        for (int b = 0; b < kSamplerBits; b++) {
            if (m_samplerDirty[b / 64] & (uint64_t(1) << (b % 64))) {
                GR_D3D_SetSamplerState(b / kSamplerStateCount, b % kSamplerStateCount, m_current.sampler[b]);
                m_device.sampler[b] = m_current.sampler[b];
            }
        }
        m_samplerDirty[0] = m_samplerDirty[1] = 0;
    }
    m_anyDirty = 0;
}

void RenderStateManager::Flush()
{
    // Resends every state, changed or not. Unlike SetDefaults it keeps the current values.
    m_renderDirty = ~uint64_t(0);
    m_samplerDirty[0] = m_samplerDirty[1] = ~uint64_t(0);
    ApplyDirty();
}

void RenderStateManager::PushStates()
{
    SGpuStateSet& entry = m_stack[m_depth];
    std::memcpy(entry.render, m_current.render, sizeof entry.render);
    std::memcpy(entry.sampler, m_current.sampler, sizeof entry.sampler);
    // Render and sampler states are saved as requested, pending ones included; textures come from
    // the device copy, the only one kept.
    std::memcpy(entry.textures, m_device.textures, sizeof entry.textures);
    // m_depth never passes kGpuStateStackSize - 1, which keeps m_stack[m_depth] inside the array
    // for the next push.
    if (m_depth >= kGpuStateStackSize - 1)
        g_DebugConsole->Output("GPU state stack has run out of space\n");
    else
        m_depth++;
}

void RenderStateManager::PopStates(bool restoreTextures)
{
    if (m_depth <= 0)
        g_DebugConsole->Output("Attempting to drop below bottom of GPU state stack\n");
    else
        m_depth--;
    const SGpuStateSet& entry = m_stack[m_depth];
    // Restoring goes through the setters, so only states that differ from the device copy become
    // dirty, and they wait for the next flush.
    for (int i = 0; i < kRenderStateCount; i++)
        SetRenderState(i, entry.render[i]);
    for (int b = 0; b < kSamplerBits; b++)
        SetSamplerState(b / kSamplerStateCount, b % kSamplerStateCount, entry.sampler[b]);
    if (restoreTextures) {
        // Vertices already batched are flushed before the saved textures are put back, so they are
        // not drawn with the restored ones.
        VertexBuilder_Flush();
        for (int stage = 0; stage < kSamplerStageCount; stage++)
            GR_D3D_SetTexture(stage, entry.textures[stage]);
    }
}

uint32_t RenderStateManager::PeekPrevState(int index) const
{
    if (m_depth < 1) {
        g_DebugConsole->Output(
            "RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
        return 0;
    }
    // The newest saved entry lies at m_depth - 1, because m_depth is the slot the next push fills.
    // Nothing is popped.
    return unsigned(index) < kRenderStateCount ? m_stack[m_depth - 1].render[index] : 0;
}

uint32_t RenderStateManager::PeekPrevSamplerState(int stage, int state) const
{
    if (m_depth < 1) {
        g_DebugConsole->Output("RenderStateManager::PeekPrevSamplerState() - state stack is "
                               "empty so nothing to read\n");
        return 0;
    }
    if (!SamplerInRange(stage, state)) return 0;
    return m_stack[m_depth - 1].sampler[stage * kSamplerStateCount + state];
}

void RenderStateManager::SetTexture(int stage, D3DTexture* texture)
{
    // Records the texture without binding it or marking anything dirty.
    if (unsigned(stage) < kSamplerStageCount) m_device.textures[stage] = texture;
}

D3DTexture* RenderStateManager::GetTexture(int stage) const
{
    return unsigned(stage) < kSamplerStageCount ? m_device.textures[stage] : nullptr;
}

// Erases the pointer from the current bindings and from the saved entries below m_depth, so a
// later PopStates(true) does not bind a texture that is gone. One texture may sit in several
// stages, hence no early exit.
void RenderStateManager::RemoveTexture(D3DTexture* texture)
{
    for (int stage = 0; stage < kSamplerStageCount; stage++) {
        if (m_device.textures[stage] == texture) m_device.textures[stage] = nullptr;
        for (int d = 0; d < m_depth; d++)
            if (m_stack[d].textures[stage] == texture) m_stack[d].textures[stage] = nullptr;
    }
}

int RenderStateManager::WriteStates(IBuffer* buffer) const
{
    // Writes the requested values, pending ones included, starting at state 1 because state 0 is
    // left out. The return value counts 32-bit values, not bytes.
    buffer->WriteBytes(&m_current.render[1], sizeof(uint32_t), kRenderStateCount - 1);
    return kRenderStateCount - 1;
}

void GR_D3D_SetBlendMode(int mode)
{
    // These two stay in force for mode 0 and for any mode without a case. Mode 1 changes only the
    // destination, to 2, and mode 3 gives 1 and 4. The alpha factors always equal the colour
    // factors.
    uint32_t source = 5, destination = 6;
    switch (mode) {
    case 1:
        destination = 2;
        break;
    case 2:
        destination = 4;
        break;
    case 3:
        source = 1;
        destination = 4;
        break;
    default:
        break;
    }
    RenderStateManager& m = g_RenderStateManager;
    m.SetRenderState(kRsSrcBlend, source);
    m.SetRenderState(kRsSrcBlendAlpha, source);
    m.SetRenderState(kRsDestBlend, destination);
    m.SetRenderState(kRsDestBlendAlpha, destination);
}

void GR_D3D_SetStageInterpolation(int stage, bool linear)
{
    g_RenderStateManager.SetSamplerState(stage, kSsMagFilter, linear ? 1 : 0);
    g_RenderStateManager.SetSamplerState(stage, kSsMinFilter, linear ? 1 : 0);
}

void GR_D3D_SetStageRepeat(int stage, bool repeat)
{
    g_RenderStateManager.SetSamplerState(stage, kSsAddressU, repeat ? 0 : 1);
    g_RenderStateManager.SetSamplerState(stage, kSsAddressV, repeat ? 0 : 1);
}

void GR_D3D_SetTextureInterpolation(bool linear)
{
    for (int stage = 0; stage < kSamplerStageCount; stage++)
        GR_D3D_SetStageInterpolation(stage, linear);
}

bool GR_D3D_GetTextureInterpolation()
{
    // Answers from stage 0's magnification filter alone, so a setting made for another stage with
    // GR_D3D_SetStageInterpolation does not show here.
    return g_RenderStateManager.GetSamplerState(0, kSsMagFilter) == 1;
}

void GR_D3D_SetTextureRepeat(bool repeat)
{
    for (int stage = 0; stage < kSamplerStageCount; stage++)
        GR_D3D_SetStageRepeat(stage, repeat);
}

bool GR_D3D_GetTextureRepeat()
{
    return g_RenderStateManager.GetSamplerState(0, kSsAddressU) == 0;
}

bool GR_D3D_IsStageUnclamped(int stage)
{
    // The range test is needed because GetSamplerState returns 0 for a bad stage, and 0 is also
    // the value for repeat.
    return unsigned(stage) < kSamplerStageCount &&
           g_RenderStateManager.GetSamplerState(stage, kSsAddressU) == 0;
}

void GR_D3D_SetLighting(int on)
{
    // Keeps the low eight bits: 1 stays 1, while 0x100 becomes 0.
    g_RenderStateManager.SetRenderState(kRsLighting, uint32_t(on) & 0xFF);
}

void GR_D3D_SetCulling(bool on)
{
    g_RenderStateManager.SetRenderState(kRsCullMode, on ? 2 : 0);
}
void GR_D3D_SetShadeMode(bool smooth)
{
    g_RenderStateManager.SetRenderState(kRsShadeMode, smooth ? 2 : 1);
}
void GR_D3D_SetAlphaFunc(uint32_t value)
{
    g_RenderStateManager.SetRenderState(kRsAlphaFunc, value);
}
void GR_D3D_SetAlphaRef(uint32_t value)
{
    g_RenderStateManager.SetRenderState(kRsAlphaRef, value);
}
uint32_t GR_D3D_GetAlphaFunc()
{
    return g_RenderStateManager.GetRenderState(kRsAlphaFunc);
}
uint32_t GR_D3D_GetAlphaRef()
{
    return g_RenderStateManager.GetRenderState(kRsAlphaRef);
}
bool GR_D3D_IsAlphaTestEnabled()
{
    return g_RenderStateManager.GetRenderState(kRsAlphaTestEnable) != 0;
}

void GR_D3D_SetFog(bool on, uint32_t colour, int16_t start, int16_t end)
{
    RenderStateManager& m = g_RenderStateManager;
    if (!on) {
        // Turning fog off leaves its colour and distances as they were.
        m.SetRenderState(kRsFogEnable, 0);
        return;
    }
    m.SetRenderState(kRsFogEnable, 1);
    m.SetRenderState(kRsFogTableMode, 3); // this back-end's fog is always per pixel, linear
    // The caller's top byte is dropped and alpha is forced to 255.
    m.SetRenderState(kRsFogColour, (colour & 0x00FFFFFFu) | 0xFF000000u);
    // The distances are whole numbers but the states hold float bits: a start of 100 is stored as
    // 0x42C80000, the pattern of 100.0f.
    m.SetRenderState(kRsFogStart, FloatBits(float(start)));
    m.SetRenderState(kRsFogEnd, FloatBits(float(end)));
}

void GR_D3D_FlushBatch()
{
    VertexBuilder_Flush();
}
