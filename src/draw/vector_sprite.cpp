// vector_sprite.cpp: drawing vector sprites. A frame's objects draw in order; an object with
// a clip depth is a mask counted into the stencil buffer, and the objects up to that depth
// draw only where every active mask covers. Each shape's fills and lines go to the vertex
// builder as triangle lists, with an anti-aliasing fringe of six vertices per outline edge
// when that is switched on. The tiled form repeats the whole frame.
// Invariants: DrawVector leaves every render and sampler state it touches as it found it, and
// draws without allocating: positions go through four static scratch arrays of 65,536 points,
// and the active masks into a list sized at load.
#include "draw/sprite.h"
#include "draw/vector_sprite.h"

#include "gfx/graphics_device.h"
#include "gfx/render_state_manager.h"
#include "gfx/render_target.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "platform/console.h"
#include "value/real_to_integer.h"

#include <algorithm>
#include <cmath>

bool g_SwfAntiAlias = false;
float g_SwfAntiAliasLevel = 1.0f;

namespace {

constexpr size_t kScratchPoints = 65536;

// Render-state values (the engine's numbering).
constexpr uint32_t kCompareEqual = 3, kCompareAlways = 8;
constexpr uint32_t kStencilKeep = 1, kStencilIncrement = 7, kStencilDecrement = 8;
constexpr uint32_t kAddressRepeat = 0, kAddressClamp = 1;

struct SPoint
{
    float x, y;
};

// Transformed fill and line vertices, and their fringe positions, reused by every shape.
SPoint g_fillPoints[kScratchPoints];
SPoint g_linePoints[kScratchPoints];
SPoint g_fillFringe[kScratchPoints];
SPoint g_lineFringe[kScratchPoints];

Matrix Translation(float x, float y)
{
    Matrix m;
    Matrix_Translation(&m, x, y, 0.0f);
    return m;
}

Matrix Scaling(float x, float y)
{
    Matrix m;
    Matrix_Scaling(&m, x, y, 1.0f);
    return m;
}

Matrix Product(const Matrix& a, const Matrix& b)
{
    Matrix out;
    Matrix_Multiply(&out, a, b);
    return out;
}

SPoint Transform(const Matrix& m, float x, float y)
{
    return {x * m.m[0] + y * m.m[4] + m.m[12], x * m.m[1] + y * m.m[5] + m.m[13]};
}

// out[i] = vertex i ((x, y) pairs) through m.
void TransformPoints(const Matrix& m, const float* __restrict pairs, size_t count, SPoint* __restrict out)
{
    const float a = m.m[0], b = m.m[4], tx = m.m[12], c = m.m[1], d = m.m[5], ty = m.m[13];
    for (size_t i = 0; i < count; i++) {
        const float x = pairs[2 * i], y = pairs[2 * i + 1];
        out[i] = {x * a + y * b + tx, x * c + y * d + ty};
    }
}

// out[i] = from[i] plus s x (offset i through m's linear part).
void PushOut(const Matrix& m, const SPoint* __restrict from, const float* __restrict offsets, size_t count, float s,
             SPoint* __restrict out)
{
    const float a = s * m.m[0], b = s * m.m[4], c = s * m.m[1], d = s * m.m[5];
    for (size_t i = 0; i < count; i++) {
        const float dx = offsets[2 * i], dy = offsets[2 * i + 1];
        out[i] = {from[i].x + (dx * a + dy * b), from[i].y + (dx * c + dy * d)};
    }
}

uint32_t Pack(const int64_t c[4])
{
    uint32_t packed = 0;
    for (int k = 0; k < 4; k++)
        packed |= uint32_t(std::clamp<int64_t>(c[k], 0, 255)) << (8 * k);
    return packed;
}

// How a part's vertices are written: untextured, textured at one texel, or textured through
// a matrix from the untransformed vertices.
enum class EUV
{
    None,
    Constant,
    Mapped,
};

struct SPaint
{
    EUV uv = EUV::None;
    D3DTexture* texture = nullptr;
    float u = 0.0f, v = 0.0f; // the constant texel
    Matrix map{};             // shape units to texture coordinates
};

// A part's points: inner ones (P or L), fringe ones (Q or R), and for mapped texture
// coordinates the untransformed vertices, their offsets and the fringe scale.
struct SPart
{
    const SPoint* inner;
    const SPoint* outer;
    const float* vertices;
    const float* offsets;
    float s;
};

template <EUV kUV> struct SVertexOf
{
    using Type = SVertexTextured;
};
template <> struct SVertexOf<EUV::None>
{
    using Type = SVertexPlain;
};

// Vertex i of a part, an inner or (kOuter) a fringe one.
template <EUV kUV, bool kOuter>
inline typename SVertexOf<kUV>::Type At(const SPart& part, const SPaint& paint, uint16_t i, uint32_t colour, float z)
{
    const SPoint p = kOuter ? part.outer[i] : part.inner[i];
    if constexpr (kUV == EUV::None) {
        return {p.x, p.y, z, colour};
    } else if constexpr (kUV == EUV::Constant) {
        return {paint.u, paint.v, colour, p.x, p.y, z};
    } else {
        float x = part.vertices[2 * i], y = part.vertices[2 * i + 1];
        if constexpr (kOuter) {
            x += part.s * part.offsets[2 * i];
            y += part.s * part.offsets[2 * i + 1];
        }
        const SPoint t = Transform(paint.map, x, y);
        return {t.x, t.y, colour, p.x, p.y, z};
    }
}

template <EUV kUV> typename SVertexOf<kUV>::Type* Reserve(const SPaint& paint, size_t count)
{
    using V = typename SVertexOf<kUV>::Type;
    return static_cast<V*>(VertexBuilder_AllocVertices(kPrimTriangleList, paint.texture, sizeof(V), int(count)));
}

// Each edge (a, b): P[a], P[b], Q[a] and Q[a], P[b], Q[b], in batches of whole edges.
template <EUV kUV>
void EmitFringe(const std::vector<uint16_t>& edges, const SPart& part, const SPaint& paint, uint32_t inner,
                uint32_t fringe)
{
    const size_t total = edges.size() / 2, batch = size_t(VertexBuilder_GetMaxVertices() / 6);
    const float z = GR_D3D_GetDepth();
    for (size_t first = 0; first < total; first += batch) {
        const size_t n = std::min(batch, total - first);
        auto* v = Reserve<kUV>(paint, n * 6);
        for (size_t e = first; e < first + n; e++, v += 6) {
            const uint16_t a = edges[2 * e], b = edges[2 * e + 1];
            // Built in registers and stored once each: reading back a vertex just written
            // piecewise would stall on store forwarding.
            const auto pa = At<kUV, false>(part, paint, a, inner, z), pb = At<kUV, false>(part, paint, b, inner, z);
            const auto qa = At<kUV, true>(part, paint, a, fringe, z), qb = At<kUV, true>(part, paint, b, fringe, z);
            v[0] = pa;
            v[1] = pb;
            v[2] = qa;
            v[3] = qa;
            v[4] = pb;
            v[5] = qb;
        }
    }
}

template <EUV kUV>
void EmitTriangles(const std::vector<uint16_t>& triangles, const SPart& part, const SPaint& paint, uint32_t colour)
{
    const size_t total = triangles.size(), batch = size_t(VertexBuilder_GetMaxVertices() / 3) * 3;
    const float z = GR_D3D_GetDepth();
    for (size_t first = 0; first < total; first += batch) {
        const size_t n = std::min(batch, total - first);
        auto* v = Reserve<kUV>(paint, n);
        for (size_t i = first; i < first + n; i++)
            *v++ = At<kUV, false>(part, paint, triangles[i], colour, z);
    }
}

// The fringe (when `fringeEdges` is given) and then the triangles of one part.
template <EUV kUV>
void EmitPart(const std::vector<uint16_t>* fringeEdges, const std::vector<uint16_t>& triangles, const SPart& part,
              const SPaint& paint, uint32_t inner, uint32_t fringe)
{
    if (fringeEdges != nullptr) EmitFringe<kUV>(*fringeEdges, part, paint, inner, fringe);
    EmitTriangles<kUV>(triangles, part, paint, inner);
}

void Emit(const std::vector<uint16_t>* fringeEdges, const std::vector<uint16_t>& triangles, const SPart& part,
          const SPaint& paint, uint32_t inner, uint32_t fringe)
{
    switch (paint.uv) {
    case EUV::None: return EmitPart<EUV::None>(fringeEdges, triangles, part, paint, inner, fringe);
    case EUV::Constant: return EmitPart<EUV::Constant>(fringeEdges, triangles, part, paint, inner, fringe);
    case EUV::Mapped: return EmitPart<EUV::Mapped>(fringeEdges, triangles, part, paint, inner, fringe);
    }
}

void SetAddress(uint32_t mode)
{
    g_RenderStateManager.SetSamplerState(0, kSsAddressU, mode);
    g_RenderStateManager.SetSamplerState(0, kSsAddressV, mode);
}

KVTexture* EntryTexture(const TexturePageEntry* entry)
{
    return entry != nullptr ? Texture_GetForDraw(entry->textureId, false, false, false, true) : nullptr;
}

KVTexture* OwnTexture(int32_t id)
{
    return id >= 0 ? Texture_GetForDraw(id, false, false, false, true) : nullptr;
}

// The states a draw changes, as it found them.
struct SSavedStates
{
    uint32_t addressU, addressV;
    uint32_t stencilRef, stencilEnable, stencilFunc, stencilPass, colourWrite, depthWrite;

