// vertex_buffer.h: script vertex buffers: geometry a game writes vertex by vertex with a
// vertex format, then submits into the batch or freezes into a buffer on the device that is
// drawn in one call. Buffers are handles into one table; an id is a slot.
// A frozen buffer keeps its vertices in memory too, so its device buffer can be made again
// after the device is; writing, begin and end refuse it.
// Main thread only.
#pragma once

#include <cstdint>

struct D3DTexture;
struct D3DVertexBuffer;

struct VertexBuffer
{
    uint8_t* data = nullptr;
    uint32_t capacity = 0;       // bytes allocated for data
    uint32_t bytesWritten = 0;   // complete vertices, plus the current one's elements (fast writers)
    int32_t elementsWritten = 0; // of the current vertex (fast writers)
    int32_t elementsPerVertex = 0;
    uint32_t writtenMask = 0; // element bits of the current vertex (checked writers)
    int32_t vertexCount = 0;
    bool frozen = false;
    int32_t writingFormat = -1;              // format id between vertex_begin and vertex_end, else -1
    int32_t finishedFormat = -1;             // format id of the finished contents, -1 until the first end
    uint32_t bytesPerVertex = 0;             // of the format being written
    D3DVertexBuffer* staticBuffer = nullptr; // once frozen, while the device has it
};

// The table: slot i holds buffer i, null when empty. A new buffer takes the first empty
// slot; a full table grows to 32 slots, then doubles.
extern VertexBuffer** g_VertexBuffers;
extern int32_t g_VertexBufferCount;

// A new buffer of `capacity` zeroed bytes; its id.
int VertexBuffer_Create(uint32_t capacity);
// Null for an id out of range or an empty slot. Inline: every writer call starts here.
inline VertexBuffer* VertexBuffer_Get(int id)
{
    return uint32_t(id) < uint32_t(g_VertexBufferCount) ? g_VertexBuffers[id] : nullptr;
}
void VertexBuffer_Delete(int id);
// Moves the finished vertices into a device buffer; 0 (the failure of a device buffer is
// reported where it happens).
int VertexBuffer_Freeze(VertexBuffer* buffer);
// Draws the finished vertices (no texture for null); raises the vertex_submit errors.
void VertexBuffer_Submit(VertexBuffer* buffer, int kind, D3DTexture* texture);
// The device goes: frozen buffers keep their vertices and are uploaded again when drawn.
void VertexBuffer_ReleaseAllFrozen();
void VertexBuffer_FreeAll();
// Binds the writers, vertex_submit and vertex_freeze to the checked (true) or fast set.
void VertexBuffer_SelectHandlers(bool checked);
void VertexBuffer_RegisterBuiltins();
