// shader_program.h: a game shader's program on the device: the GL program made from the
// entry's GLSL ES pair, a CPU copy of every uniform (kept across device loss and uploaded
// when dirty), the samplers with the texture stage each reads, the attributes the vertex
// program takes, and the input layouts that feed those attributes from a vertex layout.
// A uniform handle is an index into its program's uniform list; handles keep their values
// when the device objects are made again.
// The CPU copy keeps the engine's register layout: array elements narrower than four
// components take 16 bytes each, and type-1 shaders hold 4 x 4 matrices transposed; the
// upload repacks for GL and tells it which way round the matrices are, so a GLSL ES
// program always multiplies the engine's row-vector matrices as matrix * vector.
#pragma once

#include "os/os_gpu.h"

#include <cstdint>
#include <string>
#include <vector>

struct SShaderUniform
{
    std::string name;
    EOsGpuUniformType type;
    int columns, rows;
    int elements;    // array length as the device keeps it, 0 for a single value
    int declared;    // array length as the text declares it (the device may keep fewer)
    uint32_t offset; // into the CPU copy
    uint32_t size;   // bytes in the register layout
    int location;    // GL location, -1 when it could not be found again
    bool dirty;
};

struct SShaderSampler
{
    std::string name;
    int stage; // the texture stage (unit) it samples
};

// One vertex input of a program or a built-in pair: which element feeds it.
struct SShaderInput
{
    int usage;
    int semanticIndex;
    int location; // -1: not active, nothing needs to feed it
};

struct SInputLayoutCache
{
    struct SEntry
    {
        uint32_t layout; // layout argument: a built-in stride or a format id
        bool valid;
        SOsGpuLayout desc;
    };
    std::vector<SEntry> entries;
    int lastHit = -1;
};

struct ShaderProgram
{
    const char* vertexText; // inside the loaded data file
    const char* pixelText;
    std::vector<const char*> attributeNames; // SHDR names, location = position (null: none)
    bool transposedMatrices;                 // the shader's type is 1
    OsGpuHandle program = 0;
    std::vector<SShaderUniform> uniforms;
    std::vector<uint8_t> data; // the CPU copy
    bool dirty = false;
    std::vector<SShaderSampler> samplers;
    std::vector<SShaderInput> inputs; // one per attribute name, in that order
    SInputLayoutCache layouts;
};

// A new program from a GLSL ES pair: its index, or -1 when the vertex program failed and -2
// when the fragment program or the link failed, with the compiler's log in *error.
int ShaderProgram_Create(const char* vertexText, const char* pixelText, const char* const* attributes,
                         int attributeCount, bool transposedMatrices, std::string* error);
ShaderProgram* ShaderProgram_Get(int index);
// Handle of a uniform named `name` or "_" + `name` (the first in handle order); -1 when none.
int ShaderProgram_FindUniform(const ShaderProgram* program, const char* name);
// Stage of a sampler named `name` or "sampler__" + `name`; -1 when none.
int ShaderProgram_FindSampler(const ShaderProgram* program, const char* name);
void ShaderProgram_SetUniformData(ShaderProgram* program, int handle, const void* data, uint32_t bytes);
// Before a draw with the program, which is in use: every dirty uniform goes to the device.
void ShaderProgram_ApplyConstants(ShaderProgram* program);
// The layout that feeds the program's active attributes from a vertex layout; null when
// some active attribute has nothing to read (reported once per program and layout).
const SOsGpuLayout* ShaderProgram_GetInputLayout(ShaderProgram* program, uint32_t layout);
// The same for any list of inputs with its own cache (the built-in pairs have one each).
const SOsGpuLayout* InputLayout_GetForFormat(uint32_t layout, SInputLayoutCache* cache,
                                             const std::vector<SShaderInput>& inputs);
// Usage code of an attribute name ("in_Position" 1, "in_Colour" 2, "in_Normal" 3,
// "in_TextureCoord" 4 ...; any other name 4).
int ShaderAttribute_Usage(const char* name);
void ShaderProgram_ReleaseAllDeviceObjects();
void ShaderProgram_RecreateAllDeviceObjects();
// Forgets every program (the shader table is being emptied).
void ShaderProgram_FreeAll();
