// vertex_builder.cpp: the batch, its staging memory and the ring of dynamic vertex
// buffers it is copied into at flush.
// Invariants: kind -1 means no batch is open; the staging buffer only grows; a ring buffer
// is written with no-overwrite while it has room in a frame and discarded only when reused
// in a later frame, so the GPU never sees a range change under a pending draw.
#include "gfx/vertex_builder.h"

#include "gfx/builtin_shaders.h"
#include "gfx/d3d_state_manager.h"
#include "gfx/graphics_device.h"
#include "gfx/render_state_manager.h"
#include "gfx/shader.h"
#include "gfx/shader_program.h"
#include "gfx/texture_backend.h"
#include "gfx/vertex_format.h"
#include "platform/colour.h"
#include "platform/console.h"
#include "platform/memory_manager.h"

#include <cstring>
#include <vector>

namespace {

struct SBatch
{
    int kind = -1;
    D3DTexture* texture = nullptr;
    uint32_t layout = 0;
    uint32_t stride = 0;
    uint8_t* staging = nullptr;
    uint32_t stagingSize = 0;
    int capacity = 0; // in vertices of the stride at the last reallocation
    int count = 0;
    bool noAppend = true;

    D3DVertexBuffer* ringFirst = nullptr;
    D3DVertexBuffer* ringLast = nullptr;
    D3DVertexBuffer* ringCurrent = nullptr;
    int64_t frame = 0;