    static SSavedStates Take()
    {
        const RenderStateManager& r = g_RenderStateManager;
        return {r.GetSamplerState(0, kSsAddressU), r.GetSamplerState(0, kSsAddressV),
                r.GetRenderState(kRsStencilRef),   r.GetRenderState(kRsStencilEnable),
                r.GetRenderState(kRsStencilFunc),  r.GetRenderState(kRsStencilPass),
                r.GetRenderState(kRsColourWriteEnable), r.GetRenderState(kRsZWriteEnable)};
    }
    void Restore() const
    {
        RenderStateManager& r = g_RenderStateManager;
        r.SetSamplerState(0, kSsAddressU, addressU);
        r.SetSamplerState(0, kSsAddressV, addressV);
        r.SetRenderState(kRsStencilRef, stencilRef);
        r.SetRenderState(kRsStencilEnable, stencilEnable);
        r.SetRenderState(kRsStencilFunc, stencilFunc);
        r.SetRenderState(kRsStencilPass, stencilPass);
        r.SetRenderState(kRsColourWriteEnable, colourWrite);
        r.SetRenderState(kRsZWriteEnable, depthWrite);
    }
};

// A mask drawn into the stencil buffer only: every pixel it covers counts up or down.
void BeginMaskPass(uint32_t pass)
{
    RenderStateManager& r = g_RenderStateManager;
    r.SetRenderState(kRsStencilFunc, kCompareAlways);
    r.SetRenderState(kRsStencilPass, pass);
    r.SetRenderState(kRsColourWriteEnable, 0);
    r.SetRenderState(kRsZWriteEnable, 0);
}

// Drawing again where the stencil holds `level`, the count of active masks.
void ClipToLevel(int32_t level, const SSavedStates& saved)
{
    RenderStateManager& r = g_RenderStateManager;
    r.SetRenderState(kRsStencilRef, uint32_t(level));
    r.SetRenderState(kRsStencilFunc, kCompareEqual);
    r.SetRenderState(kRsStencilPass, kStencilKeep);
    r.SetRenderState(kRsColourWriteEnable, saved.colourWrite);
    r.SetRenderState(kRsZWriteEnable, saved.depthWrite);
}

// A channel product of a solid colour with the draw's and the object's multipliers.
void SolidColours(uint32_t colour, const int32_t inner[4], const int32_t fringe[4], const VectorFrameObject& o,
                  uint32_t* innerColour, uint32_t* fringeColour)
{
    int64_t in[4], out[4];
    for (int k = 0; k < 4; k++) {
        const int64_t c = (colour >> (8 * k)) & 0xFF;
        in[k] = ((((c * inner[k]) >> 8) * o.multiply[k]) >> 8) + o.add[k];
        out[k] = ((((c * fringe[k]) >> 8) * o.multiply[k]) >> 8) + o.fringeAdd[k];
    }
    *innerColour = Pack(in);
    *fringeColour = Pack(out);
}

void TexturedColours(const int32_t inner[4], const int32_t fringe[4], const VectorFrameObject& o,
                     uint32_t* innerColour, uint32_t* fringeColour)
{
    int64_t in[4], out[4];
    for (int k = 0; k < 4; k++) {
        in[k] = ((int64_t(inner[k]) * o.multiply[k]) >> 8) + o.add[k];
        out[k] = ((int64_t(fringe[k]) * o.multiply[k]) >> 8) + o.fringeAdd[k];
    }
    *innerColour = Pack(in);
    *fringeColour = Pack(out);
}

} // namespace

