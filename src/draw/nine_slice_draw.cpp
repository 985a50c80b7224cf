// nine_slice_draw.cpp: drawing a frame as nine slices. Four border lines cut the untrimmed
// frame into corners, edges and a centre; the corners keep their pixel size and the edges and
// centre fill the rest of the target, stretched, repeated, mirrored or drawn once. Positions
// are worked out in target space (the target's signs applied, so a negative size mirrors),
// then placed at the draw position, turned about the origin when there is an angle.
// Only the trimmed image of a page entry holds pixels: every slice is cut to it.
#include "draw/nine_slice.h"

#include "draw/sprite.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "platform/console.h"
#include "platform/matrix.h"

#include <algorithm>
#include <cmath>

namespace {

enum ETileMode : int32_t
{
    kStretch = 0,
    kRepeat = 1,
    kMirror = 2,
    kHidden = 4,
};

// Where a frame's pixels are: its page (or whole texture) and the trimmed image in it.
struct SFrameSource
{
    D3DTexture* texture;
    float texelWidth, texelHeight;
    float pageX, pageY;             // the page entry's source position
    float xOffset, yOffset;         // the trimmed image inside the untrimmed frame
    float cropWidth, cropHeight;    // its size
    float xRatio, yRatio;           // crop size over source size on the page
    int32_t spriteWidth, spriteHeight;

    // Texture coordinates of a point of the untrimmed frame.
    float U(float s) const { return (pageX * xRatio + s - xOffset) * texelWidth / xRatio; }
    float V(float t) const { return (pageY * yRatio + t - yOffset) * texelHeight / yRatio; }
};

float Ratio(int16_t crop, int16_t source)
{
    return crop > 0 && source > 0 ? float(crop) / float(source) : 1.0f;
}

// The texture of frame k, requested for drawing; false when there is none to draw with.
bool FrameSource(const CSprite* sprite, int32_t k, SFrameSource* out)
{
    out->spriteWidth = sprite->m_width;
    out->spriteHeight = sprite->m_height;
    if (sprite->HasPageEntries()) {
        const TexturePageEntry* e = sprite->FrameEntry(k);
        const KVTexture* r = e != nullptr ? Texture_GetForDraw(e->textureId, false, false, false, true) : nullptr;
        if (r == nullptr || r->device == nullptr) return false;
        *out = {r->device,
                r->texelWidth,
                r->texelHeight,
                float(e->sourceX),
                float(e->sourceY),
                float(e->xOffset),
                float(e->yOffset),
                float(std::max<int16_t>(e->cropWidth, 1)),
                float(std::max<int16_t>(e->cropHeight, 1)),
                Ratio(e->cropWidth, e->sourceWidth),
                Ratio(e->cropHeight, e->sourceHeight),
                sprite->m_width,
                sprite->m_height};
        return true;
    }
    const KVTexture* r = Texture_GetForDraw(sprite->FrameTexture(k), false, false, false, true);
    if (r == nullptr || r->device == nullptr) return false;
    *out = {r->device, r->texelWidth, r->texelHeight, 0, 0, 0, 0, float(sprite->m_width), float(sprite->m_height),
            1, 1, sprite->m_width, sprite->m_height};
    return true;
}

// One axis of the grid: source edges s0..s3 (frame pixels), target edges d0..d3 and the
// centre's scale. Borders that do not fit the target keep what fits of them; a centre of no
// source size gets the scale 0.
struct SAxis
{
    float s[4], d[4];
    float factor;
};

SAxis CutAxis(int32_t border0, int32_t border1, int32_t size, float span)
{
    const float b0 = float(border0), b1 = float(border1);
    const float centre = float(size) - b0 - b1;
    float first = b0, second = b1, factor = 0.0f;
    if (b0 > span) {
        first = span;
        second = 0.0f;
    } else if (b0 + b1 > span) {
        second = span - b0;
    } else if (centre > 0.0f) {
        factor = (span - b0 - b1) / centre;
    }
    SAxis a;
    a.s[0] = 0.0f;
    a.s[1] = first;
    a.s[2] = first + centre;
    a.s[3] = a.s[2] + second;
    a.d[0] = 0.0f;
    a.d[1] = first;
    a.d[2] = first + centre * factor;
    a.d[3] = a.d[2] + second;
    a.factor = factor;
    return a;
}

uint32_t ColourWord(uint32_t colour, float alpha)
{
    const float a = alpha * 255.0f;
    const uint32_t byte = a >= 255.0f ? 255u : (a > 0.0f ? uint32_t(a) : 0u);
    return byte << 24 | (colour & 0xFFFFFF);
}

// Corner order of one quad's six vertices, by index 0 top-left, 1 top-right, 2 bottom-left,
// 3 bottom-right: a mirror in one axis turns the winding, so the triangles change.
constexpr int kQuadOrder[2][6] = {{0, 1, 2, 2, 1, 3}, {2, 1, 0, 3, 1, 2}};

int QuadOrderIndex(float sx, float sy)
{
    return (sx < 0.0f) != (sy < 0.0f) ? 1 : 0;
}

// Where the points go: a plain offset for angle 0, else about the origin, turned, then moved.
struct SPlacement
{
    Matrix m;
    bool turned;
    float dx, dy;

