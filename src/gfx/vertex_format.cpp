// vertex_format.cpp: seam; see vertex_format.h.
#include "gfx/vertex_format.h"

const VertexFormat* VertexFormat_Find(uint32_t id)
{
    return nullptr;
}