// What a whole frame draw shares.
struct SVectorDraw
{
    Matrix draw;     // shape units to the room, with origin, scale, angle and position
    Matrix gradient; // -16384 .. 16384 shape units to 0 .. 1
    int32_t inner[4];  // red, green, blue of the colour and the alpha byte
    int32_t fringe[4]; // the same with alpha 0
};

// One object's placement.
struct SVectorPlace
{
    const VectorFrameObject* object;
    const SVectorDraw* draw;
    Matrix m;      // the object's matrix, then the draw matrix
    float s;       // fringe width in shape units; 1 without anti-aliasing
    bool antiAlias;
    SPaint solid;  // how solid fills and lines are painted
};

namespace {

// D: shape units from the origin, scaled, turned and moved into the room; G: the gradient
// square of -16384 .. 16384 shape units onto 0 .. 1. Colour multipliers: the colour's channels
// and the alpha byte, and for the fringe the same with alpha 0.
SVectorDraw MakeDraw(float xOrigin, float yOrigin, float x, float y, float xScale, float yScale, float angle,
                     uint32_t colour, float alpha)
{
    SVectorDraw draw;
    int32_t alphaByte = Real_ToInt32Saturated(double(alpha * 255.0f));
    alphaByte = alphaByte >= 256 ? 255 : std::max(alphaByte, 0);
    for (int c = 0; c < 3; c++)
        draw.inner[c] = draw.fringe[c] = int32_t((colour >> (8 * c)) & 0xFF);
    draw.inner[3] = alphaByte;
    draw.fringe[3] = 0;
    Matrix rotation;
    Matrix_RotationZ(&rotation, angle);
    draw.draw = Product(Product(Translation(-xOrigin / kVectorUnit, -yOrigin / kVectorUnit),
                                Scaling(xScale * kVectorUnit, yScale * kVectorUnit)),
                        Product(rotation, Translation(x, y)));
    draw.gradient = Product(Scaling(1.0f / 32768.0f, 1.0f / 32768.0f), Translation(0.5f, 0.5f));
    return draw;
}

// The shape units a screen pixel spans under m and the current matrices and viewport, times
// the anti-aliasing level: how far the fringe moves a vertex outward.
float FringeScale(const Matrix& m)
{
    Matrix wvp;
    GR_D3D_GetMatrix(kMatrixWorldViewProjection, &wvp);
    const Matrix full = Product(m, wvp);
    int vx, vy, vw, vh;
    GR_D3D_GetViewport(&vx, &vy, &vw, &vh);
    const float z = GR_D3D_GetDepth();
    const float* f = full.m;
    SPoint p[3];
    const float in[3][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
    for (int i = 0; i < 3; i++) {
        const float px = in[i][0], py = in[i][1];
        const float w = px * f[3] + py * f[7] + z * f[11] + f[15];
        p[i] = {(px * f[0] + py * f[4] + z * f[8] + f[12]) / w * float(vw),
                (px * f[1] + py * f[5] + z * f[9] + f[13]) / w * float(vh)};
    }
    const float lx = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y);
    const float ly = std::hypot(p[2].x - p[0].x, p[2].y - p[0].y);
    const float h = std::max(lx, ly) * 0.5f;
    return (h > 0.0f ? 1.0f / h : 1.0f) * g_SwfAntiAliasLevel;
}

} // namespace