    void Apply(float px, float py, float* x, float* y) const
    {
        if (!turned) {
            *x = px + dx;
            *y = py + dy;
            return;
        }
        *x = px * m.m[0] + py * m.m[4] + m.m[12];
        *y = px * m.m[1] + py * m.m[5] + m.m[13];
    }
};

Matrix Translation(float x, float y)
{
    Matrix t;
    Matrix_Translation(&t, x, y, 0.0f);
    return t;
}

SPlacement Placement(float x, float y, float angle, float ox, float oy)
{
    SPlacement p{};
    p.turned = angle != 0.0f;
    if (!p.turned) {
        p.dx = x - ox;
        p.dy = y - oy;
        return p;
    }
    Matrix rotation;
    Matrix_RotationZ(&rotation, angle);
    Matrix_MultiplySafe(&p.m, Translation(-ox, -oy), rotation);
    Matrix_MultiplySafe(&p.m, p.m, Translation(x, y));
    return p;
}

int32_t WrapFrame(int32_t frame, int32_t count)
{
    return int32_t(((int64_t(frame) % count) + count) % count);
}

// Cuts a slice to the trimmed image along one axis: the source span [s0, s1] of untrimmed
// frame pixels and the target span [d0, d1] it fills shrink in proportion. False when
// nothing is left of it.
bool CutToTrim(float* s0, float* s1, float* d0, float* d1, float offset, float crop)
{
    if (offset > *s0) {
        *d0 += (offset - *s0) / (*s1 - *s0) * (*d1 - *d0);
        *s0 = offset;
        if (*d0 >= *d1) return false;
    }
    if (*s0 - offset > crop) return false;
    if (*s1 - offset > crop) {
        *d1 -= (*s1 - offset - crop) / (*s1 - *s0) * (*d1 - *d0);
        *s1 = offset + crop;
    }
    return true;
}

// One rectangle of the cache: corners in target space and their texture coordinates.
struct SCacheQuad
{
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
};

class CGeometryBuilder
{
  public:
    CGeometryBuilder(std::vector<CNineSliceData::SCachedVertex>* out, float sx, float sy)
        : m_out(out), m_sx(sx), m_sy(sy), m_order(kQuadOrder[QuadOrderIndex(sx, sy)])
    {
    }

    void Quad(const SCacheQuad& q)
    {
        const float xs[2] = {q.x0 * m_sx, q.x1 * m_sx}, ys[2] = {q.y0 * m_sy, q.y1 * m_sy};
        const float us[2] = {q.u0, q.u1}, vs[2] = {q.v0, q.v1};
        for (int i = 0; i < 6; ++i) {
            const int corner = m_order[i];
            m_out->push_back({xs[corner & 1], ys[corner >> 1], us[corner & 1], vs[corner >> 1]});
        }
    }
    // One more tile; false once the cache holds as many as it may.
    bool TakeTile() { return ++m_tiles <= kNineSliceMaxTiles; }
    bool Overflowed() const { return m_tiles > kNineSliceMaxTiles; }

