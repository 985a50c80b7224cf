// gpu_builtins.cpp: every gpu_* built-in reads or writes a slot of the render-state manager,
// which sends what changed to the back-end before the next draw. The setters and getters are
// table rows instantiated per built-in, so each keeps its own argument-count message.
#include "gfx/gpu_builtins.h"

#include "ds/ds_async_map.h"
#include "ds/ds_map.h"
#include "ds/ds_value.h"
#include "gfx/lights.h"
#include "gfx/matrix_builtins.h"
#include "gfx/render_state_manager.h"
#include "gfx/texture_backend.h"
#include "gfx/texture_builtins.h"
#include "gfx/vertex_builder.h"
#include "platform/console.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/debug_network_interface.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Translates script calls into slots of g_RenderStateManager and back. Plain states and sampler
// states are described by tables, and a handler template is instantiated per row, so a row's
// position is what ties a registered name to its state. Blending, colour writes and fog have their
// own handlers because they touch several slots or take arrays. Slots are 32-bit words, so floats
// travel as their bit patterns through FloatBits and BitsFloat. The ds_map snapshot uses two
// further tables, shared by the reading and the writing side so that their keys agree.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The reverse of FloatBits: 0x3F800000 gives 1.0. Copying the bytes avoids reading a word through
// a float pointer, which the language does not allow.
float BitsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

RenderStateManager& R()
{
    return g_RenderStateManager;
}

// How a setter reads its value and what it stores.
enum class EValue
{
    // Stored as given; a negative number wraps to a large unsigned one.
    Int,
    // Stored as exactly 0 or 1.
    Bool,
    // Stored as the bit pattern, so whoever reads the slot must turn it back with BitsFloat.
    Float
};

// Int is handled by the default branch, so a new kind added without its own case would be read as
// an integer.
uint32_t ReadValue(RValue* args, int index, EValue how)
{
    switch (how) {
    case EValue::Bool:
        return KVGetBool(args, index) ? 1u : 0u;
    case EValue::Float:
        return FloatBits(KVGetFloat(args, index));
    default:
        return uint32_t(KVGetInt32(args, index));
    }
}

// ---- single render states

struct SStateSetter
{
    // The render-state slot that the row writes.
    int state;
    EValue how;
    const char* countMessage;
};