    SVertexBuilderStats stats = {};
    SInputLayoutCache pairLayouts[int(EBuiltinPair::Count)]; // script formats, by built-in pair
};

// Constant-initialised: no guard on the per-quad path, and no order to keep at start-up.
constinit SBatch g_batch;

SBatch& B()
{
    return g_batch;
}

uint32_t StrideOf(uint32_t layout)
{
    if ((layout & kVertexFormatIdBit) == 0) return layout;
    const VertexFormat* f = VertexFormat_Find(layout);
    // Callers refuse formats without bytes; a stride of 0 would divide by zero here.
    if (f != nullptr && f->m_byteSize > 0) return uint32_t(f->m_byteSize);
    g_DebugConsole->Output("Invalid vertex format: 0x%x\n", layout);
    return 1;
}

D3DVertexBuffer* ChooseRingBuffer(uint32_t bytes, uint32_t stride)
{
    SBatch& b = B();
    if (D3DVertexBuffer* current = b.ringCurrent) {
        uint32_t offset = (current->writeOffset + stride - 1) / stride * stride;
        if (uint64_t(offset) + bytes <= current->size) {
            current->writeOffset = offset;
            return current;
        }
        D3DVertexBuffer* r = current;
        do {
            r = r->next != nullptr ? r->next : b.ringFirst;
            if (r->size >= bytes && r->lastFrame + 1 <= b.frame) {
                r->writeOffset = 0;
                b.ringCurrent = r;
                return r;
            }
        } while (r != current);
        b.ringCurrent = nullptr;
    }
    auto* r = new D3DVertexBuffer;
    uint32_t vertices =
        (bytes > kVertexBuilderMaxSubmitBytes ? bytes : kVertexBuilderMaxSubmitBytes) / stride;
    D3DVertexBuffer_Create(r, b.layout, vertices, 2);
    if (b.ringLast != nullptr)
        b.ringLast->next = r;
    else
        b.ringFirst = r;
    b.ringLast = r;
    b.ringCurrent = r;
    b.stats.ringBuffers++;
    return r;
}

// The batch's vertices into the ring buffer at its write offset. A batch that draws as it
// stands goes from the staging memory itself; a fan is rewritten as triangles first.
bool SendVertices(D3DVertexBuffer* r, uint32_t bytes)
{
    SBatch& b = B();
    if (b.kind != kPrimTriangleFan) return OsGpu_WriteBuffer(r->buffer, r->writeOffset, b.staging, bytes);
    void* mapped = OsGpu_MapBuffer(r->buffer, r->writeOffset, bytes, r->writeOffset == 0);
    if (mapped == nullptr) return false;
    uint8_t* out = static_cast<uint8_t*>(mapped);
    for (int i = 1; i + 1 < b.count; i++) {
        std::memcpy(out, b.staging, b.stride);
        std::memcpy(out + b.stride, b.staging + size_t(i) * b.stride, size_t(b.stride) * 2);
        out += size_t(b.stride) * 3;
    }
    OsGpu_UnmapBuffer(r->buffer);
    return true;
}

void SubmitBatch()
{
    SBatch& b = B();
    int kind = b.kind;
    int n = b.count;
    if (kind == kPrimTriangleFan) {
        // A fan of fewer than three vertices has no triangle; it draws nothing.
        n = n >= 3 ? 3 * (n - 2) : 0;
        kind = kPrimTriangleList;
    }
    uint32_t bytes = uint32_t(n) * b.stride;
    if (n > 0 && GR_D3D_HasDevice()) {
        D3DVertexBuffer* r = ChooseRingBuffer(bytes, b.stride);
        r->lastFrame = b.frame;
        if (SendVertices(r, bytes)) {
            GR_D3D_SetTexture(Shader_GetBaseTextureStage(), b.texture);
            VertexBuilder_DrawBuffer(kind, n, r->writeOffset, b.layout, r);
            b.stats.lastRingSize = r->size;
        }
        r->writeOffset += bytes;
        b.stats.draws++;
    }
    b.count = 0;
    b.kind = -1;
    b.noAppend = true;
}

[[gnu::noinline]] void GrowStaging(uint32_t bytes, uint32_t stride)
{
    SBatch& b = B();
    uint32_t size = NextPowerOfTwo(bytes);
    b.staging = static_cast<uint8_t*>(MemoryManager::Realloc(b.staging, size, __FILE__, __LINE__));
    b.stagingSize = size;
    b.capacity = int(size / stride);
    b.stats.stagingBytes = size;
}

struct SPairChoice
{
    EBuiltinPair pair;
    const SOsGpuLayout* layout;
};

// What the built-in pairs read, at the attribute locations of their programs.
const std::vector<SShaderInput>& PairInputs(EBuiltinPair pair)
{
    static const std::vector<SShaderInput> kColour = {{kVertexUsagePosition, 0, kBuiltinAttrPosition},
                                                      {kVertexUsageColour, 0, kBuiltinAttrColour}};
    static const std::vector<SShaderInput> kTextured = {{kVertexUsagePosition, 0, kBuiltinAttrPosition},
                                                        {kVertexUsageColour, 0, kBuiltinAttrColour},
                                                        {kVertexUsageTexCoord, 0, kBuiltinAttrTexCoord}};
    static const std::vector<SShaderInput> kNormal = {{kVertexUsagePosition, 0, kBuiltinAttrPosition},
                                                      {kVertexUsageNormal, 0, kBuiltinAttrNormal},
                                                      {kVertexUsageColour, 0, kBuiltinAttrColour},
                                                      {kVertexUsageTexCoord, 0, kBuiltinAttrTexCoord}};
    return pair == EBuiltinPair::Colour ? kColour : (pair == EBuiltinPair::Textured ? kTextured : kNormal);
}

// A script format drawn without a game shader: the richest pair whose inputs it has all of,
// with a layout built from its elements. A format without position and colour has none.
SPairChoice ChooseForFormat(uint32_t layoutArg, bool lit)
{
    const VertexFormat* f = VertexFormat_Find(layoutArg);
    const uint32_t mask = f != nullptr ? f->m_usageMask : 0;
    if ((mask & (kUsagePosition | kUsageColour)) != (kUsagePosition | kUsageColour))
        return {EBuiltinPair::Colour, nullptr};
    EBuiltinPair pair = EBuiltinPair::Colour;
    if ((mask & (kUsageNormal | kUsageTexCoord)) == (kUsageNormal | kUsageTexCoord))
        pair = lit ? EBuiltinPair::Lit : EBuiltinPair::Normal;
    else if ((mask & kUsageTexCoord) != 0)
        pair = EBuiltinPair::Textured;
    return {pair, InputLayout_GetForFormat(layoutArg, &B().pairLayouts[int(pair)], PairInputs(pair))};
}

SPairChoice ChooseBuiltin(uint32_t layoutArg, uint32_t stride)
{
    bool lit = g_RenderStateManager.GetRenderState(kRsLighting) != 0;
    if (layoutArg & kVertexFormatIdBit) return ChooseForFormat(layoutArg, lit);
    switch (stride) {
    case 16:
        return {EBuiltinPair::Colour, BuiltinShaders_Layout(16)};
    case 24:
        return {EBuiltinPair::Textured, BuiltinShaders_Layout(24)};
    case 36:
        return {lit ? EBuiltinPair::Lit : EBuiltinPair::Normal, BuiltinShaders_Layout(36)};
    default:
        return {EBuiltinPair::Colour, BuiltinShaders_Layout(36)};
    }
}

} // namespace

