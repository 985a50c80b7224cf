// builtin_shaders.h: the four built-in program pairs the vertex builder draws with when no
// script shader is set, and the input layouts of the three built-in vertex strides.
#pragma once

#include "os/os_gpu.h"

// Attribute locations of the built-in programs.
constexpr int kBuiltinAttrPosition = 0, kBuiltinAttrColour = 1, kBuiltinAttrTexCoord = 2, kBuiltinAttrNormal = 3;

enum class EBuiltinPair : int
{
    Colour,
    Textured,
    Normal,
    Lit,
    Count
};

bool BuiltinShaders_Create();
void BuiltinShaders_Release();
OsGpuHandle BuiltinShaders_Program(EBuiltinPair pair);
// Layout of a built-in stride (16, 24 or 36); null for any other stride.
const SOsGpuLayout* BuiltinShaders_Layout(uint32_t stride);