void CSprite::DrawVector(int32_t frame, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                         float angle, uint32_t colour, float alpha)
{
    if (m_vector == nullptr || m_vector->items.empty() || m_vector->timeline.frames.empty()) return;
    const SSavedStates saved = SSavedStates::Take();
    const auto count = int32_t(m_vector->timeline.frames.size());
    int32_t k = frame % count;
    if (k < 0) k += count;
    const VectorFrame& f = m_vector->timeline.frames[size_t(k)];
    const SVectorDraw draw = MakeDraw(xOrigin, yOrigin, x, y, xScale, yScale, angle, colour, alpha);

    RenderStateManager& r = g_RenderStateManager;
    std::vector<const VectorFrameObject*>& masks = m_vector->activeMasks;
    masks.clear();
    int32_t level = 0;
    bool allowAntiAlias = true;
    for (const VectorFrameObject& o : f.objects) {
        for (size_t i = 0; i < masks.size();) {
            if (masks[i]->clipDepth >= o.depth) {
                i++;
                continue;
            }
            BeginMaskPass(kStencilDecrement);
            DrawVectorObject(*masks[i], draw, false);
            level--;
            ClipToLevel(level, saved);
            masks.erase(masks.begin() + std::ptrdiff_t(i));
            allowAntiAlias = true;
        }
        if (o.clipDepth > 0) {
            masks.push_back(&o);
            r.SetRenderState(kRsStencilEnable, 1);
            BeginMaskPass(kStencilIncrement);
            allowAntiAlias = false;
            level++;
        }
        if (level == 0) {
            r.SetRenderState(kRsStencilEnable, 0);
            allowAntiAlias = true;
        }
        DrawVectorObject(o, draw, allowAntiAlias && g_SwfAntiAlias);
        if (o.clipDepth > 0) {
            ClipToLevel(level, saved);
            allowAntiAlias = true;
        }
    }
    if (level > 0) {
        BeginMaskPass(kStencilDecrement);
        for (const VectorFrameObject* mask : masks)
            DrawVectorObject(*mask, draw, false);
    }
    saved.Restore();
}