namespace {

// Ends the open batch and opens one for the arguments; gives the vertices to keep room for
// ahead of the new ones.
[[gnu::noinline]] int StartBatch(int kind, D3DTexture* texture, uint32_t layout, int n)
{
    SBatch& b = B();
    int oldCount = b.count;
    VertexBuilder_Flush();
    b.kind = kind;
    b.texture = texture;
    b.layout = layout;
    b.stride = StrideOf(layout);
    b.noAppend = kind == kPrimLineStrip || kind == kPrimTriangleStrip || kind == kPrimTriangleFan;
    return oldCount + n > b.capacity && oldCount + n <= kVertexBuilderMaxVertices ? oldCount : 0;
}

} // namespace

void* VertexBuilder_AllocVertices(int kind, D3DTexture* texture, uint32_t layout, int n)
{
    SBatch& b = B();
    b.stats.allocCalls++;
    const int hint = texture == b.texture && kind == b.kind && layout == b.layout &&
                             !g_RenderStateManager.AnyDirty() && !b.noAppend && b.count + n <= b.capacity
                         ? b.count
                         : StartBatch(kind, texture, layout, n);
    uint64_t need = (uint64_t(hint) + uint64_t(n)) * b.stride;
    if (need > b.stagingSize) GrowStaging(uint32_t(need), b.stride);
    void* out = b.staging + size_t(b.count) * b.stride;
    b.count += n;
    return out;
}

void VertexBuilder_ReturnVertices(int count)
{
    B().count -= count;
}

int VertexBuilder_GetMaxVertices()
{
    return kVertexBuilderMaxVertices;
}
uint32_t VertexBuilder_GetMaxSubmitBytes()
{
    return kVertexBuilderMaxSubmitBytes;
}

void VertexBuilder_Flush()
{
    if (B().kind != -1) SubmitBatch();
    g_RenderStateManager.ApplyDirty();
}

void VertexBuilder_ForgetTexture(D3DTexture* texture)
{
    SBatch& b = B();
    if (b.texture != texture) return;
    if (b.kind != -1) SubmitBatch();
    b.texture = nullptr;
}

void VertexBuilder_SubmitBuffer(int kind, int count, uint32_t offset, uint32_t layout, D3DTexture* texture,
                                D3DVertexBuffer* vertexBuffer)
{
    if (vertexBuffer == nullptr) return;
    VertexBuilder_Flush();
    GR_D3D_SetTexture(Shader_GetBaseTextureStage(), texture);
    VertexBuilder_DrawBuffer(kind, count, offset, layout, vertexBuffer);
    B().stats.draws++;
}

