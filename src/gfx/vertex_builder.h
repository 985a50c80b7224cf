// vertex_builder.h: the one batch that nearly all drawing goes through. Callers reserve
// vertices for a primitive kind, texture and layout and write them in place; requests that
// match the open batch are appended, anything else submits it first.
#pragma once

#include "os/os_gpu.h"

#include <cstdint>

struct D3DTexture;

// Primitive kinds (the script's primitive constants).
constexpr int kPrimPointList = 1, kPrimLineList = 2, kPrimLineStrip = 3, kPrimTriangleList = 4,
              kPrimTriangleStrip = 5, kPrimTriangleFan = 6;

constexpr int kVertexBuilderMaxVertices = 16384;

// The built-in vertex layouts: plain (16 bytes) and textured (24 bytes); colours are bytes
// R, G, B, A in memory.
struct SVertexPlain
{
    float x, y, z;
    uint32_t colour;
};
struct SVertexTextured
{
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(SVertexPlain) == 16 && sizeof(SVertexTextured) == 24);
constexpr uint32_t kVertexBuilderMaxSubmitBytes = 0x90000;

// One vertex buffer on the device: a ring buffer of the builder or a frozen script buffer.
struct D3DVertexBuffer
{
    uint32_t layout = 0; // layout argument it was made for
    uint32_t stride = 0;
    uint32_t flags = 0; // 2: dynamic
    OsGpuHandle buffer = 0;
    uint32_t writeOffset = 0; // bytes used in this frame (ring buffers)
    uint32_t size = 0;
    int64_t lastFrame = -1; // frame in which it was last mapped
    D3DVertexBuffer* next = nullptr;
};

void* VertexBuilder_AllocVertices(int kind, D3DTexture* texture, uint32_t layout, int count);
void VertexBuilder_ReturnVertices(int count);
int VertexBuilder_GetMaxVertices();
uint32_t VertexBuilder_GetMaxSubmitBytes();
void VertexBuilder_Flush();
// A texture about to lose its GPU objects: the open batch that draws with it is submitted
// first, and the batch no longer names it.
void VertexBuilder_ForgetTexture(D3DTexture* texture);
void VertexBuilder_SubmitBuffer(int kind, int count, uint32_t offset, uint32_t layout, D3DTexture* texture,
                                D3DVertexBuffer* vertexBuffer);
void VertexBuilder_DrawBuffer(int kind, int count, uint32_t offset, uint32_t layout, D3DVertexBuffer* buffer);
bool D3DVertexBuffer_Create(D3DVertexBuffer* record, uint32_t layout, uint32_t vertexCount, uint32_t flags);
void D3DVertexBuffer_Upload(D3DVertexBuffer* record, const void* data, uint32_t length);
void D3DVertexBuffer_Destroy(D3DVertexBuffer* record);
bool VertexBuilder_CreateDeviceObjects();
void VertexBuilder_ReleaseDeviceObjects();
void VertexBuilder_EndFrame();
void VertexBuilder_Shutdown();

// Per-frame counters and batch details, for the debug overlay and tests.
struct SVertexBuilderStats
{
    int draws;         // draws this frame
    int allocCalls;    // VertexBuilder_AllocVertices calls this frame
    int lastDrawCount; // vertices of the last draw
    int lastDrawKind;  // primitive kind of the last draw after the fan rewrite
    uint32_t lastDrawOffset;
    uint32_t lastRingSize; // byte size of the ring buffer the last draw used
    int ringBuffers;
    uint32_t stagingBytes;
};
SVertexBuilderStats VertexBuilder_GetStats();
// The batch not yet submitted: kind (-1 when none), vertex count, layout, texture and its
// vertices (valid until the next reservation or flush).
struct SVertexBuilderBatch
{
    int kind;
    int count;
    uint32_t layout;
    D3DTexture* texture;
    const void* vertices;
};
SVertexBuilderBatch VertexBuilder_GetOpenBatch();
void VertexBuilder_ResetCounters();
