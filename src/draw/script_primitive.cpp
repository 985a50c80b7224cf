// script_primitive.cpp: see script_primitive.h. A texture value names a page entry only when
// the texture module registered that address, so no other number is ever followed.
#include "draw/script_primitive.h"

#include "draw/draw_state.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "vm/vm_error.h"

#include <cstring>

namespace {

// Collects the vertices of one script-drawn primitive in a static buffer and hands them to the
// vertex builder in one go. GR_Draw_PrimitiveBegin resets the buffer and resolves the texture
// value, the vertex calls append, and GR_Draw_PrimitiveEnd submits. Since all of them share
// g_Primitive, a second begin discards whatever the first had gathered. Texture coordinates are
// mapped as each vertex is added, so the texture must be settled at begin.
constexpr int64_t kLastReservedTextureValue = 16384;

struct SScriptPrimitive
{
    int32_t kind = 0;
    // -1 draws without a texture.
    int32_t textureId = -1;
    int32_t count = 0;
    SVertexTextured vertices[kPrimitiveMaxVertices];
    const TexturePageEntry* entry = nullptr;
    // Divisors in MapUV, so they must never be 0.
    float pageWidth = 1.0f, pageHeight = 1.0f;
};

SScriptPrimitive g_Primitive;

// With a page entry, 0..1 spans the entry's image on its page.
void MapUV(float* u, float* v)
{
    // An entry at sourceX 256 with cropWidth 64 on a page 1024 wide maps u 0.5 to (256 + 32) /
    // 1024 = 0.28125. Without an entry the coordinates pass through unchanged.
    const TexturePageEntry* e = g_Primitive.entry;
    if (e == nullptr) return;
    *u = (float(e->sourceX) + *u * float(e->cropWidth)) / g_Primitive.pageWidth;
    *v = (float(e->sourceY) + *v * float(e->cropHeight)) / g_Primitive.pageHeight;
}

void AddVertex(float x, float y, float u, float v, uint32_t colour)
{
    SScriptPrimitive& p = g_Primitive;
    // Vertices beyond the buffer are dropped silently; those already stored are still drawn.
    if (p.count >= kPrimitiveMaxVertices) return;
    // The depth is read for each vertex as it is added, not once at the end.
    p.vertices[p.count++] = {u, v, colour, x, y, GR_D3D_GetDepth()};
}

uint32_t ColourWithAlpha(int32_t colour, float alpha)
{
    return Colour_WithAlpha(uint32_t(colour), Colour_AlphaToByte(alpha));
}

int32_t WholePrimitives(int32_t kind, int32_t n)
{
    // Leftover vertices do not count: 7 give 2 triangles as a list but 5 as a strip. Strips and
    // fans with too few vertices give 0 or less, which GR_Draw_PrimitiveEnd treats as nothing to
    // draw.
    switch (kind) {
    case kPrimPointList: return n;
    case kPrimLineList: return n / 2;
    case kPrimLineStrip: return n - 1;
    case kPrimTriangleList: return n / 3;
    default: return n - 2; // strips and fans
    }
}

} // namespace

void GR_Draw_PrimitiveBegin(int32_t kind, int64_t texture)
{
    SScriptPrimitive& p = g_Primitive;
    p.kind = kind;
    // Provisional: right for a plain texture slot, and replaced below by the entry's texture when
    // the value is a page-entry handle.
    p.textureId = int32_t(texture);
    p.count = 0;
    p.entry = nullptr;
    // A texture still loading is drawn with the fallback meanwhile; it is no illegal value.
    if (texture >= 0 && texture < Texture_GetSlotCount() && Texture_RequestLoad(int(texture), true, false, false, true))
        return;
    if (texture == -1) return;
    // Values from 0 up to the reserved limit are never looked up as handles. Negative ones are,
    // because a 64-bit handle can be negative when read as signed.
    const TexturePageEntry* entry =
        texture > kLastReservedTextureValue || texture < 0 ? TexturePageEntry_FromHandle(texture) : nullptr;
    if (entry == nullptr) {
        KVError("Illegal texture supplied.");
        return;
    }
    p.entry = entry;
    p.textureId = entry->textureId;
    const KVTexture* record = Texture_GetForDraw(p.textureId, false, false, false, true);
    // Without a record or a known size the divisor stays 1.
    p.pageWidth = record != nullptr && record->textureWidth > 0 ? float(record->textureWidth) : 1.0f;
    p.pageHeight = record != nullptr && record->textureHeight > 0 ? float(record->textureHeight) : 1.0f;
}

void GR_Draw_Vertex(float x, float y)
{
    // The draw colour is read at each call, so changing it between vertices blends colours across
    // the primitive.
    AddVertex(x, y, 0.0f, 0.0f, g_DrawColour);
}

void GR_Draw_VertexColour(float x, float y, int32_t colour, float alpha)
{
    AddVertex(x, y, 0.0f, 0.0f, ColourWithAlpha(colour, alpha));
}

void GR_Draw_VertexTexture(float x, float y, float u, float v)
{
    MapUV(&u, &v);
    AddVertex(x, y, u, v, g_DrawColour);
}

void GR_Draw_VertexTextureColour(float x, float y, float u, float v, int32_t colour, float alpha)
{
    MapUV(&u, &v);
    AddVertex(x, y, u, v, ColourWithAlpha(colour, alpha));
}

void GR_Draw_PrimitiveEnd()
{
    const SScriptPrimitive& p = g_Primitive;
    if (p.kind < kPrimPointList || p.kind > kPrimTriangleFan) return;
    if (WholePrimitives(p.kind, p.count) <= 0) return;
    // The texture is looked up again at submission; without a record the primitive is drawn with a
    // null texture.
    const KVTexture* record = p.textureId != -1 ? Texture_GetForDraw(p.textureId, false, false, false, true) : nullptr;
    D3DTexture* texture = record != nullptr ? record->device : nullptr;
    // The 24 has to match sizeof(SVertexTextured), because the copy below fills the allocated
    // block with that many bytes per vertex.
    void* out = VertexBuilder_AllocVertices(p.kind, texture, 24, p.count);
    std::memcpy(out, p.vertices, sizeof(SVertexTextured) * size_t(p.count));
}

