// os_gpu.h: the GPU device the graphics core draws with: a context on the game window,
// buffers, programs, textures with render targets, fixed-function state and draws.
//
// Conventions are the engine's, not the backend's: render targets have their origin at
// the top left with y down, row 0 of every texture and read-back is the top row, clip
// depth runs 0..1, and front faces are clockwise on the target. The backend converts:
// every vertex program must end with `gl_Position = os_Clip(position);`, which
// `OsGpu_CreateProgram` defines.
#pragma once

#include <cstdint>

using OsGpuHandle = uint32_t; // 0 = none

// Context on the window of os_window.h; an embedded-systems 3.0 profile first, a desktop
// 3.3 core profile when that fails. False with OsGpu_LastError() when neither works.
bool OsGpu_CreateContext();
void OsGpu_DestroyContext();
bool OsGpu_HasContext();
const char* OsGpu_LastError();
const char* OsGpu_Describe(); // version and renderer, for the log
bool OsGpu_SetSwapInterval(int interval);
void OsGpu_Present();
bool OsGpu_GetDrawableSize(int* width, int* height);

// --- buffers
OsGpuHandle OsGpu_CreateVertexBuffer(uint32_t bytes, bool dynamic);
OsGpuHandle OsGpu_CreateConstantBuffer(uint32_t bytes);
void OsGpu_ReleaseBuffer(OsGpuHandle buffer);
void OsGpu_UpdateBuffer(OsGpuHandle buffer, uint32_t offset, const void* data, uint32_t bytes);
// discard: the whole buffer's old contents may go; else the range is unused by pending draws.
void* OsGpu_MapBuffer(OsGpuHandle buffer, uint32_t offset, uint32_t bytes, bool discard);
void OsGpu_UnmapBuffer(OsGpuHandle buffer);
// The bytes of a range unused by pending draws replaced from `data`, in order with the
// draws, as a map and unmap of it would: false, with nothing sent, where the map would fail.
bool OsGpu_WriteBuffer(OsGpuHandle buffer, uint32_t offset, const void* data, uint32_t bytes);
// Constant-buffer slots: vertex 0-2, pixel 0 as slot 3.
void OsGpu_BindConstantBuffer(int slot, OsGpuHandle buffer);

// --- programs
struct SOsGpuBinding
{
    const char* name; // attribute, uniform block or sampler name in the source
    int index;        // attribute location, constant-buffer slot or texture stage
};
struct SOsGpuProgramDesc
{
    const char* vertexSource; // body only: the backend adds the version line
    const char* pixelSource;
    const SOsGpuBinding* attributes;
    int attributeCount;
    const SOsGpuBinding* blocks;
    int blockCount;
    const SOsGpuBinding* samplers;
    int samplerCount;
};
OsGpuHandle OsGpu_CreateProgram(const SOsGpuProgramDesc& desc);
void OsGpu_ReleaseProgram(OsGpuHandle program);
void OsGpu_UseProgram(OsGpuHandle program);

// --- a game's own programs: its GLSL ES pair, compiled as the text stands. Only the vertex
// program's main is wrapped, so that the position it writes reaches the target with the
// engine's conventions like every other draw. Attribute i of the list is bound to location
// i (the first 16). 0 on failure, with the failing stage (0 vertex; 1 fragment or link)
// and OsGpu_LastError() holding the compiler's log.
OsGpuHandle OsGpu_CreateGameProgram(const char* vertexText, const char* pixelText,
                                    const char* const* attributes, int attributeCount, int* failedStage);
enum class EOsGpuUniformType : uint8_t
{
    Float,
    Int,
    UInt,
    Bool,
    Matrix, // square, columns = rows = 2, 3 or 4
    Sampler,
    Other // a type no setter serves
};
struct SOsGpuUniform
{
    char name[256]; // without the "[0]" of an array
    EOsGpuUniformType type;
    int columns, rows; // a vec3 is 3 x 1
    int elements;      // array length; 0 for a single value
    int location;      // -1 for members of uniform blocks
};
int OsGpu_GetUniformCount(OsGpuHandle program);
bool OsGpu_GetUniform(OsGpuHandle program, int index, SOsGpuUniform* out);
int OsGpu_GetUniformLocation(OsGpuHandle program, const char* name);
int OsGpu_GetAttributeLocation(OsGpuHandle program, const char* name); // -1: not active
// Setters on the program in use; count values of `columns` components each, as floats,
// integers (Int, Bool, Sampler) or unsigned integers; matrices: count matrices of side x
// side, row by row when rowMajor.
void OsGpu_SetUniform(EOsGpuUniformType type, int location, int columns, int count, const void* values);
void OsGpu_SetUniformMatrices(int location, int side, int count, bool rowMajor, const float* values);

