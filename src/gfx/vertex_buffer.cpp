// vertex_buffer.cpp: the vertex-buffer table, freezing and submission into the batch.
// Submission copies whole runs of vertices; runs the batch cannot take at once are split
// into pieces of whole primitives, which only lists allow.
#include "gfx/vertex_buffer.h"

#include "gfx/shader.h"
#include "gfx/vertex_builder.h"
#include "gfx/vertex_format.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cstring>

namespace {

// Drops the device copy only: data, vertexCount and frozen stay, so Submit can build the copy
// again. Clearing the pointer makes a second call do nothing.
void DestroyStatic(VertexBuffer* b)
{
    if (b->staticBuffer == nullptr) return;
    D3DVertexBuffer_Destroy(b->staticBuffer);
    b->staticBuffer = nullptr;
}

// The record is sized as vertexCount times the stride of finishedFormat, and the upload is clipped
// to that size, so both fields must be final before this runs.
void MakeStatic(VertexBuffer* b)
{
    b->staticBuffer = new D3DVertexBuffer;
    D3DVertexBuffer_Create(b->staticBuffer, uint32_t(b->finishedFormat), uint32_t(b->vertexCount), 0);
    D3DVertexBuffer_Upload(b->staticBuffer, b->data, b->bytesWritten);
}

// The vertices per primitive of a kind that can be split, 0 for one that cannot.
int SplitMultiple(int kind)
{
    return kind == kPrimPointList ? 1 : (kind == kPrimLineList ? 2 : (kind == kPrimTriangleList ? 3 : 0));
}

void CopyIntoBatch(const VertexBuffer* b, int kind, D3DTexture* texture, int first, int count,
                   uint32_t stride)
{
    // The pointer leads into the batch's staging memory, which a later allocation may move, so it
    // is filled at once and not kept.
    void* out = VertexBuilder_AllocVertices(kind, texture, uint32_t(b->finishedFormat), count);
    std::memcpy(out, b->data + size_t(first) * stride, size_t(count) * stride);
}

} // namespace

VertexBuffer** g_VertexBuffers = nullptr;
int32_t g_VertexBufferCount = 0;

int VertexBuffer_Create(uint32_t capacity)
{
    VertexBuffer** end = g_VertexBuffers + g_VertexBufferCount;
    // An empty table has equal begin and end pointers, so the search fails at once and the first
    // buffer also takes the growth path.
    VertexBuffer** free = std::find(g_VertexBuffers, end, nullptr);
    if (free == end) {
        const int32_t old = g_VertexBufferCount;
        const int32_t count = old == 0 ? 32 : old * 2;
        auto* grown = static_cast<VertexBuffer**>(MemoryManager::Realloc(
            g_VertexBuffers, size_t(count) * sizeof(VertexBuffer*), __FILE__, __LINE__)); // growth zeroed
        if (grown == nullptr) return -1;
        g_VertexBuffers = grown;
        g_VertexBufferCount = count;
        // Realloc may have moved the table, so the slot is taken from the new pointer; index old
        // is the first of the added, null slots.
        free = g_VertexBuffers + old;
    }
    auto* b = new VertexBuffer;
    b->data = static_cast<uint8_t*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, true));
    // A failed allocation still yields a valid id, with capacity 0; Grow then allocates at the
    // first write, and NewFinishedBuffer recognises the failure by it.
    b->capacity = b->data != nullptr ? capacity : 0;
    *free = b;
    return int(free - g_VertexBuffers);
}

// An id of -1 turns into a huge unsigned index in VertexBuffer_Get and is ignored, so a failed
// Create's result may be passed here.
void VertexBuffer_Delete(int id)
{
    VertexBuffer* b = VertexBuffer_Get(id);
    if (b == nullptr) return;
    DestroyStatic(b);
    MemoryManager::Free(b->data);
    delete b;
    g_VertexBuffers[id] = nullptr;
}

int VertexBuffer_Freeze(VertexBuffer* b)
{
    b->frozen = true;
    MakeStatic(b);
    return 0;
}

void VertexBuffer_Submit(VertexBuffer* b, int kind, D3DTexture* texture)
{
    const VertexFormat* format = VertexFormat_Find(uint32_t(b->finishedFormat));
    // A format without bytes has no vertices to draw (and would divide by zero below).
    if (format == nullptr || format->m_byteSize <= 0) {
        KVError("vertex_submit: vertex format invalid");
        return;
    }
    // Device buffers are drawn with the kind as it stands, while fans must first be rewritten as
    // triangles. That happens in the batch, so a frozen fan goes there from the copy in memory.
    if (b->frozen && kind != kPrimTriangleFan) {
        // The device copy is missing after VertexBuffer_ReleaseAllFrozen.
        if (b->staticBuffer == nullptr) MakeStatic(b);
        VertexBuilder_Flush();
        VertexBuilder_SubmitBuffer(kind, b->vertexCount, 0, uint32_t(b->finishedFormat), texture,
                                   b->staticBuffer);
        return;
    }
    const uint32_t needed = kUsagePosition | kUsageColour;
    if (Shader_GetApplied() == nullptr && (format->m_usageMask & needed) != needed) {
        KVError(
            "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need "
            "position and colour)");
        return;
    }
    const uint32_t stride = uint32_t(format->m_byteSize);
    const int count = b->vertexCount;
    if (count <= 0) return;
    if (uint64_t(count) * stride < kVertexBuilderMaxSubmitBytes && count < kVertexBuilderMaxVertices) {
        CopyIntoBatch(b, kind, texture, 0, count, stride);
        return;
    }
    const int multiple = SplitMultiple(kind);
    if (multiple == 0) {
        g_DebugConsole->Output("vertex_submit()::size exceeds maximum allowable size\n");
        return;
    }
    // Rounded down to whole primitives: were the limit 1000 vertices, a triangle list would go in
    // pieces of 999, as 1000 % 3 is 1.
    int piece = int(std::min<uint32_t>(kVertexBuilderMaxSubmitBytes / stride, kVertexBuilderMaxVertices));
    piece -= piece % multiple;
    if (piece <= 0) { // a vertex larger than a whole batch
        g_DebugConsole->Output("vertex_submit()::size exceeds maximum allowable size\n");
        return;
    }
    // The last piece is whatever remains: 2400 vertices in pieces of 999 go as 999, 999 and 402.
    for (int first = 0; first < count; first += piece)
        CopyIntoBatch(b, kind, texture, first, std::min(piece, count - first), stride);
}

void VertexBuffer_ReleaseAllFrozen()
{
    for (int32_t id = 0; id < g_VertexBufferCount; id++)
        if (g_VertexBuffers[id] != nullptr) DestroyStatic(g_VertexBuffers[id]);
}

void VertexBuffer_FreeAll()
{
    // Deleting leaves null slots and the table in place, so the table is freed afterwards; with
    // the count back at 0 every id is refused and Create starts over with 32 slots.
    for (int32_t id = 0; id < g_VertexBufferCount; id++)
        VertexBuffer_Delete(id);
    MemoryManager::Free(g_VertexBuffers);
    g_VertexBuffers = nullptr;
    g_VertexBufferCount = 0;
}