void CSprite::DrawVectorObject(const VectorFrameObject& object, const SVectorDraw& draw, bool antiAlias)
{
    SVectorPlace place{&object, &draw, Product(object.matrix, draw.draw), 1.0f, antiAlias, {}};
    if (antiAlias) place.s = FringeScale(place.m);
    place.solid.texture = GR_D3D_GetWhiteTexture();
    if (Shader_GetSelected() != nullptr) {
        const TexturePageEntry* entry = FrameEntry(0);
        if (const KVTexture* t = EntryTexture(entry)) {
            place.solid = {EUV::Constant, t->device, float(entry->sourceX) * t->texelWidth,
                           float(entry->sourceY) * t->texelHeight, {}};
        }
    }
    if (object.kind == 0) return;
    const VectorItem& item = m_vector->items[size_t(object.itemIndex)];
    if (item.type == kVectorItemShape) DrawVectorShape(item, place);
}

namespace {

// The gradient or bitmap fill's texture and coordinate matrix; false when the fill draws
// nothing; *skipGroup when a page entry's texture cannot be had.
bool GradientPaint(const CSprite& sprite, const VectorFill& fill, const Matrix& gradient, SPaint* paint,
                   bool* skipGroup)
{
    paint->uv = EUV::Mapped;
    if (fill.entryIndex < 0) {
        const KVTexture* t = OwnTexture(fill.textureId);
        if (t == nullptr) return false;
        paint->texture = t->device;
        paint->map = Product(fill.matrix, gradient);
    } else {
        const TexturePageEntry* e = sprite.FrameEntry(fill.entryIndex);
        const KVTexture* t = EntryTexture(e);
        if (t == nullptr) {
            *skipGroup = true;
            return false;
        }
        paint->texture = t->device;
        paint->map = Product(Product(fill.matrix, gradient),
                             Product(Scaling(float(e->sourceWidth - 1) * t->texelWidth,
                                             float(e->sourceHeight - 1) * t->texelHeight),
                                     Translation(float(e->sourceX) * t->texelWidth,
                                                 float(e->sourceY) * t->texelHeight)));
    }
    SetAddress(kAddressClamp);
    return true;
}

bool BitmapPaint(const CSprite& sprite, const std::vector<VectorItem>& items, const VectorFill& fill, SPaint* paint,
                 bool* skipGroup)
{
    if (fill.bitmapItem < 0) return false;
    const VectorItem& bitmap = items[size_t(fill.bitmapItem)];
    if (bitmap.type != kVectorItemBitmap) return false;
    paint->uv = EUV::Mapped;
    if (bitmap.entryIndex < 0) {
        const KVTexture* t = OwnTexture(bitmap.textureId);
        if (t == nullptr) return false;
        paint->texture = t->device;
        paint->map = Product(fill.matrix, Scaling(t->texelWidth, t->texelHeight));
    } else {
        const TexturePageEntry* e = sprite.FrameEntry(bitmap.entryIndex);
        const KVTexture* t = EntryTexture(e);
        if (t == nullptr) {
            *skipGroup = true;
            return false;
        }
        const float sx = float(e->sourceWidth) / float(e->untrimmedWidth);
        const float sy = float(e->sourceHeight) / float(e->untrimmedHeight);
        paint->texture = t->device;
        paint->map = Product(fill.matrix, Product(Translation(float(e->sourceX) / sx, float(e->sourceY) / sy),
                                                  Scaling(sx * t->texelWidth, sy * t->texelHeight)));
    }
    SetAddress((fill.kind & ~2) == 0 ? kAddressRepeat : kAddressClamp);
    return true;
}

} // namespace

