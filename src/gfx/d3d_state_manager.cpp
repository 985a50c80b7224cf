// d3d_state_manager.cpp: builds and binds the state the next draw needs. Blend,
// depth-stencil and rasterizer state are descriptions handed to the device whole; sampler
// state lives in device sampler objects, one per stage, rebuilt only when its stage's bit
// is set; the constant buffers are made on first use.
#include "gfx/d3d_state_manager.h"

#include "gfx/render_state_manager.h"
#include "gfx/transforms.h"
#include "platform/console.h"
#include "platform/matrix.h"
#include "runtime/run_settings.h"

#include <cstring>

// Collects render states, sampler states and lights as the engine sets them and passes them to the
// device just before a draw. The setters write into the cached state and raise a dirty bit for the
// group concerned; Flush then rebuilds only the marked groups. One group may gather several
// states, so many changes between two draws cost one rebuild. Constant buffers and samplers are
// created when first needed and kept until Release. All functions here work on this one shared
// object.
D3DStateManager g_D3DStateManager;

namespace {

// Sizes in the order of the kBuf indices below: three 64-byte matrices, 132 floats of lights,
// eight words of pixel material and four words of fog. Each must equal the record its upload
// function sends.
constexpr uint32_t kConstantBufferBytes[4] = {192, 528, 32, 16};
// These index our own buffer table. The slots the shaders see are the separate kCb values.
constexpr int kBufMatrices = 0, kBufLights = 1, kBufPixel = 2, kBufFog = 3;

// Render states travel as 32-bit integers, so a float arrives as its bit pattern: 0x3F800000 is
// 1.0. Copying the bytes avoids a converting cast, which would change the value.
float BitsToFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A failed creation leaves the handle at 0, so the next upload tries again and reports again.
OsGpuHandle ConstantBuffer(int which)
{
    OsGpuHandle& buffer = g_D3DStateManager.m_constantBuffers[which];
    if (buffer == 0) {
        buffer = OsGpu_CreateConstantBuffer(kConstantBufferBytes[which]);
        if (buffer == 0) g_DebugConsole->Output("GR_D3D_Device->CreateBuffer failed\n");
    }
    return buffer;
}

// All fields are four bytes wide, so the record has no padding to compare.
static_assert(sizeof(SBackEndSampler) == 9 * 4);
// Compares bits rather than numbers, so 0.0 and -0.0 differ. That costs a needless rebuild at
// worst.
bool SameSampler(const SBackEndSampler& a, const SBackEndSampler& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Sends world, world x view and world x view x projection, in the order of the ModelViewProjection
// block. With row vectors the transform applied first stands on the left, so the operands must not
// be swapped.
void UploadMatrices()
{
    Matrix m[3];
    Matrix world, view, projection;
    GR_D3D_GetMatrix(kMatrixWorld, &world);
    GR_D3D_GetMatrix(kMatrixView, &view);
    GR_D3D_GetMatrix(kMatrixProjection, &projection);
    m[0] = world;
    Matrix_Multiply(&m[1], world, view);
    Matrix_Multiply(&m[2], m[1], projection);
    OsGpuHandle buffer = ConstantBuffer(kBufMatrices);
    OsGpu_UpdateBuffer(buffer, 0, m, sizeof m);
    OsGpu_BindConstantBuffer(kCbMatrices, buffer);
}

void UploadFog(const SBackEndStates& c)
{
    struct
    {
        int32_t lighting, fog;
        float start, rcpRange;
    } data;
    data.lighting = c.lighting ? 1 : 0;
    data.fog = c.fogEnable ? 1 : 0;
    data.start = c.fogStart;
    float range = c.fogEnd - c.fogStart;
    // The shader multiplies by this instead of dividing. Fog from 100 to 300 gives 0.005, so depth
    // 200 gets a term of 0.5. An empty or reversed range takes 1.0, which avoids dividing by 0.
    data.rcpRange = range > 0.0f ? 1.0f / range : 1.0f;
    OsGpuHandle buffer = ConstantBuffer(kBufFog);
    OsGpu_UpdateBuffer(buffer, 0, &data, sizeof data);
    OsGpu_BindConstantBuffer(kCbVertexMaterial, buffer);
}

void UploadLights(const D3DStateManager& s)
{
    float data[132]; // ambient, 8 directional slots, 8 point slots (8 floats each)
    std::memcpy(data, s.m_ambient, sizeof s.m_ambient);
    // An unused slot has colour 0, so the shader's fixed loop over eight lights adds nothing for
    // it.
    static const float kNeutral[8] = {0, 1, 0, 1, 0, 0, 0, 0};
    for (int block = 0; block < 2; block++) {
        for (int i = 0; i < 8; i++) {
            // The offset skips the ambient colour, then whole blocks, then slots: point light 2
            // starts at float 4 + 64 + 16 = 84, which is pointlights[4] in the shader.
            float* slot = data + 4 + block * 64 + i * 8;
            const SLight& l = s.m_lights[i];
            // A light keeps its index in both blocks but fills just the one of its kind. The same
            // slot in the other block is neutral.
            if (l.enabled && l.kind == block) {
                slot[0] = l.position[0];
                slot[1] = l.position[1];
                slot[2] = l.position[2];
                slot[3] = l.range;
                std::memcpy(slot + 4, l.colour, sizeof l.colour);
            } else {
                std::memcpy(slot, kNeutral, sizeof kNeutral);
            }
        }
    }
    OsGpuHandle buffer = ConstantBuffer(kBufLights);
    OsGpu_UpdateBuffer(buffer, 0, data, sizeof data);
    OsGpu_BindConstantBuffer(kCbLights, buffer);
}

void UploadPixel(const SBackEndStates& c)
{
    struct
    {
        int32_t fog;
        float r, g, b;
        int32_t alphaTest;
        float alphaRef;
        // The padding fills the record up to the 32 bytes of its buffer, a whole number of 16-byte
        // units as a std140 block is sized.
        float pad[2];
    } data;
    data.fog = c.fogEnable ? 1 : 0;
    // The factor is 1/255, and red comes from the lowest byte as in the engine's colours.
    data.r = float(c.fogColour & 0xFF) * 0.003921569f;
    data.g = float((c.fogColour >> 8) & 0xFF) * 0.003921569f;
    data.b = float((c.fogColour >> 16) & 0xFF) * 0.003921569f;
    data.alphaTest = c.alphaTestEnable ? 1 : 0;
    data.alphaRef = float(c.alphaRef) / 255.0f;
    data.pad[0] = data.pad[1] = 0.0f;
    OsGpuHandle buffer = ConstantBuffer(kBufPixel);
    OsGpu_UpdateBuffer(buffer, 0, &data, sizeof data);
    OsGpu_BindConstantBuffer(kCbPixelMaterial, buffer);
}

void BuildBlend(D3DStateManager& s)
{
    const SBackEndStates& c = s.m_cache;
    s.m_blend.enable = c.blendEnable;
    s.m_blend.source = GR_D3D_MapBlend(c.srcBlend);
    s.m_blend.destination = GR_D3D_MapBlend(c.destBlend);
    // The alpha factors go through their own mapping, since some colour factors are replaced
    // there.
    s.m_blend.sourceAlpha = GR_D3D_MapBlendAlpha(c.srcBlendAlpha);
    s.m_blend.destinationAlpha = GR_D3D_MapBlendAlpha(c.destBlendAlpha);
    s.m_blend.writeMask = uint8_t(c.colourWriteMask & 15);
    OsGpu_SetBlend(s.m_blend);
}

void BuildDepthStencil(D3DStateManager& s)
{
    const SBackEndStates& c = s.m_cache;
    SOsGpuDepthStencilDesc& d = s.m_depthStencil;
    d.depthEnable = c.depthEnable;
    d.depthWrite = c.depthWrite;
    d.depthFunc = GR_D3D_MapComparison(c.depthFunc);
    d.stencilEnable = c.stencilEnable;
    d.readMask = uint8_t(c.stencilReadMask & 0xFF);
    d.writeMask = uint8_t(c.stencilWriteMask & 0xFF);
    d.fail = GR_D3D_MapStencilOp(c.stencilFail);
    d.depthFail = GR_D3D_MapStencilOp(c.stencilDepthFail);
    d.pass = GR_D3D_MapStencilOp(c.stencilPass);
    d.stencilFunc = GR_D3D_MapComparison(c.stencilFunc);
    // The reference value is not part of the description, so it is passed next to it.
    OsGpu_SetDepthStencil(d, c.stencilRef);
}

void BuildRaster(D3DStateManager& s)
{
    const SBackEndStates& c = s.m_cache;
    // Fill modes 1 and 2 both draw as wireframe; any other value fills.
    s.m_raster.wireframe = c.fillMode == 1 || c.fillMode == 2;
    s.m_raster.cull = c.cullMode == 1   ? EOsGpuCull::Front
                      : c.cullMode == 2 ? EOsGpuCull::Back
                                        : EOsGpuCull::None;
    OsGpu_SetRaster(s.m_raster);
}

// The top byte of the colour is ignored and the fourth float is fixed at 1.
void ColourToFloats(uint32_t colour, float* out)
{
    out[0] = float(colour & 0xFF) / 255.0f;
    out[1] = float((colour >> 8) & 0xFF) / 255.0f;
    out[2] = float((colour >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

} // namespace

// Factors 2 to 11, 14 and 15 pass through unchanged. Anything else, 12 for instance, becomes 1, so
// the device is given only values from this set.
uint8_t GR_D3D_MapBlend(uint32_t f)
{
    return (f >= 2 && f <= 11) || f == 14 || f == 15 ? uint8_t(f) : 1;
}

// Accepts the same factors as GR_D3D_MapBlend but turns 3, 4, 9 and 10 into 5, 6, 7 and 8. The
// others keep their number, and unknown ones become 1.
uint8_t GR_D3D_MapBlendAlpha(uint32_t f)
{
    switch (f) {
    case 3:
        return 5;
    case 4:
        return 6;
    case 9:
        return 7;
    case 10:
        return 8;
    case 2:
    case 5:
    case 6:
    case 7:
    case 8:
    case 11:
    case 14:
    case 15:
        return uint8_t(f);
    default:
        return 1;
    }
}

// Values 1 to 7 pass through; 0 and anything above 7 become 8.
uint8_t GR_D3D_MapComparison(uint32_t c)
{
    return c >= 1 && c <= 7 ? uint8_t(c) : 8;
}

// Values 2 to 8 pass through; the rest become 1.
uint8_t GR_D3D_MapStencilOp(uint32_t a)
{
    return a >= 2 && a <= 8 ? uint8_t(a) : 1;
}

// The mip filter decides two things: 2 asks for anisotropic filtering, 1 for linear mips, and
// other values for neither. Any address mode other than 0 clamps.
SOsGpuSamplerDesc GR_D3D_MapSampler(const SBackEndSampler& s)
{
    SOsGpuSamplerDesc d{};
    d.anisotropic = s.mipFilter == 2;
    d.magLinear = s.magFilter == 1;
    d.minLinear = s.minFilter == 1;
    d.mipLinear = s.mipFilter == 1;
    d.clampU = s.addressU != 0;
    d.clampV = s.addressV != 0;
    d.minLod = s.minMip;
    d.maxLod = s.maxMip;
    d.lodBias = s.mipBias;
    d.maxAnisotropy = int(s.maxAnisotropy);
    return d;
}

// Changes only the cache and the dirty bits; the device sees the value at the next Flush. A new
// state needs the bit of the group whose build or upload function reads it, or the change stays
// unseen until something else marks that group.
void GR_D3D_SetRenderState(int index, uint32_t value)
{
    SBackEndStates& c = g_D3DStateManager.m_cache;
    uint32_t& dirty = g_D3DStateManager.m_dirty;
    switch (index) {
    case kRsZEnable:
        c.depthEnable = value != 0;
        if (!g_HeaderMajor2OrLater) // games outside layer mode switch depth writes with the depth test
            c.depthWrite = value != 0;
        dirty |= kD3DDirtyDepthStencil;
        break;
    case kRsFillMode:
        c.fillMode = value;
        dirty |= kD3DDirtyRaster;
        break;
    case kRsZWriteEnable:
        c.depthWrite = value != 0;
        dirty |= kD3DDirtyDepthStencil;
        break;
    case kRsAlphaTestEnable:
        c.alphaTestEnable = value != 0;
        dirty |= kD3DDirtyPixelConstants;
        break;
    case kRsSrcBlend:
        c.srcBlend = value;
        dirty |= kD3DDirtyBlend;
        break;
    case kRsDestBlend:
        c.destBlend = value;
        dirty |= kD3DDirtyBlend;
        break;
    case kRsCullMode:
        c.cullMode = value;
        dirty |= kD3DDirtyRaster;
        break;
    case kRsZFunc:
        c.depthFunc = value;
        dirty |= kD3DDirtyDepthStencil;
        break;
    case kRsAlphaRef:
        c.alphaRef = value;
        dirty |= kD3DDirtyPixelConstants;
        break;
    case kRsBlendEnable:
        c.blendEnable = value != 0;
        dirty |= kD3DDirtyBlend;
        break;
    case kRsFogEnable:
        c.fogEnable = value != 0;
        // The fog switch is in two constant blocks: the vertex side computes the term and the
        // pixel side blends with it. Marking only one would let them disagree.
        dirty |= kD3DDirtyPixelConstants | kD3DDirtyFogConstants;
        break;
    case kRsFogColour:
        c.fogColour = value;
        dirty |= kD3DDirtyPixelConstants;
        break;
    case kRsFogStart:
        c.fogStart = BitsToFloat(value);
        dirty |= kD3DDirtyFogConstants;
        break;
    case kRsFogEnd:
        c.fogEnd = BitsToFloat(value);
        dirty |= kD3DDirtyFogConstants;
        break;
    case kRsLighting:
        c.lighting = value != 0;
        // The lighting switch is sent with the fog values in the VertexMaterial block, not with
        // the lights, so this is the bit that uploads it.
        dirty |= kD3DDirtyFogConstants;
        break;
    case kRsColourWriteEnable:
        c.colourWriteMask = value;
        dirty |= kD3DDirtyBlend;
        break;
    case kRsStencilEnable:
        c.stencilEnable = value != 0;
        dirty |= kD3DDirtyDepthStencil;
        break;
    case kRsStencilFail:
        c.stencilFail = value;
        dirty |= kD3DDirtyDepthStencil;
        break;
    case kRsStencilZFail:
        c.stencilDepthFail = value;
        dirty |= kD3DDirtyDepthStencil;
        break;
    case kRsStencilPass:
        c.stencilPass = value;
        dirty |= kD3DDirtyDepthStencil;
        break;
    case kRsStencilFunc:
        c.stencilFunc = value;
        dirty |= kD3DDirtyDepthStencil;
        break;
    case kRsStencilRef:
        c.stencilRef = value;
        dirty |= kD3DDirtyDepthStencil;
        break;
    case kRsStencilMask:
        c.stencilReadMask = value;
        dirty |= kD3DDirtyDepthStencil;
        break;
    case kRsStencilWriteMask:
        c.stencilWriteMask = value;
        dirty |= kD3DDirtyDepthStencil;
        break;
    case kRsSrcBlendAlpha:
        c.srcBlendAlpha = value;
        dirty |= kD3DDirtyBlend;
        break;
    case kRsDestBlendAlpha:
        c.destBlendAlpha = value;
        dirty |= kD3DDirtyBlend;
        break;
    default:
        break; // shade mode, alpha comparison, fog modes: the programs fix these
    }
}

void GR_D3D_SetSamplerState(int stage, int state, uint32_t value)
{
    // The cast turns a negative stage into a huge number, so one comparison rejects both ends.
    if (unsigned(stage) >= 8) return;
    SBackEndSampler& s = g_D3DStateManager.m_cache.samplers[stage];
    switch (state) {
    case kSsMagFilter:
        s.magFilter = value;
        break;
    case kSsMinFilter:
        s.minFilter = value;
        break;
    case kSsAddressU:
        s.addressU = value;
        break;
    case kSsAddressV:
        s.addressV = value;
        break;
    case kSsMipFilter:
        s.mipFilter = value;
        break;
    case kSsMinMip:
        s.minMip = BitsToFloat(value);
        break;
    case kSsMaxMip:
        s.maxMip = BitsToFloat(value);
        break;
    case kSsMipBias:
        s.mipBias = BitsToFloat(value);
        break;
    case kSsMaxAnisotropy:
        s.maxAnisotropy = value;
        break;
    default:
        return; // mip use is the texture layer's
    }
    // A stage without a texture is not marked, but its setting stays in the cache and is picked up
    // when the stage is next marked.
    if (g_RenderStateManager.GetTexture(stage) != nullptr)
        g_D3DStateManager.m_dirty |= kD3DDirtySampler0 << stage;
}

// With uploadConstants false, only the fixed states and samplers go to the device. The constant
// groups stay marked, so a later call with true still uploads them.
void D3DStateManager::Flush(bool uploadConstants)
{
    if (m_dirty == 0) return;
    if (uploadConstants) {
        if (m_dirty & kD3DDirtyMatrices) UploadMatrices();
        if (m_dirty & kD3DDirtyFogConstants) UploadFog(m_cache);
        if (m_dirty & kD3DDirtyLights) UploadLights(*this);
        if (m_dirty & kD3DDirtyPixelConstants) UploadPixel(m_cache);
    }
    if (m_dirty & kD3DDirtyBlend) BuildBlend(*this);
    if (m_dirty & kD3DDirtyDepthStencil) BuildDepthStencil(*this);
    if (m_dirty & kD3DDirtyRaster) BuildRaster(*this);
    if (m_dirty & 0xFF0) {
        // The samplers are brought up to date first, then bound from stage 0 up to the highest one
        // marked. With stages 0 and 3 dirty, n is 4 and stages 1 and 2 are bound again as they
        // are.
        int n = FlushSamplers();
        for (int stage = 0; stage < n; stage++)
            OsGpu_BindSampler(stage, m_samplers[stage]);
    }
    const uint32_t constants =
        kD3DDirtyMatrices | kD3DDirtyPixelConstants | kD3DDirtyFogConstants | kD3DDirtyLights;
    // FlushSamplers has already cleared the sampler bits. Keeping the constant bits here is what
    // preserves uploads that were skipped.
    m_dirty = uploadConstants ? 0 : (m_dirty & constants);
}

// Returns one past the highest marked stage, not the number of samplers rebuilt, and 0 when none
// was marked.
int D3DStateManager::FlushSamplers()
{
    int last = 0;
    for (int stage = 0; stage < 8; stage++) {
        uint32_t bit = kD3DDirtySampler0 << stage;
        if ((m_dirty & bit) == 0) continue;
        m_dirty &= ~bit;
        last = stage + 1;
        // Every present marks all stages dirty; a sampler object is only made again when its
        // settings changed.
        const SBackEndSampler& wanted = m_cache.samplers[stage];
        // A handle of 0 is never skipped, so a sampler whose creation failed is tried again the
        // next time its stage is marked, even though its settings were recorded.
        if (m_samplers[stage] != 0 && SameSampler(m_samplerSettings[stage], wanted)) continue;
        OsGpu_ReleaseSampler(m_samplers[stage]);
        m_samplers[stage] = OsGpu_CreateSampler(GR_D3D_MapSampler(wanted));
        m_samplerSettings[stage] = wanted;
        if (m_samplers[stage] == 0)
            g_DebugConsole->Output("Sampler creation failed: %s\n", OsGpu_LastError());
    }
    return last;
}

// Zeroed handles are what makes ConstantBuffer and FlushSamplers create the objects again on their
// next use. The cached states and lights are kept.
void D3DStateManager::Release()
{
    for (OsGpuHandle& s : m_samplers) {
        OsGpu_ReleaseSampler(s);
        s = 0;
    }
    for (OsGpuHandle& b : m_constantBuffers) {
        OsGpu_ReleaseBuffer(b);
        b = 0;
    }
}

// Puts back only the states listed here. Fog, stencil, alpha test and sampler settings keep their
// cached values.
void GR_D3D_ResetBackEndStates()
{
    SBackEndStates& c = g_D3DStateManager.m_cache;
    c.srcBlend = c.srcBlendAlpha = 2;
    c.destBlend = c.destBlendAlpha = 1;
    c.cullMode = 0;
    c.lighting = true;
    c.blendEnable = false;
    c.depthEnable = true;
    c.fillMode = 3;
    g_D3DStateManager.m_dirty = kD3DDirtyAllButMatricesAndLights;
}

// There is a single saved copy, so saves do not nest: a second one overwrites the first. Lights
// and the ambient colour are held outside the cache and are not saved.
void GR_D3D_SaveBackEndStates()
{
    g_D3DStateManager.m_saved = g_D3DStateManager.m_cache;
}

void GR_D3D_RestoreBackEndStates()
{
    g_D3DStateManager.m_cache = g_D3DStateManager.m_saved;
    // The saved states are not compared with the current ones, so all groups they may touch are
    // marked.
    g_D3DStateManager.m_dirty |= kD3DDirtyAllButMatricesAndLights;
}

// The direction is stored in the position fields, which UploadLights copies for both kinds.
// Whether the light is on does not change here; GR_D3D_EnableLight decides that.
void GR_D3D_DefineDirectionalLight(int light, float x, float y, float z, uint32_t colour)
{
    if (unsigned(light) > 7) return;
    SLight& l = g_D3DStateManager.m_lights[light];
    l.kind = 0;
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    ColourToFloats(colour, l.colour);
    g_D3DStateManager.m_dirty |= kD3DDirtyLights;
}

// Both kinds share the same eight entries, so defining a point light replaces a directional light
// of the same index.
void GR_D3D_DefinePointLight(int light, float x, float y, float z, float range, uint32_t colour)
{
    if (unsigned(light) > 7) return;
    SLight& l = g_D3DStateManager.m_lights[light];
    l.kind = 1;
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    l.range = range;
    ColourToFloats(colour, l.colour);
    g_D3DStateManager.m_dirty |= kD3DDirtyLights;
}

void GR_D3D_EnableLight(int light, bool on)
{
    if (unsigned(light) > 7) return; // the table has eight lights; anything else would write past it
    // Only the switch changes, so a light can be turned off and on again without being redefined.
    g_D3DStateManager.m_lights[light].enabled = on;
    g_D3DStateManager.m_dirty |= kD3DDirtyLights;
}

void GR_D3D_SetAmbientColour(uint32_t colour)
{
    ColourToFloats(colour, g_D3DStateManager.m_ambient);
    // The ambient colour is the first vec4 of the lights block, so it is uploaded under the
    // lights' bit.
    g_D3DStateManager.m_dirty |= kD3DDirtyLights;
}
