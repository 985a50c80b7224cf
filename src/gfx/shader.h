// shader.h: the game's shaders: the table read from the SHDR chunk, the current-shader
// selection every draw goes through, and the uniform setters that act on the applied shader.
// Selecting only records the choice; applying pushes it to the device together with the
// engine's own inputs (matrices, lights, ambient colour, lighting switch). The batch is
// flushed before any of that, so what was queued draws with the shader it was queued under.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Shader
{
    int32_t index = -1;
    const char* name = "";                  // inside the loaded data file
    int32_t type = 0;                       // the entry's type word without bit 31
    const char* sources[6]{};               // sources 0 and 1: the GLSL ES vertex and fragment programs
    const uint8_t* vertexProgram = nullptr; // word 8: a stored text when it stands alone
    const uint8_t* pixelProgram = nullptr;  // word 9: likewise
    const uint8_t* blobs[4]{};              // extension block: kept, not read
    const uint8_t* extraBlobs[2]{};
    uint32_t blobLengths[4]{};
    std::optional<std::string> errorText; // why it cannot be used; none: compiled
    uint8_t failedStage = 0;              // 0 vertex, 1 pixel
    std::vector<const char*> attributeNames;
    int32_t programIndex = -1;
    int32_t baseTextureSampler = -1;
    int32_t matricesUniform = -1;
    int32_t lightDirectionUniform = -1;
    int32_t lightPosRangeUniform = -1;
    int32_t lightColourUniform = -1;
    int32_t ambientColourUniform = -1;
    int32_t lightingEnabledUniform = -1;
};

bool SHDR_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
// Builds the record's program from its GLSL ES pair; false with the error text and stage set,
// or false without a text when the entry has nothing this device can run.
bool Shader_Compile(Shader* shader);
int Shader_Count();
bool Shader_IsValid(int index);
Shader* Shader_Get(int index);
int Shader_FindByName(const char* name);
const char* Shader_GetName(int index);
// Raises "Illegal shader handle" for an index outside the table (other than -1).
void Shader_Select(int index);
void Shader_SelectRecord(Shader* shader);
void Shader_Reset();
void Shader_Apply();
// Raises the record's error text, reported as a failure of its compilation.
void Shader_ReportCompileError(const Shader* shader);
Shader* Shader_GetSelected();
Shader* Shader_GetApplied();
// The stage the vertex builder binds each batch's texture to: 0 without a shader, else the
// applied shader's "vx_BaseTexture" stage (-1 when it has none).
int Shader_GetBaseTextureStage();
bool Shader_ApplyPending();
// The engine's matrices changed: the applied shader gets them again.
void Shader_UploadMatrices();

// Draws of the engine's own (a clear, the copy to the window) use the built-in programs:
// the selection is set aside and put back as it was, without applying it again.
struct SShaderSelection
{
    Shader* selected;
    Shader* applied;
    bool pending;
    int baseStage;
};
SShaderSelection Shader_SetAside();
void Shader_PutBack(const SShaderSelection& selection);

// Uniform handles and setters (on the applied shader; nothing for a negative handle, no
// applied shader or no program).
int Shader_GetUniformHandle(const Shader* shader, const char* name);
int Shader_GetSamplerIndex(const Shader* shader, const char* name);
bool Shader_SetUniformF(int handle, int count, const double values[4]);
bool Shader_SetUniformI(int handle, int count, const double values[4]);
// Raise "shader_set_uniform_f_array: Array too large for shader" (or the _i_ form) when
// count exceeds the uniform.
bool Shader_SetUniformFloatArray(int handle, int count, const float* values);
bool Shader_SetUniformIntArray(int handle, int count, const int32_t* values);
bool Shader_SetUniformMatrix(int handle, int matrices, const float* values);
// Binds a texture to a sampler stage as texture_set_stage does: a texture id or a page entry.
void Shader_SetStageTexture(int stage, int64_t texture);

void Shader_FreeAll();
void Shader_RegisterBuiltins();
