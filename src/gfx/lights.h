// lights.h: the eight lights, the ambient colour and the lighting switch that 3D drawing
// uses. The draw_light_* built-ins write them; every game shader that is applied receives
// them, and the built-in lit program gets its own copy through the back-end state.
// Plain globals: they keep their values across rooms and restarts.
#pragma once

#include <cstdint>

constexpr int kLightCount = 8;

struct SLightTable
{
    float enable[kLightCount];           // 1 on, 0 off
    int32_t kind[kLightCount];           // 0 directional, 1 point
    float direction[kLightCount][4];     // directional: the negated unit direction and 1
    float positionRange[kLightCount][4]; // point: x, y, z, range
    float colour[kLightCount][4];        // red, green, blue in 0..1, alpha 1
    bool lighting;                       // draw_set_lighting
    uint32_t ambient;                    // the script colour as given, bits 24-31 included
};

extern SLightTable g_Lights;

// Registers the draw_light_* built-ins with draw_set_lighting and draw_get_lighting.
void Light_RegisterBuiltins();