namespace {

enum class EFillResult
{
    Done,         // drawn, or nothing to draw: the line part follows
    SkipSubshape, // too many vertices
    SkipGroup,    // a page entry's texture cannot be had
};

EFillResult DrawFill(const CSprite& sprite, const std::vector<VectorItem>& items, const VectorStyleGroup& group,
                     const VectorSubshape& sub, const SVectorPlace& place)
{
    const size_t count = sub.fillVertices.size() / 2;
    if (count > kScratchPoints) {
        g_DebugConsole->Output("SWF subshape has too many verts!!\n");
        return EFillResult::SkipSubshape;
    }
    TransformPoints(place.m, sub.fillVertices.data(), count, g_fillPoints);
    const bool fringe = place.antiAlias && !sub.fillFringeOffsets.empty();
    if (fringe) {
        if (sub.fillFringeOffsets.size() / 2 > kScratchPoints) {
            g_DebugConsole->Output("SWF subshape has too many aa verts!!\n");
            return EFillResult::SkipSubshape;
        }
        PushOut(place.m, g_fillPoints, sub.fillFringeOffsets.data(),
                std::min(sub.fillFringeOffsets.size() / 2, count), place.s, g_fillFringe);
    }
    const VectorFill& fill = group.fills[size_t(sub.fillIndex)];
    const VectorFrameObject& o = *place.object;
    const SVectorDraw& draw = *place.draw;
    SPaint paint = place.solid;
    uint32_t inner = 0, outer = 0;
    bool skipGroup = false;
    switch (fill.type) {
    case kVectorFillSolid: SolidColours(fill.colour, draw.inner, draw.fringe, o, &inner, &outer); break;
    case kVectorFillGradient:
        if (!GradientPaint(sprite, fill, draw.gradient, &paint, &skipGroup))
            return skipGroup ? EFillResult::SkipGroup : EFillResult::Done;
        TexturedColours(draw.inner, draw.fringe, o, &inner, &outer);
        break;
    case kVectorFillBitmap:
        if (!BitmapPaint(sprite, items, fill, &paint, &skipGroup))
            return skipGroup ? EFillResult::SkipGroup : EFillResult::Done;
        TexturedColours(draw.inner, draw.fringe, o, &inner, &outer);
        break;
    default: return EFillResult::Done; // an unknown fill style draws nothing
    }
    const SPart part{g_fillPoints, g_fillFringe, sub.fillVertices.data(), sub.fillFringeOffsets.data(), place.s};
    Emit(fringe && sub.fillFringeUsable ? &sub.fillFringeEdges : nullptr, sub.fillTriangles, part, paint, inner,
         outer);
    return EFillResult::Done;
}

} // namespace

