// filter_host.cpp: see filter_host.h. Both passes act only in the normal draw event and
// put back every state they change: the surface stack, the GPU state stack, the shader,
// the matrices and the drawing depth, also when a runtime error leaves them half-way.
#include "gfx/filter_host.h"

#include "draw/camera.h"
#include "draw/primitives.h"
#include "draw/sprite.h"
#include "gfx/effect_info.h"
#include "gfx/effect_instance.h"
#include "gfx/effects_manager.h"
#include "gfx/graphics_device.h"
#include "gfx/render_state_manager.h"
#include "gfx/shader.h"
#include "gfx/surface.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "platform/timing.h"
#include "runtime/event_state.h"
#include "value/gc.h"
#include "value/object_calls.h"
#include "value/property_storage.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"

#include <string>

namespace {

// Runs one layer filter as a shader pass around a layer's drawing. The constructor publishes the
// work as script methods and looks up the shader's handles once; "step" advances the clock the
// shader sees. In single-layer mode LayerBegin redirects drawing to a temporary surface and
// LayerEnd draws that surface through the shader; otherwise LayerEnd alone filters the current
// target and copies the result back. m_layerSurface carries that choice from one to the other, so
// a LayerBegin that redirected must be followed by LayerEnd or Abandon, which take its target and
// states off their stacks.
constexpr int32_t kDrawEventType = 8, kNormalDraw = 0;
constexpr Matrix kIdentity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
// Negates y. Applied twice it cancels out, which is how LayerBegin prepares a projection that will
// be flipped once more when the camera applies it.
constexpr Matrix kFlipY{{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

KVObjectBase* g_prototype = nullptr;

// Shutdown hook: without it the pointer would outlive the object, and a later Prototype() would
// hand out a dead one instead of building a new one.
void ForgetPrototype()
{
    g_prototype = nullptr;
}

// Built on first use and shared by the hosts created afterwards. It is registered as a collector
// root because this static pointer is not itself an object the collector could follow.
KVObjectBase* Prototype()
{
    if (g_prototype != nullptr) return g_prototype;
    g_prototype = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    g_prototype->m_className = "FilterHostPrototype";
    g_prototype->m_getOwnProperty = JS_GetOwnProperty;
    GC_AddRoot(g_prototype);
    GC_AddShutdownHook(ForgetPrototype);
    return g_prototype;
}

// Scripts can call a method with any self, so the object kind is tested before the downcast. Null
// or another kind gives null.
FilterHost* Host(CInstance* self)
{
    auto* obj = reinterpret_cast<KVObjectBase*>(self);
    return obj != nullptr && obj->m_objectKind == OBJECT_KIND_FILTER_HOST ? static_cast<FilterHost*>(obj)
                                                                          : nullptr;
}

// Turns a member function into a script routine at compile time. Arguments are ignored, the result
// is left untouched, and a self that is not a filter host makes the call do nothing.
template <void (FilterHost::*Method)()> void F_Method(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (FilterHost* host = Host(self)) (host->*Method)();
}

// Gives "room_start" a callable method although the filter has nothing to do then.
void F_Nothing(RValue&, CInstance*, CInstance*, int, RValue*)
{
}

// Both halves must match: event type 8 with a number other than 0 is still a draw-type event, but
// the filter stays out of it.
bool InNormalDrawEvent()
{
    return g_EventState.eventType == kDrawEventType && g_EventState.eventNumber == kNormalDraw;
}

void SetMatrix(int kind, const Matrix& m)
{
    GR_D3D_SetMatrixAndInvalidate(kind, m);
}

// With all three at identity, vertex positions are clip-space positions, which is what
// DrawOverTarget computes.
void SetIdentityMatrices()
{
    SetMatrix(kMatrixWorld, kIdentity);
    SetMatrix(kMatrixView, kIdentity);
    SetMatrix(kMatrixProjection, kIdentity);
}

// The surface over the whole target, through identity matrices.
void DrawOverTarget(int32_t surface, int32_t width, int32_t height)
{
    // The scales stretch the surface over the range -1 to 1. At 640 pixels wide the x scale is 2 /
    // 640 = 0.003125, so x runs from -1 to -1 + 640 * 0.003125 = 1. The sign s starts y at the top
    // or the bottom edge and runs it the other way, following the projection's current direction.
    const float s = float(GR_D3D_GetProjectionRecord().ySign);
    Surface_DrawExt(surface, -1.0f, s, 2.0f / float(width), -2.0f * s / float(height), 0.0f, 0xFFFFFF, 1.0f);
    // Flushed at once, because the callers change shader, target or matrices straight afterwards
    // and the queued quad must be drawn with the present ones.
    VertexBuilder_Flush();
}

// A size below one pixel gives 0 rather than a division by zero: 256 gives 0.00390625, 0 gives 0.
float Reciprocal(float size)
{
    return size < 1.0f ? 0.0f : 1.0f / size;
}

// What LayerEnd puts back at its end: the matrices, the depth and the shader that applied.
struct SSavedDrawState
{
    Matrix world, view, projection;
    float depth;
    Shader* shader;

    // Must be called before the pass changes anything. It does not push the GPU states; LayerEnd
    // does that right after, and Restore pops that push.
    static SSavedDrawState Take()
    {
        SSavedDrawState s;
        GR_D3D_GetMatrix(kMatrixWorld, &s.world);
        GR_D3D_GetMatrix(kMatrixView, &s.view);
        GR_D3D_GetMatrix(kMatrixProjection, &s.projection);
        s.depth = GR_D3D_GetDepth();
        s.shader = Shader_GetApplied();
        return s;
    }

    // Takes off exactly one PushStates, so it must run once for each Take that was followed by a
    // push. Selecting a shader has no effect on drawing until it is applied, hence the pair of
    // shader calls.
    void Restore() const
    {
        g_RenderStateManager.PopStates(true);
        Shader_SelectRecord(shader);
        Shader_Apply();
        GR_D3D_SetDepth(depth);
        SetMatrix(kMatrixWorld, world);
        SetMatrix(kMatrixView, view);
        SetMatrix(kMatrixProjection, projection);
    }
};

} // namespace

// The shader and info pointers are kept for the host's whole life, and info->parameters must keep
// its order and size, since the handle vectors built here are indexed by the same positions.
FilterHost::FilterHost(Shader* shader, EffectInfo* info)
    : KVObjectBase(0, VALUE_UNSET), m_shader(shader), m_info(info)
{
    JoinCollector();
    m_objectKind = OBJECT_KIND_FILTER_HOST;
    m_className = "FilterHost";
    m_getOwnProperty = JS_GetOwnProperty;
    m_prototype = Prototype();
    GC_WriteBarrier(this, m_prototype);
    struct SMethod
    {
        const char* name;
        TRoutine handler;
        int argc;
    };
    // Names as scripts and the room renderer look them up. Both "cleanup" and "@@Dispose@@" lead
    // to Forget, so either may come first or both may run.
    const SMethod methods[] = {
        {"cleanup", F_Method<&FilterHost::Forget>, 0},     {"step", F_Method<&FilterHost::Step>, 0},
        {"layer_begin", F_Method<&FilterHost::LayerBegin>, 1}, {"layer_end", F_Method<&FilterHost::LayerEnd>, 1},
        {"room_start", F_Nothing, 0},                      {"room_end", F_Method<&FilterHost::RoomEnd>, 0},
        {"@@Dispose@@", F_Method<&FilterHost::Forget>, 0},
    };
    for (const SMethod& m : methods)
        AddObject(m.name, JS_CreateBuiltinFunction(m.handler, m.argc, false), RVF_CONFIGURABLE | RVF_WRITABLE);

    m_vTime = Shader_GetUniformHandle(shader, "vx_vTime");
    m_pTime = Shader_GetUniformHandle(shader, "vx_pTime");
    m_surfaceDimensions = Shader_GetUniformHandle(shader, "vx_pSurfaceDimensions");
    m_surfaceTexelSize = Shader_GetUniformHandle(shader, "vx_pSurfaceTexelSize");
    m_camOffset = Shader_GetUniformHandle(shader, "vx_pCamOffset");
    m_preMultiplyAlpha = Shader_GetUniformHandle(shader, "vx_pPreMultiplyAlpha");
    // Every parameter adds one entry to each of the three vectors, with -1 as filler for
    // non-samplers, so index i means the same parameter in all of them. A sampler called Noise
    // also looks up NoiseDimensions and NoiseTexelSize.
    for (const EffectParameter& p : info->parameters) {
        const char* name = p.name.c_str();
        if (p.kind == kParamSampler) {
            m_parameterHandles.push_back(Shader_GetSamplerIndex(shader, name));
            m_dimensionHandles.push_back(Shader_GetUniformHandle(shader, (p.name + "Dimensions").c_str()));
            m_texelSizeHandles.push_back(Shader_GetUniformHandle(shader, (p.name + "TexelSize").c_str()));
        } else {
            m_parameterHandles.push_back(Shader_GetUniformHandle(shader, name));
            m_dimensionHandles.push_back(-1);
            m_texelSizeHandles.push_back(-1);
        }
    }
}

// The base part is released while the object still exists; after "delete this" no member may be
// touched.
void FilterHost::Free(bool keepSmallMap)
{
    KVObjectBase::Free(keepSmallMap);
    delete this;
}

// The first call only sets the start, so elapsed time begins at 0. Later calls measure from that
// start instead of adding up steps: a start of 5000000 and a step at 5016000 give 16000
// microseconds.
void FilterHost::Step()
{
    const int64_t now = Timing_GetTime();
    if (m_startTime < 0)
        m_startTime = now;
    else
        m_elapsed = now - m_startTime;
}

// Really frees the surface, unlike Forget, and clears the id so that a later LayerEnd does not
// take it for a running single-layer pass.
void FilterHost::RoomEnd()
{
    Surface_Free(m_layerSurface, false);
    m_layerSurface = -1;
}

void FilterHost::Forget()
{
    m_layerSurface = -1;
}

// Read from the script-visible member at each LayerBegin, so a change takes effect at the next
// one. An unset member counts as false.
bool FilterHost::SingleLayer()
{
    RValue member = RValue_MakeUnset();
    JS_GetProperty(this, &member, kSingleLayerMember);
    return RValue_Kind(member) != VALUE_UNSET && KVGetBool(&member, 0);
}

// Borrows the fallback camera as a carrier: its view and projection are overwritten with the
// layer's and then applied. LayerBegin must have filled both matrices first.
void FilterHost::ApplyLayerCamera()
{
    CCamera* camera = g_CameraManager.GetFallbackCamera();
    camera->SetViewMat(m_savedView);
    camera->SetProjMat(m_layerProjection);
    camera->Apply();
}

// Does something only in single-layer mode. The order matters: the matrices are read before the
// target changes, and m_statesPushed is set only after the push, so Abandon pops exactly what was
// pushed.
void FilterHost::LayerBegin()
{
    if (!InNormalDrawEvent() || !SingleLayer()) return;
    const int32_t target = Surface_GetTarget();
    const int32_t width = target != -1 ? Surface_GetWidth(target) : GR_D3D_GetBackBufferWidth();
    const int32_t height = target != -1 ? Surface_GetHeight(target) : GR_D3D_GetBackBufferHeight();
    m_layerSurface = EffectsManager_Get().AcquireTempSurface(width, height);
    if (m_layerSurface == -1) return; // no surface could be made: the layer draws as it is
    GR_D3D_GetMatrix(kMatrixWorld, &m_savedWorld);
    GR_D3D_GetMatrix(kMatrixView, &m_savedView);
    Matrix projection;
    GR_D3D_GetMatrix(kMatrixProjection, &projection);
    // The camera flips its projection as it applies it; what is current is already flipped.
    if (GR_D3D_GetProjectionRecord().ySign == -1)
        m_layerProjection = projection;
    else
        Matrix_Multiply(&m_layerProjection, projection, kFlipY);
    try {
        Surface_PushTarget(0, m_layerSurface);
    } catch (...) {
        // The target was not switched, so the surface goes back and the id is cleared; otherwise
        // LayerEnd would pop a target that was never pushed.
        EffectsManager_Get().ReleaseTempSurface(m_layerSurface);
        m_layerSurface = -1;
        throw;
    }
    // The surface may hold an earlier use's pixels; it starts fully transparent so that only this
    // layer shows in the result.
    GR_Draw_ClearAlpha(0, 0.0f);
    SetMatrix(kMatrixWorld, m_savedWorld);
    ApplyLayerCamera();
    RenderStateManager& rs = g_RenderStateManager;
    rs.PushStates();
    m_statesPushed = true;
    // The layer's alpha must add up on the cleared surface, not be blended away.
    if (rs.GetRenderState(kRsSeparateAlphaBlend) == 0 && rs.GetRenderState(kRsSrcBlend) == 5 &&
        rs.GetRenderState(kRsDestBlend) == 6) {
        // Only the 5 and 6 blend pair without separate alpha is adjusted. Any other blending the
        // game has chosen is left as it is.
        rs.SetRenderState(kRsSeparateAlphaBlend, 1);
        rs.SetRenderState(kRsSrcBlendAlpha, 8);
        rs.SetRenderState(kRsDestBlendAlpha, 2);
    }
}

// Single-layer mode at the layer's end: LayerBegin's states and target come off their
// stacks and the layer's camera is applied again.
void FilterHost::CloseLayerTarget()
{
    if (m_statesPushed) g_RenderStateManager.PopStates(true);
    m_statesPushed = false;
    Surface_PopTarget();
    SetMatrix(kMatrixWorld, m_savedWorld);
    ApplyLayerCamera();
}

// The value arrays have four slots; the count passed along says how many are used and the rest are
// zero. Both time uniforms receive the same seconds, 2500000 microseconds becoming 2.5.
void FilterHost::SetBuiltinUniforms(int32_t width, int32_t height, bool single, float camX, float camY)
{
    const double seconds = double(m_elapsed) / 1000000.0;
    const double time[4] = {seconds};
    Shader_SetUniformF(m_vTime, 1, time);
    Shader_SetUniformF(m_pTime, 1, time);
    const double size[4] = {double(float(width)), double(float(height))};
    Shader_SetUniformF(m_surfaceDimensions, 2, size);
    const double texel[4] = {Reciprocal(float(width)), Reciprocal(float(height))};
    Shader_SetUniformF(m_surfaceTexelSize, 2, texel);
    const double camera[4] = {camX, camY};
    Shader_SetUniformF(m_camOffset, 2, camera);
    // Tells the shader whether its input is the layer surface, whose colour is already multiplied
    // by alpha, or the plain target.
    const double premultiplied[4] = {single ? 1.0 : 0.0};
    Shader_SetUniformF(m_preMultiplyAlpha, 1, premultiplied);
}

// Reads the parameters from the host's own members at each pass, so a script can change them
// between frames. An unset member sends nothing for that parameter.
void FilterHost::SetParameterUniforms()
{
    for (size_t i = 0; i < m_info->parameters.size(); ++i) {
        const EffectParameter& p = m_info->parameters[i];
        RValue member = RValue_MakeUnset();
        JS_GetProperty(this, &member, p.name.c_str());
        if (RValue_Kind(member) == VALUE_UNSET) continue;
        const int32_t handle = m_parameterHandles[i];
        if (RValue_Kind(member) == VALUE_ARRAY && member.arr != nullptr) {
            RefDynamicArrayOfRValue* array = member.arr;
            const int32_t n = array->m_length;
            if (p.kind == kParamFloat) {
                // The scratch vectors only change their size here, so after the first frames no
                // new memory is normally needed.
                m_floats.resize(size_t(n));
                for (int32_t k = 0; k < n; ++k)
                    m_floats[size_t(k)] = float(KVGetReal(array->Element(k), 0));
                Shader_SetUniformFloatArray(handle, n, m_floats.data());
            } else if (p.kind == kParamInt || p.kind == kParamBool) {
                m_ints.resize(size_t(n));
                for (int32_t k = 0; k < n; ++k)
                    m_ints[size_t(k)] = KVGetInt32(array->Element(k), 0);
                Shader_SetUniformIntArray(handle, n, m_ints.data());
            }
            continue;
        }
        if (p.kind == kParamFloat) {
            const double value[4] = {KVGetReal(&member, 0)};
            Shader_SetUniformF(handle, 1, value);
        } else if (p.kind == kParamInt || p.kind == kParamBool) {
            const double value[4] = {double(KVGetInt32(&member, 0))};
            Shader_SetUniformI(handle, 1, value);
        } else if (p.kind == kParamSampler) {
            BindSampler(i, KVGetInt32(&member, 0));
        }
    }
}

// Uses the sprite's first frame as the texture. An unknown sprite, or a vector or skeleton one,
// returns before anything is bound, so the stage keeps what it had.
void FilterHost::BindSampler(size_t parameter, int32_t spriteIndex)
{
    CSprite* sprite = Sprite_Get(spriteIndex);
    if (sprite == nullptr || sprite->m_type == kSpriteVector || sprite->m_type == kSpriteSkeleton) return;
    const EffectParameter& p = m_info->parameters[parameter];
    const int32_t stage = m_parameterHandles[parameter];
    Shader_SetStageTexture(stage, sprite->GetTexture(0));
    const double size[4] = {double(sprite->m_width), double(sprite->m_height)};
    Shader_SetUniformF(m_dimensionHandles[parameter], 2, size);
    const double texel[4] = {Reciprocal(float(sprite->m_width)), Reciprocal(float(sprite->m_height))};
    Shader_SetUniformF(m_texelSizeHandles[parameter], 2, texel);
    // Sampler states are set per stage number, so a sampler the shader does not have ends here.
    if (stage < 0) return;
    RenderStateManager& rs = g_RenderStateManager;
    // Repeat is stored as 0 and clamping as 1, the same encoding gpu_set_texrepeat uses.
    rs.SetSamplerState(stage, kSsAddressU, p.repeat ? 0 : 1);
    rs.SetSamplerState(stage, kSsAddressV, p.repeat ? 0 : 1);
    rs.SetSamplerState(stage, kSsMagFilter, p.filter ? 1 : 0);
    rs.SetSamplerState(stage, kSsMinFilter, p.filter ? 1 : 0);
}

// The mode comes from m_layerSurface, not from asking SingleLayer again, so a script changing the
// member in mid-layer cannot unbalance the stacks.
void FilterHost::LayerEnd()
{
    if (!InNormalDrawEvent()) return;
    const int32_t source = Surface_GetTarget();
    if (source == -1) return;
    const int32_t width = Surface_GetWidth(source), height = Surface_GetHeight(source);
    const bool single = m_layerSurface != -1;
    EffectsManager& effects = EffectsManager_Get();
    int32_t pass = -1; // full-screen mode: what the shader draws into
    if (single) {
        // From here on the target is the one that was current before LayerBegin; "source" still
        // names the layer surface.
        CloseLayerTarget();
    } else {
        pass = effects.AcquireTempSurface(width, height);
        // Nothing has been pushed yet, so leaving here needs no undoing.
        if (pass == -1) return;
    }
    // Taken after the layer's target is closed, so that what is put back belongs to the outer
    // target.
    const SSavedDrawState saved = SSavedDrawState::Take();
    g_RenderStateManager.PushStates();
    // Tells the catch block whether the pass surface is still on the target stack.
    bool passBound = false;
    try {
        const CCamera* active = g_CameraManager.GetActiveCamera();
        const float camX = active != nullptr ? active->GetViewX() : 0.0f;
        const float camY = active != nullptr ? active->GetViewY() : 0.0f;
        if (!single) passBound = Surface_PushTarget(0, pass);
        Shader_SelectRecord(m_shader);
        Shader_Apply();
        RenderStateManager& rs = g_RenderStateManager;
        // The quad must reach each pixel whatever the game left set: no depth test, no culling,
        // all channels written, and no blending unless single-layer mode turns it on below.
        rs.SetRenderState(kRsZEnable, 0);
        rs.SetRenderState(kRsZWriteEnable, 0);
        rs.SetRenderState(kRsBlendEnable, 0);
        rs.SetRenderState(kRsColourWriteEnable, 0xFFFFFFFFu);
        rs.SetRenderState(kRsCullMode, 0);
        SetIdentityMatrices();
        SetBuiltinUniforms(width, height, single, camX, camY);
        SetParameterUniforms();
        if (single) {
            // The layer surface holds premultiplied colour.
            rs.SetRenderState(kRsBlendEnable, 1);
            rs.SetRenderState(kRsSeparateAlphaBlend, 0);
            rs.SetRenderState(kRsSrcBlend, 2);
            rs.SetRenderState(kRsDestBlend, 6);
        }
        GR_D3D_SetDepth(0.0f);
        DrawOverTarget(source, width, height);
        if (!single) {
            Surface_PopTarget();
            passBound = false;
            SetIdentityMatrices();
            // The pass already holds the filtered picture; copying it with the shader still
            // selected would filter it twice.
            Shader_SelectRecord(nullptr);
            Shader_Apply();
            DrawOverTarget(pass, width, height); // blending is off: a copy
        }
    } catch (...) {
        // Everything above goes back before the error goes on, so that the next frame finds
        // the stacks as they were.
        try {
            // Each undo step has its own try, so a second failure neither stops the later steps
            // nor replaces the error that is rethrown.
            if (passBound) Surface_PopTarget();
        } catch (...) {
        }
        effects.ReleaseTempSurface(single ? m_layerSurface : pass);
        m_layerSurface = -1;
        try {
            saved.Restore();
        } catch (...) {
        }
        throw;
    }
    effects.ReleaseTempSurface(single ? m_layerSurface : pass);
    m_layerSurface = -1;
    saved.Restore();
}

// Does nothing when LayerEnd has already cleaned up, since that leaves m_layerSurface at -1.
void FilterHost::Abandon() noexcept
{
    if (m_layerSurface == -1) return;
    try {
        if (m_statesPushed) g_RenderStateManager.PopStates(true);
        // Pops only if the layer surface is still on top; otherwise the pop would take off
        // somebody else's target.
        if (Surface_GetTarget() == m_layerSurface) Surface_PopTarget();
    } catch (...) {
    }
    m_statesPushed = false;
    EffectsManager_Get().ReleaseTempSurface(m_layerSurface);
    m_layerSurface = -1;
}