  private:
    std::vector<CNineSliceData::SCachedVertex>* m_out;
    float m_sx, m_sy;
    const int* m_order;
    int64_t m_tiles = 0;
};

// A stretched region: cut to the trimmed image, the target edges moving in proportion.
void StretchRegion(CGeometryBuilder& b, const SFrameSource& f, float s0, float s1, float t0, float t1, float d0,
                   float d1, float e0, float e1)
{
    if (!CutToTrim(&s0, &s1, &d0, &d1, f.xOffset, f.cropWidth)) return;
    if (!CutToTrim(&t0, &t1, &e0, &e1, f.yOffset, f.cropHeight)) return;
    b.Quad({d0, e0, d1, e1, f.U(s0), f.V(t0), f.U(s1), f.V(t1)});
}

// How many tiles fill a span: as many as reach across for repeat and mirror, else one.
int64_t TileCount(int32_t mode, float span, float tile)
{
    if (mode != kRepeat && mode != kMirror) return 1;
    const double n = std::ceil(double(span) / double(tile));
    return n >= 1.0 ? int64_t(std::min(n, double(kNineSliceMaxTiles) + 1.0)) : 0;
}

// A tiled region: unscaled tiles of the region's source size from its top-left corner, the
// odd ones flipped in mirror mode, the last ones cut at the region's far edges.
void TileRegion(CGeometryBuilder& b, const SFrameSource& f, int32_t mode, float s0, float s1, float t0, float t1,
                float d0, float d1, float e0, float e1)
{
    const float tw = s1 - s0, th = t1 - t0;
    float a = 0.0f, right = tw, c = 0.0f, bottom = th;
    if (!CutToTrim(&s0, &s1, &a, &right, f.xOffset, f.cropWidth)) return;
    if (!CutToTrim(&t0, &t1, &c, &bottom, f.yOffset, f.cropHeight)) return;
    const int64_t columns = TileCount(mode, d1 - d0, tw), rows = TileCount(mode, e1 - e0, th);
    for (int64_t l = 0; l < rows; ++l) {
        const bool flipV = mode == kMirror && (l & 1) != 0;
        const float top = e0 + float(l) * th;
        for (int64_t k = 0; k < columns; ++k) {
            if (!b.TakeTile()) return;
            const bool flipH = mode == kMirror && (k & 1) != 0;
            const float left = d0 + float(k) * tw;
            SCacheQuad q{flipH ? left + tw - right : left + a, flipV ? top + th - bottom : top + c,
                         flipH ? left + tw - a : left + right,  flipV ? top + th - c : top + bottom,
                         f.U(flipH ? s1 : s0),                  f.V(flipV ? t1 : t0),
                         f.U(flipH ? s0 : s1),                  f.V(flipV ? t0 : t1)};
            if (q.x0 >= d1 || q.y0 >= e1) continue;
            if (q.x1 > d1) {
                q.u1 = q.u0 + (q.u1 - q.u0) * (d1 - q.x0) / (q.x1 - q.x0);
                q.x1 = d1;
            }
            if (q.y1 > e1) {
                q.v1 = q.v0 + (q.v1 - q.v0) * (e1 - q.y0) / (q.y1 - q.y0);
                q.y1 = e1;
            }
            b.Quad(q);
        }
    }
}

// The nine quads of an all-stretch draw, written straight into the batch.
void DrawDirect(const CNineSliceData& n, const SFrameSource& f, float x, float y, float w, float h, float angle,
                uint32_t colour, float alpha, int32_t xOrigin, int32_t yOrigin, bool originIgnored)
{
    const float sx = w < 0.0f ? -1.0f : 1.0f, sy = h < 0.0f ? -1.0f : 1.0f;
    SAxis ax = CutAxis(n.m_left, n.m_right, f.spriteWidth, std::fabs(w));
    SAxis ay = CutAxis(n.m_top, n.m_bottom, f.spriteHeight, std::fabs(h));
    // Only the trimmed image has pixels: the source edges are clamped to it.
    const auto clamp = [](SAxis& a, float offset, float crop, int32_t size) {
        for (float& s : a.s) {
            s = std::max(s, offset);
            if (float(size) > offset + crop) s = std::min(s, offset + crop);
        }
        a.d[0] = a.s[0];
        a.d[1] = a.s[1];
        a.d[2] = a.s[1] + (a.s[2] - a.s[1]) * a.factor;
        a.d[3] = a.d[2] + (a.s[3] - a.s[2]);
    };
    clamp(ax, f.xOffset, f.cropWidth, f.spriteWidth);
    clamp(ay, f.yOffset, f.cropHeight, f.spriteHeight);
    const float ox = originIgnored ? 0.0f : w * float(xOrigin) / float(f.spriteWidth);
    const float oy = originIgnored ? 0.0f : h * float(yOrigin) / float(f.spriteHeight);
    const SPlacement place = Placement(x, y, angle, ox, oy);
    float gx[4][4], gy[4][4], u[4], v[4];
    for (int i = 0; i < 4; ++i) {
        u[i] = f.U(ax.s[i]);
        v[i] = f.V(ay.s[i]);
        for (int j = 0; j < 4; ++j)
            place.Apply(ax.d[j] * sx, ay.d[i] * sy, &gx[i][j], &gy[i][j]);
    }
    auto* out = static_cast<SVertexTextured*>(VertexBuilder_AllocVertices(kPrimTriangleList, f.texture, 24, 54));
    if (out == nullptr) return;
    const uint32_t word = ColourWord(colour, alpha);
    const float z = GR_D3D_GetDepth();
    const int* order = kQuadOrder[QuadOrderIndex(sx, sy)];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int c = 0; c < 6; ++c) {
                const int row = i + (order[c] >> 1), column = j + (order[c] & 1);
                *out++ = {u[column], v[row], word, gx[row][column], gy[row][column], z};
            }
        }
    }
}