void CSprite::DrawVectorShape(const VectorItem& shape, const SVectorPlace& place)
{
    const VectorFrameObject& o = *place.object;
    const SVectorDraw& draw = *place.draw;
    for (const VectorStyleGroup& group : shape.groups) {
        for (const VectorSubshape& sub : group.subshapes) {
            EFillResult fillResult = EFillResult::Done;
            if (sub.fillIndex >= 0 && !sub.fillTriangles.empty())
                fillResult = DrawFill(*this, m_vector->items, group, sub, place);
            if (fillResult == EFillResult::SkipGroup) break;
            if (fillResult == EFillResult::SkipSubshape) continue;
            if (sub.lineIndex < 0 || sub.lineTriangles.empty()) continue;
            const size_t lines = std::min(sub.lineVertices.size() / 2, kScratchPoints);
            TransformPoints(place.m, sub.lineVertices.data(), lines, g_linePoints);
            const bool fringe = place.antiAlias && !sub.lineFringeOffsets.empty();
            if (fringe)
                PushOut(place.m, g_linePoints, sub.lineFringeOffsets.data(),
                        std::min(sub.lineFringeOffsets.size() / 2, lines), place.s, g_lineFringe);
            uint32_t inner, outer;
            SolidColours(group.lineColours[size_t(sub.lineIndex)], draw.inner, draw.fringe, o, &inner, &outer);
            const SPart part{g_linePoints, g_lineFringe, sub.lineVertices.data(), sub.lineFringeOffsets.data(),
                             place.s};
            Emit(fringe && sub.lineFringeUsable ? &sub.lineFringeEdges : nullptr, sub.lineTriangles, part,
                 place.solid, inner, outer);
        }
    }
}

namespace {

// Where the first tile of one axis starts and how many follow; no tiles when the tile size
// or the count would not be finite.
struct STileAxis
{
    float start;
    int64_t count;
};

STileAxis TileAxis(bool tiles, float position, float origin, float size, float areaStart, float areaSize)
{
    if (!tiles) return {position, 1};
    float r = position - areaStart - origin;
    const double count = std::ceil(double(areaSize) / double(size)) + 1.0;
    if (!(size > 0.0f) || !std::isfinite(size) || !std::isfinite(count)) return {0.0f, 0};
    if (r < 0.0f || r >= size) r = std::fmod(std::fmod(r, size) + size, size);
    if (r > 0.0f) r -= size;
    return {r + origin + areaStart, std::max<int64_t>(Real_ToInt64Saturated(count), 0)};
}

} // namespace

void CSprite::DrawVectorTiled(int32_t frame, float x, float y, float xScale, float yScale, bool tileAcross,
                              bool tileDown, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                              uint32_t colour, float alpha)
{
    if (xScale == 0.0f || yScale == 0.0f) return;
    const float w = std::fabs(xScale) * float(m_width), h = std::fabs(yScale) * float(m_height);
    const float ox = float(m_xOrigin) * xScale + (xScale < 0.0f ? w : 0.0f);
    const float oy = float(m_yOrigin) * yScale + (yScale < 0.0f ? h : 0.0f);
    const STileAxis across = TileAxis(tileAcross, x, ox, w, areaLeft, areaWidth);
    const STileAxis down = TileAxis(tileDown, y, oy, h, areaTop, areaHeight);
    for (int64_t row = 0; row < down.count; row++)
        for (int64_t column = 0; column < across.count; column++)
            DrawVector(frame, float(m_xOrigin), float(m_yOrigin), across.start + float(column) * w,
                       down.start + float(row) * h, xScale, yScale, 0.0f, colour, alpha);
}