// --- vertex input
enum class EOsGpuFormat : uint8_t
{
    Float1,
    Float2,
    Float3,
    Float4,
    UNorm8x4,
    UByte4 // four unsigned bytes read as whole numbers 0-255
};
struct SOsGpuElement
{
    int location;
    EOsGpuFormat format;
    uint32_t offset;
};
struct SOsGpuLayout
{
    SOsGpuElement elements[16];
    int count = 0;
};
enum class EOsGpuTopology : uint8_t
{
    Points = 1,
    Lines,
    LineStrip,
    Triangles,
    TriangleStrip
};
void OsGpu_Draw(EOsGpuTopology topology, const SOsGpuLayout& layout, OsGpuHandle buffer, uint32_t stride,
                uint32_t offset, uint32_t count);

// --- textures and targets
enum class EOsGpuPixelFormat : uint8_t
{
    RGBA8,  // 4 bytes: red, green, blue, alpha
    RGB565, // 16-bit words: red in the top 5 bits, blue in the low 5
    R16F,   // one half-float channel
    R32F    // one float channel
};
struct SOsGpuTextureDesc
{
    int width = 0, height = 0;
    int levels = 1; // mip levels, each half the size of the one before (at least 1 x 1)
    EOsGpuPixelFormat format = EOsGpuPixelFormat::RGBA8;
    bool renderTarget = false;
    bool depthStencil = false; // render targets: their own 24-bit depth, 8-bit stencil buffer
};
// Pixels of level 0 (rows top first, tightly packed) may be null: the contents are then
// undefined. 0 with OsGpu_LastError() on failure.
OsGpuHandle OsGpu_CreateTexture(const SOsGpuTextureDesc& desc, const void* pixels);
void OsGpu_ReleaseTexture(OsGpuHandle texture);
// A rectangle of one level; the source rows are rowPixels pixels apart (0: width).
void OsGpu_UpdateTexture(OsGpuHandle texture, int level, int x, int y, int width, int height,
                         const void* pixels, int rowPixels);
void OsGpu_BindTexture(int stage, OsGpuHandle texture);
// The largest width or height a texture may have.
int OsGpu_GetMaxTextureSize();
// Colour targets 0-3 and the render target whose depth-stencil buffer is used (0: none).
// All zero targets the window's back buffer.
void OsGpu_BindRenderTargets(const OsGpuHandle colour[4], OsGpuHandle depth);
// Reads a rectangle of a texture's level 0 (0: the back buffer) as RGBA rows, top first.
// Single-channel float textures read as their red channel in 0-255, alpha 255.
bool OsGpu_ReadPixels(OsGpuHandle texture, int x, int y, int width, int height, void* out);
// Clears every bound colour target and, when asked and present, the bound depth-stencil
// buffer, whatever the scissor rectangle and write masks say.
void OsGpu_Clear(const float* colour, bool clearColour, bool clearDepth, float depth);

// --- fixed-function state. Factor and comparison numbers are the engine's blend and
// comparison values (blend 1 zero ... 15 inverse blend factor; comparison 1 never ...
// 8 always; stencil action 1 keep ... 8 decrement and wrap).
struct SOsGpuBlendDesc
{
    bool enable;
    uint8_t source, destination, sourceAlpha, destinationAlpha;
    uint8_t writeMask; // 1 red, 2 green, 4 blue, 8 alpha
};
struct SOsGpuDepthStencilDesc
{
    bool depthEnable, depthWrite;
    uint8_t depthFunc;
    bool stencilEnable;
    uint8_t readMask, writeMask;
    uint8_t fail, depthFail, pass, stencilFunc;
};
enum class EOsGpuCull : uint8_t
{
    None,
    Front,
    Back
};
struct SOsGpuRasterDesc
{
    bool wireframe;
    EOsGpuCull cull;
};
struct SOsGpuSamplerDesc
{
    bool magLinear, minLinear, mipLinear, anisotropic;
    bool clampU, clampV;
    float minLod, maxLod, lodBias;
    int maxAnisotropy;
};
void OsGpu_SetBlend(const SOsGpuBlendDesc& desc);
void OsGpu_SetDepthStencil(const SOsGpuDepthStencilDesc& desc, uint32_t stencilRef);
void OsGpu_SetRaster(const SOsGpuRasterDesc& desc);
OsGpuHandle OsGpu_CreateSampler(const SOsGpuSamplerDesc& desc);
void OsGpu_ReleaseSampler(OsGpuHandle sampler);
void OsGpu_BindSampler(int stage, OsGpuHandle sampler);
// Viewport and scissor in target pixels, origin top left.
void OsGpu_SetViewport(int x, int y, int width, int height);
void OsGpu_SetScissor(int x, int y, int width, int height);