void VertexBuilder_DrawBuffer(int kind, int count, uint32_t offset, uint32_t layout, D3DVertexBuffer* buffer)
{
    uint32_t stride = StrideOf(layout);
    const Shader* shader = Shader_GetApplied();
    ShaderProgram* program = shader != nullptr ? ShaderProgram_Get(shader->programIndex) : nullptr;
    if (program != nullptr && program->program == 0) program = nullptr;
    // A shader without a program (its apply has already raised) draws like no shader.
    SPairChoice choice{EBuiltinPair::Colour, nullptr};
    const SOsGpuLayout* desc = program != nullptr ? ShaderProgram_GetInputLayout(program, layout)
                                                  : (choice = ChooseBuiltin(layout, stride)).layout;
    if (desc == nullptr) {
        g_DebugConsole->Output("Draw failed due to invalid input layout\n");
        return;
    }
    if (program != nullptr) {
        OsGpu_UseProgram(program->program);
        ShaderProgram_ApplyConstants(program);
        // The built-in programs bind their constants again when they next draw.
        g_D3DStateManager.m_dirty |=
            kD3DDirtyMatrices | kD3DDirtyPixelConstants | kD3DDirtyFogConstants | kD3DDirtyLights;
        g_D3DStateManager.Flush(false);
    } else {
        OsGpu_UseProgram(BuiltinShaders_Program(choice.pair));
        g_D3DStateManager.Flush(true);
    }
    EOsGpuTopology topology = kind >= 1 && kind <= 5 ? EOsGpuTopology(kind) : EOsGpuTopology::Points;
    OsGpu_Draw(topology, *desc, buffer->buffer, stride, offset, uint32_t(count));
    SVertexBuilderStats& s = B().stats;
    s.lastDrawCount = count;
    s.lastDrawKind = int(topology);
    s.lastDrawOffset = offset;
}

bool D3DVertexBuffer_Create(D3DVertexBuffer* record, uint32_t layout, uint32_t vertexCount, uint32_t flags)
{
    record->layout = layout;
    record->stride = StrideOf(layout);
    record->flags = flags;
    record->size = vertexCount * record->stride;
    record->buffer = OsGpu_CreateVertexBuffer(record->size, (flags & 2) != 0);
    if (record->buffer == 0) g_DebugConsole->Output("GR_D3D_Device->CreateBuffer failed\n");
    return true;
}

void D3DVertexBuffer_Upload(D3DVertexBuffer* record, const void* data, uint32_t length)
{
    if (record->buffer != 0)
        OsGpu_UpdateBuffer(record->buffer, 0, data, length < record->size ? length : record->size);
}

void D3DVertexBuffer_Destroy(D3DVertexBuffer* record)
{
    OsGpu_ReleaseBuffer(record->buffer);
    delete record;
}

bool VertexBuilder_CreateDeviceObjects()
{
    VertexBuilder_ReleaseDeviceObjects();
    return BuiltinShaders_Create();
}

void VertexBuilder_ReleaseDeviceObjects()
{
    SBatch& b = B();
    for (D3DVertexBuffer* r = b.ringFirst; r != nullptr;) {
        D3DVertexBuffer* next = r->next;
        D3DVertexBuffer_Destroy(r);
        r = next;
    }
    b.ringFirst = b.ringLast = b.ringCurrent = nullptr;
    b.stats.ringBuffers = 0;
    for (SInputLayoutCache& cache : b.pairLayouts)
        cache = {};
    BuiltinShaders_Release();
}

void VertexBuilder_EndFrame()
{
    SBatch& b = B();
    b.frame++;
    b.kind = -1;
    b.count = 0;
}

void VertexBuilder_Shutdown()
{
}

SVertexBuilderStats VertexBuilder_GetStats()
{
    return B().stats;
}

SVertexBuilderBatch VertexBuilder_GetOpenBatch()
{
    const SBatch& b = B();
    return {b.kind, b.kind == -1 ? 0 : b.count, b.layout, b.texture, b.staging};
}

void VertexBuilder_ResetCounters()
{
    B().stats.draws = 0;
    B().stats.allocCalls = 0;
}
