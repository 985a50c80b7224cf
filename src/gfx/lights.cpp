// lights.cpp: the light table and its built-ins. Each change also reaches the back-end's
// light constants, which the built-in lit program reads.
#include "gfx/lights.h"

#include "gfx/d3d_state_manager.h"
#include "gfx/render_state_manager.h"
#include "gfx/texture_builtins.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <cmath>

// Holds the light settings that scripts write and read back. A setter converts its arguments to
// the table's form, stores them in g_Lights and passes the change on: light definitions, enables
// and the ambient colour go straight to the GR_D3D_ functions, while the lighting switch becomes a
// render state in g_RenderStateManager. The getters answer from g_Lights alone and never ask the
// back-end, so a new setter has to update both sides. Handlers that take a light index check it
// before touching the table's arrays.
SLightTable g_Lights = {};

namespace {

// A light index argument; false after raising for one outside 0 to 7.
bool LightIndex(RValue* args, int* out)
{
    *out = KVGetInt32(args, 0);
    // Tests both ends because the index goes straight into the table's arrays; the callers return
    // on false before they store anything.
    if (*out >= 0 && *out < kLightCount) return true;
    KVError("Light index out of range - must be between 0 and 7 (inclusive)");
    return false;
}

// A colour argument as an opaque light colour.
uint32_t LightColour(RValue* args, int index, float out[4])
{
    // Replaces whatever alpha the script passed with 255. Red is the lowest byte: 0x8040FF fills
    // out with 1.0, 0.251, 0.502 and 1.0, and returns 0xFF8040FF for the back-end.
    const uint32_t colour = uint32_t(KVGetInt32(args, index)) | 0xFF000000u;
    out[0] = float(colour & 0xFF) / 255.0f;
    out[1] = float((colour >> 8) & 0xFF) / 255.0f;
    out[2] = float((colour >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
    return colour;
}

void SetVector(float v[4], float x, float y, float z, float w)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
}

void F_DrawLightDefineAmbient(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_Lights.ambient = uint32_t(KVGetInt32(args, 0));
    GR_D3D_SetAmbientColour(g_Lights.ambient);
}

void F_DrawLightDefineDirection(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int i;
    if (!LightIndex(args, &i)) return;
    float x = KVGetFloat(args, 1), y = KVGetFloat(args, 2), z = KVGetFloat(args, 3);
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length > 0.0f) { // a zero vector stays zero instead of becoming NaN
        x /= length;
        y /= length;
        z /= length;
    }
    const uint32_t colour = LightColour(args, 4, g_Lights.colour[i]);
    // The table gets the negated vector, the back-end the unnegated one. For (3, 0, 4) the length
    // is 5, so the table holds (-0.6, 0, -0.8, 1) and the back-end gets (0.6, 0, 0.8).
    SetVector(g_Lights.direction[i], -x, -y, -z, 1.0f);
    SetVector(g_Lights.positionRange[i], 0, 0, 0, 0);
    g_Lights.kind[i] = 0;
    GR_D3D_DefineDirectionalLight(i, x, y, z, colour);
}

void F_DrawLightDefinePoint(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int i;
    if (!LightIndex(args, &i)) return;
    const float x = KVGetFloat(args, 1), y = KVGetFloat(args, 2), z = KVGetFloat(args, 3);
    const float range = KVGetFloat(args, 4);
    const uint32_t colour = LightColour(args, 5, g_Lights.colour[i]);
    // Clears the vector that the other kind uses, as the directional handler does with
    // positionRange, so a redefined light keeps nothing of its former kind.
    SetVector(g_Lights.direction[i], 0, 0, 0, 0);
    SetVector(g_Lights.positionRange[i], x, y, z, range);
    g_Lights.kind[i] = 1;
    GR_D3D_DefinePointLight(i, x, y, z, range, colour);
}

void F_DrawLightEnable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int i;
    if (!LightIndex(args, &i)) return;
    const bool on = KVGetBool(args, 1);
    // Only the switch changes; kind, vectors and colour stay, so a light can be turned off and on
    // without defining it again.
    g_Lights.enable[i] = on ? 1.0f : 0.0f;
    GR_D3D_EnableLight(i, on);
}

void F_DrawSetLighting(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_Lights.lighting = KVGetBool(args, 0);
    g_RenderStateManager.SetRenderState(kRsLighting, g_Lights.lighting ? 1 : 0);
}

void F_DrawLightGetAmbient(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, double(g_Lights.ambient));
}

void F_DrawLightGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        KVError("draw_light_get() - wrong number of arguments - should take light index");
        return;
    }
    const int i = KVGetInt32(args, 0);
    if (i < 0 || i >= kLightCount) {
        KVError("draw_light_get() - light index out of range");
        return;
    }
    // kind selects which vector is reported. A directional light therefore returns the stored,
    // negated direction, not the one the script passed.
    const float* v = g_Lights.kind[i] == 1 ? g_Lights.positionRange[i] : g_Lights.direction[i];
    const float* c = g_Lights.colour[i];
    // Packs the floats back with red lowest and alpha 255. A light that was never defined gives
    // 0xFF000000, which is returned as the positive real 4278190080.
    const uint32_t colour =
        0xFF000000u | uint32_t(c[2] * 255.0f) << 16 | uint32_t(c[1] * 255.0f) << 8 | uint32_t(c[0] * 255.0f);
    const double values[7] = {g_Lights.enable[i], double(g_Lights.kind[i]), v[0], v[1], v[2], v[3],
                              double(colour)};
    Array_CreateReals(&result, 7, values);
}

void F_DrawGetLighting(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(&result, g_Lights.lighting ? 1.0 : 0.0);
}

} // namespace

void Light_RegisterBuiltins()
{
    Function_Add("draw_light_define_ambient", F_DrawLightDefineAmbient, 1);
    Function_Add("draw_light_define_direction", F_DrawLightDefineDirection, 5);
    Function_Add("draw_light_define_point", F_DrawLightDefinePoint, 6);
    Function_Add("draw_light_enable", F_DrawLightEnable, 2);
    Function_Add("draw_set_lighting", F_DrawSetLighting, 1);
    Function_Add("draw_light_get_ambient", F_DrawLightGetAmbient, 0);
    Function_Add("draw_light_get", F_DrawLightGet, 1);
    Function_Add("draw_get_lighting", F_DrawGetLighting, 0);
}