// "true\false" holds a form feed (\f) where a backslash and an f would be expected:
// the engine's own messages read that way.
constexpr SStateSetter kStateSetters[] = {
    {kRsBlendEnable, EValue::Int,
     "gpu_set_blendenable() - wrong number of parameters (takes a single true\false parameter)"},
    {kRsZEnable, EValue::Int,
     "gpu_set_ztestenable() - wrong number of parameters (takes a single true\false parameter)"},
    {kRsZWriteEnable, EValue::Bool,
     "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\false parameter)"},
    {kRsAlphaTestEnable, EValue::Bool,
     "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\false parameter)"},
    {kRsAlphaRef, EValue::Int,
     "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
    {kRsZFunc, EValue::Int, "gpu_set_zfunc() - should be passed a single parameter"},
    {kRsCullMode, EValue::Int, "gpu_set_cullmode() - should be passed a single parameter"},
};

// Row picks the table entry at compile time, so every instantiation is a separate function that
// can be registered by itself. The result is -1 on success as well as after an error; scripts
// cannot tell the two apart by it.
template <int Row> void F_GpuSetState(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const SStateSetter& s = kStateSetters[Row];
    RValue_SetReal(&result, -1.0);
    if (argc != 1) {
        // The message is passed as an argument, not as the format, so a percent sign in it would
        // be printed and not interpreted.
        KVError("%s", s.countMessage);
        return;
    }
    R().SetRenderState(s.state, ReadValue(args, 0, s.how));
}

// One row per getter. Adding a row in the middle shifts the numbers used in RegisterGetters.
struct SStateGetter
{
    int state;
    bool asFlag; // != 0
    const char* countMessage;
};

// Rows 0 to 6 follow the order of kStateSetters, so a setter and its getter share a row number.
// Rows 7 to 10 are the blend factors, which have no single setter.
constexpr SStateGetter kStateGetters[] = {
    {kRsBlendEnable, true, "gpu_get_blendenable() - shouldn't take any arguments"},
    {kRsZEnable, true, "gpu_get_ztestenable() - shouldn't take any arguments"},
    {kRsZWriteEnable, true, "gpu_get_zwriteenable() - shouldn't take any arguments"},
    {kRsAlphaTestEnable, true, "gpu_get_alphatestenable() - shouldn't take any arguments"},
    {kRsAlphaRef, false, "gpu_get_alphatestref() - shouldn't take any arguments"},
    {kRsZFunc, false, "gpu_get_zfunc() - shouldn't take any arguments"},
    {kRsCullMode, false, "gpu_get_cullmode() - shouldn't take any arguments"},
    {kRsSrcBlend, false, "gpu_get_blendmode_src() - shouldn't take any arguments"},
    {kRsDestBlend, false, "gpu_get_blendmode_dest() - shouldn't take any arguments"},
    {kRsSrcBlendAlpha, false, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments"},
    {kRsDestBlendAlpha, false, "gpu_get_blendmode_destalpha() - shouldn't take any arguments"},
};

// After a wrong argument count the result stays 0.
template <int Row> void F_GpuGetState(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    const SStateGetter& g = kStateGetters[Row];
    RValue_SetReal(&result, 0.0);
    if (argc != 0) {
        KVError("%s", g.countMessage);
        return;
    }
    const uint32_t v = R().GetRenderState(g.state);
    // The flag form is needed because blend and depth-test enabling are stored as plain integers:
    // a script that set 5 reads back 1.
    RValue_SetReal(&result, g.asFlag ? (v != 0 ? 1.0 : 0.0) : double(v));
}

// ---- sampler states, on all stages or one

struct SSamplerSetter
{
    int state; // the second of a pair (filter, repeat) follows it
    // True for the filter (magnification and minification) and for repeat (both axes), where one
    // script value sets two slots.
    bool pair;
    enum
    {
        // An integer stored unchanged, as for the mip filter.
        kInt,
        // A float stored as its bits, as for the mip bias.
        kFloat,
        // A boolean stored as 1 for linear and 0 otherwise.
        kLinear,
        // A boolean stored inverted: repeat is 0, no repeat is 1.
        kRepeat,
        // An integer that is checked against the range 1 to 16 before it is stored.
        kAniso
    } how;
    // Shown when the form that sets all stages gets a wrong argument count.
    const char* message;
    // Shown when the form that takes a stage gets a wrong argument count.
    const char* extMessage;
};

// Row numbers here and in kSamplerGetters match: 0 filter, 1 repeat, 2 mip filter, 3 mip bias, 4
// and 5 the mip limits, 6 anisotropy, 7 mip enable. The registration functions rely on it.
constexpr SSamplerSetter kSamplerSetters[] = {
    {kSsMagFilter, true, SSamplerSetter::kLinear, "gpu_set_texfilter() - should be passed a single parameter",
     "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
    {kSsAddressU, true, SSamplerSetter::kRepeat, "gpu_set_texrepeat() - should be passed a single parameter",
     "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
    {kSsMipFilter, false, SSamplerSetter::kInt,
     "gpu_set_texmipfilter() - should be passed a single parameter",
     "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"},
    {kSsMipBias, false, SSamplerSetter::kFloat, "gpu_set_texmipbias() - should be passed a single parameter",
     "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"},
    {kSsMinMip, false, SSamplerSetter::kFloat, "gpu_set_texminmip() - should be passed a single parameter",
     "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"},
    {kSsMaxMip, false, SSamplerSetter::kFloat, "gpu_set_texmaxmip() - should be passed a single parameter",
     "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"},
    {kSsMaxAnisotropy, false, SSamplerSetter::kAniso,
     "gpu_set_texmaxaniso() - should be passed a single parameter",
     "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"},
    {kSsMipEnable, false, SSamplerSetter::kInt,
     "gpu_set_texmipenable() - should be passed a single parameter",
     "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"},
};

// The value a sampler setter stores; false when it stores nothing.
bool SamplerValue(const SSamplerSetter& s, RValue* args, int index, uint32_t* out)
{
    switch (s.how) {
    case SSamplerSetter::kLinear:
        *out = KVGetBool(args, index) ? 1 : 0;
        return true;
    case SSamplerSetter::kRepeat:
        *out = KVGetBool(args, index) ? 0 : 1;
        return true;
    case SSamplerSetter::kFloat:
        *out = FloatBits(KVGetFloat(args, index));
        return true;
    case SSamplerSetter::kAniso:
        *out = uint32_t(KVGetInt32(args, index));
        // The value is unsigned by now, so a negative argument has become a huge number and fails
        // the upper limit.
        if (*out >= 1 && *out <= 16) return true;
        g_DebugConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
        // The slots keep their earlier value; the script gets a console line and no error.
        return false;
    default:
        *out = uint32_t(KVGetInt32(args, index));
        return true;
    }
}

// The pair's second slot is found by adding 1, so the state constants of a pair must stay
// consecutive. The stage must already be in range; the callers see to that.
void SetSampler(const SSamplerSetter& s, int stage, uint32_t value)
{
    R().SetSamplerState(stage, s.state, value);
    if (s.pair) R().SetSamplerState(stage, s.state + 1, value);
}

// The value is read and checked once, before the loop, so a rejected anisotropy changes no stage
// at all and prints its message once.
template <int Row> void F_GpuSetSampler(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const SSamplerSetter& s = kSamplerSetters[Row];
    RValue_SetReal(&result, -1.0);
    if (argc != 1) {
        KVError("%s", s.message);
        return;
    }
    uint32_t value;
    if (!SamplerValue(s, args, 0, &value)) return;
    for (int stage = 0; stage < kSamplerStageCount; stage++)
        SetSampler(s, stage, value);
}

// Same as the form above for a single stage. A stage outside the range is ignored without an
// error.
template <int Row> void F_GpuSetSamplerExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const SSamplerSetter& s = kSamplerSetters[Row];
    RValue_SetReal(&result, -1.0);
    if (argc != 2) {
        KVError("%s", s.extMessage);
        return;
    }
    const int stage = KVGetInt32(args, 0);
    uint32_t value;
    // The value is checked before the stage, so a bad anisotropy is reported even when the stage
    // is wrong too.
    if (!SamplerValue(s, args, 1, &value) || stage < 0 || stage >= kSamplerStageCount) return;
    SetSampler(s, stage, value);
}

// The counterpart of SSamplerSetter. It needs no pair flag, because reading the first slot of a
// pair answers for both.
struct SSamplerGetter
{
    int state;
    enum
    {
        kInt,
        kFloat,
        // True when the slot holds 1, the reverse of kLinear.
        kIsOne,
        // True when the slot holds 0, the reverse of kRepeat.
        kIsZero
    } how;
    const char* message;
    const char* extMessage;
};

// Keep the rows in step with kSamplerSetters, since both sides are registered by the same numbers.
constexpr SSamplerGetter kSamplerGetters[] = {
    {kSsMagFilter, SSamplerGetter::kIsOne, "gpu_get_texfilter() - shouldn't take any arguments",
     "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
    {kSsAddressU, SSamplerGetter::kIsZero, "gpu_get_texrepeat() - shouldn't take any arguments",
     "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
    {kSsMipFilter, SSamplerGetter::kInt, "gpu_get_texmipfilter() - shouldn't take any arguments",
     "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"},
    {kSsMipBias, SSamplerGetter::kFloat, "gpu_get_texmipbias() - shouldn't take any parameters",
     "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"},
    {kSsMinMip, SSamplerGetter::kFloat, "gpu_get_texminmip() - shouldn't take any parameters",
     "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
    {kSsMaxMip, SSamplerGetter::kFloat, "gpu_get_texmaxmip() - shouldn't take any parameters",
     "gpu_get_texmaxmip_ext() - should take stage index"},
    {kSsMaxAnisotropy, SSamplerGetter::kInt, "gpu_get_texmaxaniso() - shouldn't take any parameters",
     "gpu_get_texmaxaniso_ext() - should take stage index"},
    {kSsMipEnable, SSamplerGetter::kInt, "gpu_get_texmipenable() - shouldn't take any parameters",
     "gpu_get_texmipenable_ext() - should take stage index"},
};

// The getter's answer for a stage; the default for a stage outside 0 to 7.
double SamplerAnswer(const SSamplerGetter& g, int stage)
{
    // Yes-or-no getters default to 0 and the others to -1. The handlers pass stage -1 on purpose
    // to obtain this default.
    if (stage < 0 || stage >= kSamplerStageCount)
        return g.how == SSamplerGetter::kIsOne || g.how == SSamplerGetter::kIsZero ? 0.0 : -1.0;
    const uint32_t v = R().GetSamplerState(stage, g.state);
    switch (g.how) {
    case SSamplerGetter::kIsOne:
        return v == 1 ? 1.0 : 0.0;
    case SSamplerGetter::kIsZero:
        return v == 0 ? 1.0 : 0.0;
    case SSamplerGetter::kFloat:
        // The slot holds bits; returning it as a number without this step would turn a bias of 1.0
        // into 1065353216.
        return BitsFloat(v);
    default:
        return double(v);
    }
}

// Sets the default answer first, so that it stands if the argument count is wrong.
template <int Row> void F_GpuGetSampler(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    const SSamplerGetter& g = kSamplerGetters[Row];
    RValue_SetReal(&result, SamplerAnswer(g, -1));
    if (argc != 0) {
        KVError("%s", g.message);
        return;
    }
    // Stage 0 speaks for all: the plain setter writes the same value everywhere. A value set on
    // another stage through the "_ext" form does not show here.
    RValue_SetReal(&result, SamplerAnswer(g, 0));
}

// An out-of-range stage returns the same default as an argument error, but raises none.
template <int Row> void F_GpuGetSamplerExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const SSamplerGetter& g = kSamplerGetters[Row];
    RValue_SetReal(&result, SamplerAnswer(g, -1));
    if (argc != 1) {
        KVError("%s", g.extMessage);
        return;
    }
    RValue_SetReal(&result, SamplerAnswer(g, KVGetInt32(args, 0)));
}

// ---- blending, colour writes and fog

void SetBlend(uint32_t src, uint32_t dest, uint32_t srcAlpha, uint32_t destAlpha, bool separate)
{
    // All five slots are written every time. Leaving out the alpha factors or the flag would let
    // those of an earlier separate-alpha call live on and would mislead BlendMode.
    R().SetRenderState(kRsSrcBlend, src);
    R().SetRenderState(kRsDestBlend, dest);
    R().SetRenderState(kRsSrcBlendAlpha, srcAlpha);
    R().SetRenderState(kRsDestBlendAlpha, destAlpha);
    R().SetRenderState(kRsSeparateAlphaBlend, separate ? 1 : 0);
}

// The arguments of a built-in that takes n values or one array of them: `values` points at
// n readable values, or null after the error.
RValue* ArgumentsOrArray(int argc, RValue* args, int n, bool atLeast, const char* countMessage,
                         const char* arrayMessage)
{
    // With n = 4, a script may pass four numbers or one array holding four. The count is tested
    // first, so for these built-ins a single argument can only mean the array form.
    if (argc == n) return args;
    if (argc != 1) {
        KVError("%s", countMessage);
        return nullptr;
    }
    RefDynamicArrayOfRValue* a = RValue_Kind(args[0]) == VALUE_ARRAY ? args[0].arr : nullptr;
    // With atLeast, a longer array is accepted and its extra values are ignored; without it, the
    // length must match exactly. This check is what makes it all right for the callers to read n
    // values unchecked.
    if (a == nullptr || (atLeast ? a->m_length < n : a->m_length != n)) {
        KVError("%s", arrayMessage);
        return nullptr;
    }
    // Points into the script's array, not at a copy; the callers read it at once and do not keep
    // it.
    return a->m_items;
}

// Translates the four named modes into factor pairs, with alpha using the same pair as colour.
// BlendMode holds the reverse table, so a change here needs one there.
void F_GpuSetBlendmode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    if (argc != 1) {
        KVError("gpu_set_blendmode() - should be passed a single parameter");
        return;
    }
    // The pair for mode 0, and also what an unknown mode number falls back to. Modes 1 and 2
    // replace only the destination, so mode 1 gives 5 and 2.
    uint32_t src = 5, dest = 6;
    switch (KVGetInt32(args, 0)) {
    case 1:
        dest = 2;
        break;
    case 2:
        dest = 4;
        break;
    case 3:
        src = 1;
        dest = 4;
        break;
    default:
        break;
    }
    SetBlend(src, dest, src, dest, false);
}

// Takes the raw factor numbers without checking them. The array form may hold more than two
// values.
void F_GpuSetBlendmodeExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    RValue* v =
        ArgumentsOrArray(argc, args, 2, true, "gpu_set_blendmode_ext() - should be passed two parameters",
                         "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    if (v == nullptr) return;
    const uint32_t src = uint32_t(KVGetInt32(v, 0)), dest = uint32_t(KVGetInt32(v, 1));
    // The colour factors are repeated for alpha with the separate flag off, so gpu_get_blendmode
    // can still recognise the pair if it is one of the named modes.
    SetBlend(src, dest, src, dest, false);
}

// The only built-in here that switches separate alpha blending on. The order is colour source,
// colour destination, alpha source, alpha destination.
void F_GpuSetBlendmodeExtSepalpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    RValue* v = ArgumentsOrArray(argc, args, 4, false,
                                 "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                                 "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    SetBlend(uint32_t(KVGetInt32(v, 0)), uint32_t(KVGetInt32(v, 1)), uint32_t(KVGetInt32(v, 2)),
             uint32_t(KVGetInt32(v, 3)), true);
}

void F_GpuSetColourwriteenable(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    RValue* v = ArgumentsOrArray(argc, args, 4, false,
                                 "gpu_set_colourwriteenable() - should be passed four parameters",
                                 "gpu_set_colourwriteenable() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    uint32_t mask = 0;
    // Argument i becomes bit i, and any non-zero number counts as on: 1, 0, 1, 1 gives 1 + 4 + 8 =
    // 13.
    for (int i = 0; i < 4; i++)
        mask |= KVGetInt32(v, i) != 0 ? 1u << i : 0u;
    R().SetRenderState(kRsColourWriteEnable, mask);
}

// Takes enable, colour, start and end, either as four values or as one array of them.
void F_GpuSetFog(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    RValue* v = ArgumentsOrArray(
        argc, args, 4, false,
        "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
        "gpu_set_fog() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    const int enable = KVGetInt32(v, 0);
    R().SetRenderState(kRsFogEnable, uint32_t(enable));
    // Switching fog off leaves the stored colour and distances alone, and the other three
    // arguments are not read.
    if (enable == 0) return;
    // Keeps the low 24 bits and forces the top byte to 255: 0x123456 is stored as 0xFF123456.
    R().SetRenderState(kRsFogColour, 0xFF000000u | (uint32_t(KVGetInt32(v, 1)) & 0xFFFFFF));
    R().SetRenderState(kRsFogStart, FloatBits(KVGetFloat(v, 2)));
    R().SetRenderState(kRsFogEnd, FloatBits(KVGetFloat(v, 3)));
}

// Recognises the named modes from the slots, as the reverse of F_GpuSetBlendmode. Any other pair,
// or alpha factors that differ from the colour ones, gives -1.
int BlendMode()
{
    const uint32_t src = R().GetRenderState(kRsSrcBlend), dest = R().GetRenderState(kRsDestBlend);
    // The factors are compared, not the separate flag: four factors of 5, 6, 5, 6 blend colour and
    // alpha alike and still count as mode 0.
    if (src != R().GetRenderState(kRsSrcBlendAlpha) || dest != R().GetRenderState(kRsDestBlendAlpha))
        return -1;
    if (src == 5 && dest == 6) return 0;
    if (src == 5 && dest == 2) return 1;
    if (src == 5 && dest == 4) return 2;
    if (src == 1 && dest == 4) return 3;
    return -1;
}

// The answer -1 can mean an unnamed combination as well as a wrong argument count; only the latter
// raises an error.
void F_GpuGetBlendmode(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    RValue_SetReal(&result, -1.0);
    if (argc != 0) {
        KVError("gpu_get_blendmode() - shouldn't take any arguments");
        return;
    }
    RValue_SetReal(&result, BlendMode());
}

// Builds the array that the script receives. The local buffer holds four values, so count must not
// exceed 4.
void ReturnStates(RValue& result, const int* states, int count)
{
    double values[4];
    for (int i = 0; i < count; i++)
        values[i] = double(R().GetRenderState(states[i]));
    Array_CreateReals(&result, count, values);
}

// The array has the order gpu_set_blendmode_ext expects, so a script can save it and pass it
// straight back.
void F_GpuGetBlendmodeExt(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    RValue_SetReal(&result, -1.0);
    if (argc != 0) {
        KVError("gpu_get_blendmode_ext() - shouldn't take any arguments");
        return;
    }
    const int states[2] = {kRsSrcBlend, kRsDestBlend};
    ReturnStates(result, states, 2);
}

void F_GpuGetBlendmodeExtSepalpha(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    RValue_SetReal(&result, -1.0);
    if (argc != 0) {
        KVError("gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments");
        return;
    }
    // Same order as the setter's arguments, so that the array fits back into
    // gpu_set_blendmode_ext_sepalpha. The separate flag itself is not part of it.
    const int states[4] = {kRsSrcBlend, kRsDestBlend, kRsSrcBlendAlpha, kRsDestBlendAlpha};
    ReturnStates(result, states, 4);
}

void F_GpuGetColourwriteenable(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    if (argc != 0) {
        KVError("gpu_get_colorwriteenable_r() - shouldn't take any arguments");
        return;
    }
    const uint32_t mask = R().GetRenderState(kRsColourWriteEnable);
    // Unpacks the bits in the order the setter packed them: a mask of 13 gives 1, 0, 1, 1.
    const double values[4] = {double(mask & 1), double((mask >> 1) & 1), double((mask >> 2) & 1),
                              double((mask >> 3) & 1)};
    Array_CreateReals(&result, 4, values);
}

// Returns the four values in the order of gpu_set_fog. The colour comes with its forced top byte,
// which the setter masks off again when the array is passed back.
void F_GpuGetFog(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const double values[4] = {
        R().GetRenderState(kRsFogEnable) != 0 ? 1.0 : 0.0, double(R().GetRenderState(kRsFogColour)),
        BitsFloat(R().GetRenderState(kRsFogStart)), BitsFloat(R().GetRenderState(kRsFogEnd))};
    Array_CreateReals(&result, 4, values);
}

// ---- the state stack and its ds_map snapshot

struct SStateKey
{
    // The text key in the map. Scripts can see and use it, so renaming one breaks maps built by
    // hand.
    const char* key;
    // A render-state slot in kRenderKeys, a sampler-state slot in kSamplerKeys.
    int state;
    // Whether the slot holds float bits, so that the map shows a readable number.
    bool isFloat;
};

// F_GpuGetState writes these keys and SetStateFromKey looks them up, so a state added here is
// saved and set by both sides at once.
constexpr SStateKey kRenderKeys[] = {
    {"blendenable", kRsBlendEnable, false},
    {"ztestenable", kRsZEnable, false},
    {"zfunc", kRsZFunc, false},
    {"zwriteenable", kRsZWriteEnable, false},
    {"fogenable", kRsFogEnable, false},
    {"fogcolor", kRsFogColour, false},
    {"fogstart", kRsFogStart, true},
    {"fogend", kRsFogEnd, true},
    {"cullmode", kRsCullMode, false},
    {"srcblend", kRsSrcBlend, false},
    {"destblend", kRsDestBlend, false},
    {"srcblendalpha", kRsSrcBlendAlpha, false},
    {"destblendalpha", kRsDestBlendAlpha, false},
    {"sepalphaenable", kRsSeparateAlphaBlend, false},
    {"colorwriteenable", kRsColourWriteEnable, false},
    {"alphatestenable", kRsAlphaTestEnable, false},
    {"alphatestref", kRsAlphaRef, false},
    {"alphatestfunc", kRsAlphaFunc, false},
};

// "mipmip" (not "minmip") is the key of the minimum mip level.
constexpr SStateKey kSamplerKeys[] = {
    {"magfilter", kSsMagFilter, false},    {"minfilter", kSsMinFilter, false},
    {"mipfilter", kSsMipFilter, false},    {"addressu", kSsAddressU, false},
    {"addressv", kSsAddressV, false},      {"mipmip", kSsMinMip, true},
    {"maxmip", kSsMaxMip, true},           {"mipbias", kSsMipBias, true},
    {"maxaniso", kSsMaxAnisotropy, false}, {"mipenable", kSsMipEnable, false},
};

// What the script sees in the map: a mip bias of 0.5 appears as 0.5, not as its bit pattern.
double StoredValue(uint32_t value, bool isFloat)
{
    return isFloat ? double(BitsFloat(value)) : double(value);
}

// The direction back into a slot. It must treat isFloat the same way as StoredValue, or a saved
// state would return as a different value.
uint32_t ValueFromMap(RValue* value, bool isFloat)
{
    return isFloat ? FloatBits(KVGetFloat(value, 0)) : uint32_t(KVGetInt32(value, 0));
}

// Saves the states on the manager's own stack, the same one FilterHost pushes to while it draws a
// layer.
void F_GpuPushState(RValue&, CInstance*, CInstance*, int, RValue*)
{
    R().PushStates();
}

void F_GpuPopState(RValue&, CInstance*, CInstance*, int, RValue*)
{
    R().PopStates(false);
}

// Makes a new map on each call and hands its index to the script; nothing here destroys it. It
// holds 18 render keys and 10 sampler keys for each of the 8 stages, 98 entries in all.
void F_GpuGetState(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, -1.0);
    const int32_t index = DsMap_CreateFromPairs(0);
    // Held from the lookup until the function returns, so that the map pointer stays valid while
    // it is being filled.
    DsMutexHold hold;
    CDS_Map* map = DsMap_Get(index);
    if (map == nullptr) return;
    for (const SStateKey& k : kRenderKeys)
        map->AddPair(k.key, StoredValue(R().GetRenderState(k.state), k.isFloat), nullptr);
    for (const SStateKey& k : kSamplerKeys) {
        for (int stage = 0; stage < kSamplerStageCount; stage++) {
            // Room enough: the longest sampler key has 9 characters, plus the stage digit and the
            // terminator.
            char key[32];
            // The stage number is appended to the name, for example "mipbias3" for stage 3.
            std::snprintf(key, sizeof key, "%s%d", k.key, stage);
            map->AddPair(key, StoredValue(R().GetSamplerState(stage, k.state), k.isFloat), nullptr);
        }
    }
    RValue_SetReal(&result, double(index));
}

// Render keys must match completely, sampler keys only at their start because the stage follows. A
// key that fits neither table is ignored, so a map may carry other entries.
void SetStateFromKey(const char* key, RValue* value)
{
    for (const SStateKey& k : kRenderKeys) {
        if (std::strcmp(key, k.key) == 0) {
            R().SetRenderState(k.state, ValueFromMap(value, k.isFloat));
            return;
        }
    }
    for (const SStateKey& k : kSamplerKeys) {
        const size_t n = std::strlen(k.key);
        // Works because no sampler key is the beginning of another one. A new key that breaks this
        // would be caught by the wrong row.
        if (std::strncmp(key, k.key, n) == 0) {
            // What follows the name is the stage: "mipbias3" has a 7-character name, and the rest,
            // "3", is read as stage 3.
            R().SetSamplerState(std::atoi(key + n), k.state, ValueFromMap(value, k.isFloat));
            return;
        }
    }
}

// The non-template overload, for gpu_set_state; the templates of the same name serve the
// single-state setters. Only states named in the map change, so a partial map is a valid argument.
void F_GpuSetState(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    if (argc != 1) {
        KVError("gpu_set_state() - wrong number of arguments - should take ds_map");
        return;
    }
    const int32_t index = KVGetInt32(args, 0);
    // The lock covers the whole walk, because another thread changing the map would invalidate the
    // node pointers.
    DsMutexHold hold;
    CDS_Map* map = DsMap_Get(index);
    if (map == nullptr) {
        KVError("gpu_set_state() - ds_map index is invalid");
        return;
    }
    for (CDS_Map::SNode* node = map->FirstNode(); node != nullptr; node = map->NextNode(node)) {
        const RValue& key = node->pair.key;
        // Keys that are not text name no state.
        if (RValue_Kind(key) != VALUE_STRING || key.str == nullptr || key.str->Text() == nullptr) continue;
        SetStateFromKey(key.str->Text(), &node->pair.value);
    }
}

// Draws what is queued so far. Scripts seldom need it for state changes.
void F_DrawFlush(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    VertexBuilder_Flush();
    RValue_SetReal(&result, 0.0);
}

void F_DrawTextureFlush(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Queued vertices still refer to their textures, so they must be drawn before the textures are
    // flushed.
    VertexBuilder_Flush();
    GR_D3D_FlushAllTextures(false);
    if (Debug_EventsWanted()) Debug_LogEvent(kDebugEventGraphics, "Flushed all textures");
    RValue_SetReal(&result, 0.0);
}

// The number in angle brackets is the row in kStateSetters or kSamplerSetters and must be checked
// against the table whenever rows move; the compiler notices only a row past the end. An argument
// count of -1 is given to the built-ins that take either separate values or one array, as their
// handlers do the counting.
void RegisterSetters()
{
    Function_Add("gpu_set_blendenable", F_GpuSetState<0>, 1);
    Function_Add("gpu_set_ztestenable", F_GpuSetState<1>, 1);
    Function_Add("gpu_set_zfunc", F_GpuSetState<5>, 1);
    Function_Add("gpu_set_zwriteenable", F_GpuSetState<2>, 1);
    Function_Add("gpu_set_fog", F_GpuSetFog, -1);
    Function_Add("gpu_set_cullmode", F_GpuSetState<6>, 1);
    Function_Add("gpu_set_blendmode", F_GpuSetBlendmode, 1);
    Function_Add("gpu_set_blendmode_ext", F_GpuSetBlendmodeExt, -1);
    Function_Add("gpu_set_blendmode_ext_sepalpha", F_GpuSetBlendmodeExtSepalpha, -1);
    // Both spellings of the word share one handler, here and among the getters.
    Function_Add("gpu_set_colorwriteenable", F_GpuSetColourwriteenable, -1);
    Function_Add("gpu_set_colourwriteenable", F_GpuSetColourwriteenable, -1);
    Function_Add("gpu_set_alphatestenable", F_GpuSetState<3>, 1);
    Function_Add("gpu_set_alphatestref", F_GpuSetState<4>, 1);
    Function_Add("gpu_set_texfilter", F_GpuSetSampler<0>, 1);
    Function_Add("gpu_set_texfilter_ext", F_GpuSetSamplerExt<0>, 2);
    Function_Add("gpu_set_texrepeat", F_GpuSetSampler<1>, 1);
    Function_Add("gpu_set_texrepeat_ext", F_GpuSetSamplerExt<1>, 2);
    // The names with and without the underscore after "tex" are aliases: they use the same
    // instantiation and so report the same message.
    Function_Add("gpu_set_tex_filter", F_GpuSetSampler<0>, 1);
    Function_Add("gpu_set_tex_filter_ext", F_GpuSetSamplerExt<0>, 2);
    Function_Add("gpu_set_tex_repeat", F_GpuSetSampler<1>, 1);
    Function_Add("gpu_set_tex_repeat_ext", F_GpuSetSamplerExt<1>, 2);
    Function_Add("gpu_set_tex_mip_filter", F_GpuSetSampler<2>, 1);
    Function_Add("gpu_set_tex_mip_filter_ext", F_GpuSetSamplerExt<2>, 2);
    Function_Add("gpu_set_tex_mip_bias", F_GpuSetSampler<3>, 1);
    Function_Add("gpu_set_tex_mip_bias_ext", F_GpuSetSamplerExt<3>, 2);
    Function_Add("gpu_set_tex_min_mip", F_GpuSetSampler<4>, 1);
    Function_Add("gpu_set_tex_min_mip_ext", F_GpuSetSamplerExt<4>, 2);
    Function_Add("gpu_set_tex_max_mip", F_GpuSetSampler<5>, 1);
    Function_Add("gpu_set_tex_max_mip_ext", F_GpuSetSamplerExt<5>, 2);
    Function_Add("gpu_set_tex_max_aniso", F_GpuSetSampler<6>, 1);
    Function_Add("gpu_set_tex_max_aniso_ext", F_GpuSetSamplerExt<6>, 2);
    Function_Add("gpu_set_tex_mip_enable", F_GpuSetSampler<7>, 1);
    Function_Add("gpu_set_tex_mip_enable_ext", F_GpuSetSamplerExt<7>, 2);
}

// Uses the row numbers of kStateGetters and kSamplerGetters. For states that can be set and read,
// the numbers equal those in RegisterSetters, which makes a mismatch easy to spot.
void RegisterGetters()
{
    Function_Add("gpu_get_blendenable", F_GpuGetState<0>, 0);
    Function_Add("gpu_get_ztestenable", F_GpuGetState<1>, 0);
    Function_Add("gpu_get_zfunc", F_GpuGetState<5>, 0);
    Function_Add("gpu_get_zwriteenable", F_GpuGetState<2>, 0);
    Function_Add("gpu_get_fog", F_GpuGetFog, 0);
    Function_Add("gpu_get_cullmode", F_GpuGetState<6>, 0);
    Function_Add("gpu_get_blendmode", F_GpuGetBlendmode, 0);
    Function_Add("gpu_get_blendmode_ext", F_GpuGetBlendmodeExt, 0);
    Function_Add("gpu_get_blendmode_ext_sepalpha", F_GpuGetBlendmodeExtSepalpha, 0);
    // Rows 7 to 10 read one blend factor each, while the "_ext" getters above return them together
    // as an array.
    Function_Add("gpu_get_blendmode_src", F_GpuGetState<7>, 0);
    Function_Add("gpu_get_blendmode_dest", F_GpuGetState<8>, 0);
    Function_Add("gpu_get_blendmode_srcalpha", F_GpuGetState<9>, 0);
    Function_Add("gpu_get_blendmode_destalpha", F_GpuGetState<10>, 0);
    Function_Add("gpu_get_colorwriteenable", F_GpuGetColourwriteenable, 0);
    Function_Add("gpu_get_colourwriteenable", F_GpuGetColourwriteenable, 0);
    Function_Add("gpu_get_alphatestenable", F_GpuGetState<3>, 0);
    Function_Add("gpu_get_alphatestref", F_GpuGetState<4>, 0);
    Function_Add("gpu_get_texfilter", F_GpuGetSampler<0>, 0);
    Function_Add("gpu_get_texfilter_ext", F_GpuGetSamplerExt<0>, 1);
    Function_Add("gpu_get_texrepeat", F_GpuGetSampler<1>, 0);
    Function_Add("gpu_get_texrepeat_ext", F_GpuGetSamplerExt<1>, 1);
    Function_Add("gpu_get_tex_filter", F_GpuGetSampler<0>, 0);
    Function_Add("gpu_get_tex_filter_ext", F_GpuGetSamplerExt<0>, 1);
    Function_Add("gpu_get_tex_repeat", F_GpuGetSampler<1>, 0);
    Function_Add("gpu_get_tex_repeat_ext", F_GpuGetSamplerExt<1>, 1);
    Function_Add("gpu_get_tex_mip_filter", F_GpuGetSampler<2>, 0);
    Function_Add("gpu_get_tex_mip_filter_ext", F_GpuGetSamplerExt<2>, 1);
    Function_Add("gpu_get_tex_mip_bias", F_GpuGetSampler<3>, 0);
    Function_Add("gpu_get_tex_mip_bias_ext", F_GpuGetSamplerExt<3>, 1);
    Function_Add("gpu_get_tex_min_mip", F_GpuGetSampler<4>, 0);
    Function_Add("gpu_get_tex_min_mip_ext", F_GpuGetSamplerExt<4>, 1);
    Function_Add("gpu_get_tex_max_mip", F_GpuGetSampler<5>, 0);
    Function_Add("gpu_get_tex_max_mip_ext", F_GpuGetSamplerExt<5>, 1);
    Function_Add("gpu_get_tex_max_aniso", F_GpuGetSampler<6>, 1);
    Function_Add("gpu_get_tex_max_aniso_ext", F_GpuGetSamplerExt<6>, 2);
    Function_Add("gpu_get_tex_mip_enable", F_GpuGetSampler<7>, 0);
    Function_Add("gpu_get_tex_mip_enable_ext", F_GpuGetSamplerExt<7>, 1);
}

} // namespace

// The single entry point for the graphics-state built-ins; the matrix, matrix-stack and light
// groups are registered from here by their own functions.
void GPU_RegisterBuiltins()
{
    Matrix_RegisterBuiltins();
    Function_Add("draw_texture_flush", F_DrawTextureFlush, 0);
    Function_Add("draw_flush", F_DrawFlush, 0);
    MatrixStack_RegisterBuiltins();
    RegisterSetters();
    RegisterGetters();
    Function_Add("gpu_push_state", F_GpuPushState, 0);
    Function_Add("gpu_pop_state", F_GpuPopState, 0);
    Function_Add("gpu_get_state", F_GpuGetState, 0);
    // Without a row in angle brackets the name can only mean the plain function that takes a map,
    // as a template row cannot be deduced.
    Function_Add("gpu_set_state", F_GpuSetState, 1);
    Light_RegisterBuiltins();
}
