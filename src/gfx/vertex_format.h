// vertex_format.h: script vertex formats: the elements a game declares for its own vertices
// (type, usage and byte offset, packed without padding), the table that finds a format by
// id, and the vertex_format_* built-ins.
// Invariant: ids are a creation counter | kVertexFormatIdBit and are never handed out twice
// in a run, so an id kept elsewhere after its format is deleted simply stops matching.
#pragma once

#include "os/os_gpu.h"

#include <cstdint>

constexpr uint32_t kVertexFormatIdBit = 0x1000000;
constexpr int kVertexFormatMaxElements = 32;

// Element types (the script's vertex_type_* constants).
constexpr int kVertexTypeFloat1 = 1, kVertexTypeFloat2 = 2, kVertexTypeFloat3 = 3, kVertexTypeFloat4 = 4,
              kVertexTypeColour = 5, kVertexTypeUByte4 = 6;

// Usage codes shared with shader inputs (the script's vertex_usage_* constants).
constexpr int kVertexUsagePosition = 1, kVertexUsageColour = 2, kVertexUsageNormal = 3,
              kVertexUsageTexCoord = 4, kVertexUsageBlendWeight = 5, kVertexUsageBlendIndices = 6,
              kVertexUsageSample = 14;

// Usage bits of a format (1 << usage code).
constexpr uint32_t kUsagePosition = 1u << 1, kUsageColour = 1u << 2, kUsageNormal = 1u << 3,
                   kUsageTexCoord = 1u << 4;

struct VertexFormatElement
{
    int32_t offset; // bytes into the vertex
    int32_t type;
    int32_t usage;
    int32_t bit; // a distinct power of two per element: 1 for the first, doubling
};

// What the input layouts are built from: one description per element.
struct SVertexLayoutData
{
    int32_t usage;
    int32_t semanticIndex; // how many earlier elements have the same usage
    EOsGpuFormat format;
    uint32_t offset;
};

struct VertexFormat
{
    int32_t m_id;
    int32_t m_elementCount;
    VertexFormatElement m_elements[kVertexFormatMaxElements]; // in the order they were added
    SVertexLayoutData m_layout[kVertexFormatMaxElements];     // built when the format ends
    uint32_t m_fullMask;  // OR of the element bits: a vertex is complete when it has them all
    int m_byteSize;       // bytes per vertex
    uint32_t m_usageMask; // kUsage* bits present
};

// The format with this id, null when none (the last hit is kept for repeated lookups).
const VertexFormat* VertexFormat_Find(uint32_t id);
// Bytes of an element type; 0 for an unknown one.
int VertexFormat_TypeSize(int type);
void VertexFormat_AddElement(VertexFormat* format, int type, int usage, int bit);
void VertexFormat_BuildLayoutData(VertexFormat* format);
// At shutdown: every format goes; the id counter keeps counting.
void VertexFormat_FreeAll();
void VertexFormat_RegisterBuiltins();