bool AnyTiled(const CNineSliceData& n)
{
    for (int32_t mode : n.m_tileMode)
        if (mode != kStretch) return true;
    return false;
}

} // namespace

void CNineSliceData::Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha,
                          int32_t frame, CSprite* sprite, bool originIgnored)
{
    if (sprite == nullptr || sprite->m_type != kSpriteBitmap || sprite->m_numFrames <= 0) return;
    const int32_t k = WrapFrame(frame, sprite->m_numFrames);
    if (AnyTiled(*this)) {
        if (m_dirty || !(m_cacheWidth == width) || !(m_cacheHeight == height) || m_cacheFrame != k ||
            m_cacheSprite != sprite->m_index)
            BuildGeometry(width, height, k, sprite);
        DrawCachedGeometry(x, y, angle, colour, alpha, sprite, originIgnored);
        return;
    }
    SFrameSource f;
    if (FrameSource(sprite, k, &f))
        DrawDirect(*this, f, x, y, width, height, angle, colour, alpha, sprite->m_xOrigin, sprite->m_yOrigin,
                   originIgnored);
}

void CNineSliceData::BuildGeometry(float width, float height, int32_t frame, CSprite* sprite)
{
    ++m_cacheBuilds;
    m_cacheWidth = width;
    m_cacheHeight = height;
    m_cacheFrame = frame;
    m_cacheSprite = sprite->m_index;
    m_dirty = false;
    m_cache.clear();
    m_cacheOriginX = width * float(sprite->m_xOrigin) / float(sprite->m_width);
    m_cacheOriginY = height * float(sprite->m_yOrigin) / float(sprite->m_height);
    SFrameSource f;
    if (!FrameSource(sprite, frame, &f)) return;
    const float sx = width < 0.0f ? -1.0f : 1.0f, sy = height < 0.0f ? -1.0f : 1.0f;
    const SAxis ax = CutAxis(m_left, m_right, sprite->m_width, std::fabs(width));
    const SAxis ay = CutAxis(m_top, m_bottom, sprite->m_height, std::fabs(height));
    const int32_t modes[3][3] = {{kStretch, m_tileMode[1], kStretch},
                                 {m_tileMode[0], m_tileMode[4], m_tileMode[2]},
                                 {kStretch, m_tileMode[3], kStretch}};
    CGeometryBuilder builder(&m_cache, sx, sy);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int32_t mode = modes[i][j];
            const float s0 = ax.s[j], s1 = ax.s[j + 1], t0 = ay.s[i], t1 = ay.s[i + 1];
            if (mode == kHidden || s0 >= s1 || t0 >= t1 || f.xOffset > s1 || f.yOffset > t1) continue;
            if (mode == kStretch)
                StretchRegion(builder, f, s0, s1, t0, t1, ax.d[j], ax.d[j + 1], ay.d[i], ay.d[i + 1]);
            else
                TileRegion(builder, f, mode, s0, s1, t0, t1, ax.d[j], ax.d[j + 1], ay.d[i], ay.d[i + 1]);
        }
    }
    if (builder.Overflowed())
        g_DebugConsole->Output("Nine-slice sprite %s at %g x %g needs more than %d tiles: the rest are not drawn\n",
                               sprite->m_name != nullptr ? sprite->m_name : "", double(width), double(height),
                               kNineSliceMaxTiles);
}

void CNineSliceData::DrawCachedGeometry(float x, float y, float angle, uint32_t colour, float alpha, CSprite* sprite,
                                        bool originIgnored)
{
    SFrameSource f;
    if (m_cache.empty() || !FrameSource(sprite, m_cacheFrame, &f)) return;
    const SPlacement place = originIgnored ? Placement(x, y, angle, 0.0f, 0.0f)
                                           : Placement(x, y, angle, m_cacheOriginX, m_cacheOriginY);
    const uint32_t word = ColourWord(colour, alpha);
    const float z = GR_D3D_GetDepth();
    const int chunk = VertexBuilder_GetMaxVertices() / 3 * 3;
    const int total = int(m_cache.size());
    for (int start = 0; start < total; start += chunk) {
        const int count = std::min(chunk, total - start);
        auto* out =
            static_cast<SVertexTextured*>(VertexBuilder_AllocVertices(kPrimTriangleList, f.texture, 24, count));
        if (out == nullptr) return;
        const SCachedVertex* in = m_cache.data() + start;
        for (int i = 0; i < count; ++i, ++in, ++out) {
            out->u = in->u;
            out->v = in->v;
            out->colour = word;
            place.Apply(in->x, in->y, &out->x, &out->y);
            out->z = z;
        }
    }
}
