// vertex_format.h: what the vertex builder needs of script vertex formats. Seam: the vertex
// format table answers these once it exists; until then no id names a format.
#pragma once

#include <cstdint>

constexpr uint32_t kVertexFormatIdBit = 0x1000000;

// Usage bits of a format, by the usage codes (1 position, 2 colour, 3 normal, 4 texcoord).
constexpr uint32_t kUsagePosition = 1u << 1, kUsageColour = 1u << 2, kUsageNormal = 1u << 3,
                   kUsageTexCoord = 1u << 4;

struct VertexFormat
{
    int m_byteSize;       // bytes per vertex
    uint32_t m_usageMask; // kUsage* bits present
};

// The format with this id (kVertexFormatIdBit set), null when none.
const VertexFormat* VertexFormat_Find(uint32_t id);
