// textured_quad.cpp: corners, texture coordinates and corner colours of textured quads,
// written straight into the vertex builder's batch memory.
#include "gfx/textured_quad.h"

#include "draw/camera.h"
#include "draw/draw_state.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "runtime/run_settings.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns requests to draw whole textures, parts of them and page entries into coloured, textured
// vertices. The drawing functions fetch a texture record, return false when there is none, and
// work out corners, texture coordinates and four corner colours. Most then pass these to EmitQuad,
// which writes two triangles into the vertex builder's memory; the tiled functions write their
// vertices themselves. Entry functions also allow for the margin trimmed off the stored image.
// Corners run top-left, top-right, bottom-right, bottom-left, and corner arrays handed to EmitQuad
// must keep that order.
struct SVertex
{
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// Angles are in radians. Ignoring one just below 0.001 moves a corner 1000 pixels away by about
// one pixel; with 0.0001 it is a tenth of that.
constexpr float kAngleThreshold = 0.001f;
constexpr float kGeneralAngleThreshold = 0.0001f;

// Alpha x 255 truncated, clamped to 0..255.
uint32_t AlphaTruncated(float alpha)
{
    // An alpha of 0.5 gives 127.5 and so 127. NaN fails both comparisons below and gives 0.
    const float a = alpha * 255.0f;
    return a >= 255.0f ? 255u : (a > 0.0f ? uint32_t(a) : 0u);
}

// Alpha x 255 clamped to 0..255, then rounded to the nearest (ties to even).
uint32_t AlphaRounded(float alpha)
{
    // An alpha of 0.5 gives 127.5, a tie that goes to the even 128, one more than AlphaTruncated
    // returns.
    const float a = alpha * 255.0f;
    return a >= 255.0f ? 255u : (a > 0.0f ? uint32_t(std::nearbyint(a)) : 0u);
}

// The top byte of the colour is dropped and replaced: 0xFFFFFFFF with alpha byte 0x80 becomes
// 0x80FFFFFF.
uint32_t Pack(uint32_t colour, uint32_t alphaByte)
{
    return alphaByte << 24 | (colour & 0xFFFFFF);
}

// A quad's corners: the local rectangle about (x, y), rotated when the angle asks for it.
struct SCorners
{
    float xs[4], ys[4]; // top-left, top-right, bottom-right, bottom-left
};

[[gnu::always_inline]] inline SCorners Place(float x, float y, float left, float top, float right, float bottom,
                                             float angle, float threshold)
{
    // Offsets from the pivot (x, y), in the corner order that EmitQuad expects.
    const float lx[4] = {left, right, right, left}, ly[4] = {top, top, bottom, bottom};
    SCorners c;
    if (!(std::fabs(angle) >= threshold)) { // NaN too
        // The same sums as the rotated form with sine 0 and cosine 1, without the calls.
        for (int i = 0; i < 4; i++) {
            c.xs[i] = x + 1.0f * lx[i] + 0.0f * ly[i];
            c.ys[i] = y - 0.0f * lx[i] + 1.0f * ly[i];
        }
        return c;
    }
    const float s = std::sin(angle), k = std::cos(angle);
    // With y pointing down, a positive angle turns counter-clockwise on the screen: at a quarter
    // turn s is 1 and k is 0, so the offset (10, 0) lands at (x, y - 10).
    for (int i = 0; i < 4; i++) {
        c.xs[i] = x + k * lx[i] + s * ly[i];
        c.ys[i] = y - s * lx[i] + k * ly[i];
    }
    return c;
}

// The record to draw a whole texture with; null when it is still loading.
KVTexture* TextureForDraw(int id)
{
    // The load is requested first; while it reports false nothing is drawn, and the caller returns
    // false.
    if (!Texture_RequestLoad(id, false, false, false, true)) return nullptr;
    return Texture_GetForDraw(id, false, false, false, true);
}

// A null entry is treated like a missing texture, so callers test only the returned record before
// they use the entry.
KVTexture* EntryForDraw(const TexturePageEntry* entry)
{
    return entry != nullptr ? Texture_GetForDraw(entry->textureId, false, false, false, true) : nullptr;
}

// Writes to the entry itself, so the change lasts beyond this draw. A crop size of 0 would give a
// quad without area; 1 makes it one unit wide or high.
void FixCrop(TexturePageEntry* e)
{
    if (e->cropWidth == 0) e->cropWidth = 1;
    if (e->cropHeight == 0) e->cropHeight = 1;
}

struct SUV
{
    float left, top, right, bottom;
};

// On a page 256 wide, sourceX 64 and sourceWidth 32 give 0.25 and 0.375. The sums are made in int,
// so two large 16-bit values do not overflow.
SUV SourceUV(const TexturePageEntry* e, const KVTexture* r)
{
    return {float(e->sourceX) * r->texelWidth, float(e->sourceY) * r->texelHeight,
            float(e->sourceX + e->sourceWidth) * r->texelWidth,
            float(e->sourceY + e->sourceHeight) * r->texelHeight};
}

// The right and bottom edges reach 1 only when the texel size matches the record's size: a width
// of 100 with a texel width of 1/128 ends at 0.78125.
SUV WholeUV(const KVTexture* r)
{
    return {0.0f, 0.0f, float(r->width) * r->texelWidth, float(r->height) * r->texelHeight};
}

// Two triangles, corners 0 1 2 and 2 3 0, written straight into the batch.
[[gnu::always_inline]] inline void EmitQuad(D3DTexture* texture, const float xs[4], const float ys[4], const SUV& uv,
                                            const uint32_t colours[4])
{
    // 24 is the size of SVertex: two floats, a 32-bit colour and three floats. The layout and this
    // number must change together.
    auto* v = static_cast<SVertex*>(VertexBuilder_AllocVertices(kPrimTriangleList, texture, 24, 6));
    const float z = GR_D3D_GetDepth();
    v[0] = {uv.left, uv.top, colours[0], xs[0], ys[0], z};
    v[1] = {uv.right, uv.top, colours[1], xs[1], ys[1], z};
    v[2] = {uv.right, uv.bottom, colours[2], xs[2], ys[2], z};
    // The triangles share the diagonal from corner 0 to corner 2, so these two corners are written
    // twice.
    v[3] = v[2];
    v[4] = {uv.left, uv.bottom, colours[3], xs[3], ys[3], z};
    v[5] = v[0];
}

[[gnu::always_inline]] inline void EmitCorners(const KVTexture* r, const SCorners& c, const SUV& uv,
                                               const uint32_t colours[4])
{
    EmitQuad(r->device, c.xs, c.ys, uv, colours);
}

void EmitOneColour(const KVTexture* r, const SCorners& c, const SUV& uv, uint32_t packed)
{
    const uint32_t colours[4] = {packed, packed, packed, packed};
    EmitCorners(r, c, uv, colours);
}

// Where a part of the untrimmed image starts inside the trimmed one, and how the drawing
// origin moves for the trimmed-away margin.
struct SPartTrim
{
    float column, row;
    float width, height;
    float x, y;
};

// Works on one axis at a time. With xOffset 10, a part from left 4 and 20 wide loses 6 columns of
// empty margin: the width becomes 14, the column stays 0, and unrotated at scale 2 x moves right
// by 12. With left 15 nothing is cut and the column is 5. A part wholly inside the margin comes
// back with a negative size, and the upper limits are left to the callers.
SPartTrim TrimPart(const TexturePageEntry* e, float left, float top, float width, float height, float x,
                   float y, float xScale, float yScale, float s, float c)
{
    SPartTrim t{0.0f, 0.0f, width, height, x, y};
    if (e->xOffset > left) {
        const float d = e->xOffset - left;
        t.width -= d;
        t.x += d * c * xScale;
        t.y -= d * s * yScale;
    } else {
        t.column = left - e->xOffset;
    }
    if (e->yOffset > top) {
        const float d = e->yOffset - top;
        t.height -= d;
        t.x += d * s * xScale;
        t.y += d * c * yScale;
    } else {
        t.row = top - e->yOffset;
    }
    return t;
}

} // namespace

void Texture_EmitQuad(D3DTexture* texture, const float xs[4], const float ys[4], float uLeft, float vTop,
                      float uRight, float vBottom, const uint32_t colours[4])
{
    EmitQuad(texture, xs, ys, {uLeft, vTop, uRight, vBottom}, colours);
}

bool Texture_DrawSimple(int id, float x, float y)
{
    const KVTexture* r = TextureForDraw(id);
    if (r == nullptr) return false;
    uint32_t colours[4];
    GR_GetQuadColours(0xFFFFFFFF, GR_Draw_GetAlpha(), colours);
    EmitCorners(r, Place(x, y, 0.0f, 0.0f, float(r->width), float(r->height), 0.0f, kAngleThreshold),
                WholeUV(r), colours);
    return true;
}

bool TexturePageEntry_DrawSimple(TexturePageEntry* e, float x, float y)
{
    const KVTexture* r = EntryForDraw(e);
    if (r == nullptr) return false;
    FixCrop(e);
    uint32_t colours[4];
    GR_GetQuadColours(0xFFFFFFFF, GR_Draw_GetAlpha(), colours);
    // The offset puts the trimmed image back where it sat in the untrimmed one: xOffset 3 drawn at
    // x 100 starts at 103.
    const float left = x + e->xOffset, top = y + e->yOffset;
    EmitCorners(r,
                Place(0.0f, 0.0f, left, top, left + e->cropWidth, top + e->cropHeight, 0.0f, kAngleThreshold),
                SourceUV(e, r), colours);
    return true;
}

bool Texture_DrawExt(int id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                     float angle, uint32_t colour, float alpha)
{
    KVTexture* r = TextureForDraw(id);
    if (r == nullptr) return false;
    // A record without a size is given 8 by 8 for good. The texel size of 0.125 matches it, so
    // WholeUV then runs from 0 to 1.
    if (r->width == 0 || r->height == 0) {
        r->width = r->height = r->textureWidth = r->textureHeight = 8;
        r->texelWidth = r->texelHeight = 0.125f;
    }
    // The origin becomes the pivot, so the quad scales and turns about (x, y). An origin of 16 on
    // a texture 32 wide at scale 2 gives a left edge of -32 and a right edge of 32.
    const float left = -xScale * xOrigin, top = -yScale * yOrigin;
    const SCorners c =
        Place(x, y, left, top, left + r->width * xScale, top + r->height * yScale, angle, kAngleThreshold);
    EmitOneColour(r, c, WholeUV(r), Pack(colour, AlphaTruncated(alpha)));
    return true;
}

bool TexturePageEntry_DrawExt(TexturePageEntry* e, float xOrigin, float yOrigin, float x, float y,
                              float xScale, float yScale, float angle, uint32_t colour, float alpha)
{
    const KVTexture* r = EntryForDraw(e);
    if (r == nullptr) return false;
    FixCrop(e);
    // The origin is counted in the untrimmed image, so the trim offset goes in before scaling:
    // xOffset 4, origin 16 and scale 2 give -24. The quad has the crop size while its texture
    // coordinates span the source size, so the image stretches where the two differ.
    const float left = (e->xOffset - xOrigin) * xScale, top = (e->yOffset - yOrigin) * yScale;
    const SCorners c = Place(x, y, left, top, left + e->cropWidth * xScale, top + e->cropHeight * yScale,
                             angle, kAngleThreshold);
    uint32_t colours[4];
    GR_GetQuadColours(colour, alpha, colours);
    EmitCorners(r, c, SourceUV(e, r), colours);
    return true;
}

namespace {

// A pixel rectangle of a whole texture, top-left at (x, y), scaled and rotated about it.
bool DrawTexturePart(int id, float left, float top, float width, float height, float x, float y, float xScale,
                     float yScale, float angle, float threshold, const uint32_t colours[4])
{
    const KVTexture* r = TextureForDraw(id);
    if (r == nullptr) return false;
    // The pivot is the part's own top-left corner, which therefore stays at (x, y) at any angle
    // and scale.
    const SCorners c = Place(x, y, 0.0f, 0.0f, width * xScale, height * yScale, angle, threshold);
    // The part is not clipped to the texture: a rectangle that reaches past the edge gives
    // coordinates outside the texture's own range.
    const SUV uv{left * r->texelWidth, top * r->texelHeight, (left + width) * r->texelWidth,
                 (top + height) * r->texelHeight};
    EmitCorners(r, c, uv, colours);
    return true;
}

} // namespace

bool Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y,
                      float xScale, float yScale, float angle, uint32_t colour, float alpha)
{
    const uint32_t packed = Pack(colour, AlphaTruncated(alpha));
    const uint32_t colours[4] = {packed, packed, packed, packed};
    return DrawTexturePart(id, left, top, width, height, x, y, xScale, yScale, angle, kAngleThreshold,
                           colours);
}

// Differs from Texture_DrawPart in taking one colour per corner and in the finer threshold: an
// angle of 0.0005 is applied here and ignored there.
bool Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                         uint32_t colour3, uint32_t colour4, float alpha)
{
    const uint32_t a = AlphaTruncated(alpha);
    const uint32_t colours[4] = {Pack(colour1, a), Pack(colour2, a), Pack(colour3, a), Pack(colour4, a)};
    return DrawTexturePart(id, left, top, width, height, x, y, xScale, yScale, angle, kGeneralAngleThreshold,
                           colours);
}

bool TexturePageEntry_DrawPart(TexturePageEntry* e, float left, float top, float width, float height, float x,
                               float y, float xScale, float yScale, float angle, uint32_t colour, float alpha)
{
    const KVTexture* r = EntryForDraw(e);
    if (r == nullptr) return false;
    const float s = std::sin(angle), k = std::cos(angle);
    SPartTrim t = TrimPart(e, left, top, width, height, x, y, xScale, yScale, s, k);
    // Cuts the part at the far edge of the trimmed image: column 5 and width 30 in a crop 32 wide
    // leave 27.
    if (t.column + t.width > e->cropWidth) t.width = e->cropWidth - t.column;
    if (t.row + t.height > e->cropHeight) t.height = e->cropHeight - t.row;
    // Nothing of the part is visible, but the texture was there, so this counts as drawn. False is
    // kept for a missing texture.
    if (t.width <= 0.0f || t.height <= 0.0f) return true;
    const SCorners c =
        Place(t.x, t.y, 0.0f, 0.0f, t.width * xScale, t.height * yScale, angle, kAngleThreshold);
    // Converts drawn units to page pixels. An image stored 64 wide and drawn 128 wide gives 0.5,
    // so column 10 lies 5 pixels into the source rectangle.
    const float fx = e->cropWidth != 0 ? float(e->sourceWidth) / e->cropWidth : 1.0f;
    const float fy = e->cropHeight != 0 ? float(e->sourceHeight) / e->cropHeight : 1.0f;
    const float uLeft = (e->sourceX + t.column * fx) * r->texelWidth;
    const float vTop = (e->sourceY + t.row * fy) * r->texelHeight;
    const SUV uv{uLeft, vTop, uLeft + t.width * fx * r->texelWidth, vTop + t.height * fy * r->texelHeight};
    uint32_t colours[4];
    GR_GetQuadColours(colour, alpha, colours);
    EmitCorners(r, c, uv, colours);
    return true;
}

bool TexturePageEntry_DrawGeneral(TexturePageEntry* e, float left, float top, float width, float height,
                                  float x, float y, float xScale, float yScale, float angle, uint32_t colour1,
                                  uint32_t colour2, uint32_t colour3, uint32_t colour4, float alpha)
{
    const KVTexture* r = EntryForDraw(e);
    if (r == nullptr) return false;
    const uint32_t a = AlphaRounded(alpha);
    uint32_t colours[4] = {Pack(colour1, a), Pack(colour2, a), Pack(colour3, a), Pack(colour4, a)};
    // Marks each vertex with its corner number in bits 0 and 16 of the colour. Bit 0 is set for
    // corners 1 and 3, bit 16 for corners 2 and 3, so opaque white becomes 0xFFFEFFFE at corner 0
    // and stays 0xFFFFFFFF at corner 3. The alpha byte is not touched.
    if (g_CornerIdEnabled)
        for (uint32_t corner = 0; corner < 4; corner++)
            colours[corner] = (colours[corner] & ~0x10001u) | ((corner == 1 || corner == 3) ? 0x1u : 0u) |
                              (corner >= 2 ? 0x10000u : 0u);
    const float s = std::sin(angle), k = std::cos(angle);
    SPartTrim t = TrimPart(e, left, top, width, height, x, y, xScale, yScale, s, k);
    t.width = std::min(t.width, float(e->cropWidth));
    t.height = std::min(t.height, float(e->cropHeight));
    const SCorners c =
        Place(t.x, t.y, 0.0f, 0.0f, t.width * xScale, t.height * yScale, angle, kGeneralAngleThreshold);
    const float uLeft = (e->sourceX + t.column) * r->texelWidth, vTop = (e->sourceY + t.row) * r->texelHeight;
    Texture_EmitQuad(r->device, c.xs, c.ys, uLeft, vTop, (e->sourceX + t.column + t.width) * r->texelWidth,
                     (e->sourceY + t.row + t.height) * r->texelHeight, colours);
    return true;
}

bool TexturePageEntry_DrawPos(TexturePageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3,
                              float x4, float y4, uint32_t colour, float alpha)
{
    const KVTexture* r = EntryForDraw(e);
    if (r == nullptr) return false;
    // The caller's points are used as they are and must go round the quad from top-left. Unless
    // they form a parallelogram, the image bends along the diagonal from the first point to the
    // third, because each triangle is mapped on its own.
    const SCorners c{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    uint32_t colours[4];
    GR_GetQuadColours(colour, alpha, colours);
    EmitCorners(r, c, SourceUV(e, r), colours);
    return true;
}

bool Texture_DrawTiled(int id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                       bool tileAcross, bool tileDown, float areaLeft, float areaTop, float areaWidth,
                       float areaHeight, uint32_t colour, float alpha)
{
    const KVTexture* r = TextureForDraw(id);
    if (r == nullptr) return false;
    // The step is a whole number of pixels: width 33 at scale 1.5 gives 49, while each quad is
    // still drawn 49.5 wide.
    const int tileWidth = int(float(r->width) * xScale), tileHeight = int(float(r->height) * yScale);
    // A step of 0 would divide by zero in firstTile and keep the loops from advancing, so tiny and
    // negative scales draw nothing.
    if (tileWidth <= 0 || tileHeight <= 0) return false;
    const uint32_t packed = Pack(colour, AlphaRounded(alpha));
    // The first tile at or left of (above) the area's edge that lines up with (x, y).
    auto firstTile = [](float position, int tile, float areaStart) {
        int start = int(std::nearbyint(position));
        // The remainder keeps the sign of the position. Position 130 with tile 50 leaves 30, which
        // becomes -20; for an area that starts at 100 the loop then moves on to 80, the tile that
        // covers the edge.
        start %= tile;
        if (start > 0) start -= tile;
        while (start + tile < areaStart)
            start += tile;
        return start;
    };
    const SUV uv = WholeUV(r);
    const float z = GR_D3D_GetDepth();
    // Without tiling across, the single column stands at x itself, and it is dropped when that
    // lies at or past the area's right edge.
    const int columnStart = tileAcross ? firstTile(x, tileWidth, areaLeft) : int(std::nearbyint(x));
    for (int column = columnStart; column < areaLeft + areaWidth; column += tileWidth) {
        const int rowStart = tileDown ? firstTile(y, tileHeight, areaTop) : int(std::nearbyint(y));
        for (int row = rowStart; row < areaTop + areaHeight; row += tileHeight) {
            const float left = column - xScale * xOrigin, right = left + r->width * xScale;
            const float top = row - yScale * yOrigin, bottom = top + r->height * yScale;
            // Each tile gets its own fan of four vertices, which must go round the quad in order.
            auto* v = static_cast<SVertex*>(VertexBuilder_AllocVertices(kPrimTriangleFan, r->device, 24, 4));
            v[0] = {uv.left, uv.top, packed, left, top, z};
            v[1] = {uv.right, uv.top, packed, right, top, z};
            v[2] = {uv.right, uv.bottom, packed, right, bottom, z};
            v[3] = {uv.left, uv.bottom, packed, left, bottom, z};
            if (!tileDown) break;
        }
        if (!tileAcross) break;
    }
    return true;
}

// The four unnamed area values are ignored; the tiles cover the visible bounds instead.
bool TexturePageEntry_DrawTiled(TexturePageEntry* e, float xOrigin, float yOrigin, float x, float y,
                                float xScale, float yScale, bool tileAcross, bool tileDown, float, float,
                                float, float, uint32_t colour, float alpha)
{
    // The tile size is a divisor further down, so scales close to zero are turned away first.
    if (e == nullptr || std::fabs(xScale) < 0.0001f || std::fabs(yScale) < 0.0001f) return false;
    const KVTexture* r = EntryForDraw(e);
    if (r == nullptr) return false;
    const CCamera* camera = g_HeaderMajor2OrLater ? g_CameraManager.GetActiveCamera() : nullptr;
    // The grid is laid along the axes of the visible bounds, so under a camera that is not
    // axis-aligned one image is drawn instead, as it is when neither direction tiles.
    if ((camera != nullptr && !camera->IsAxisAligned()) || (!tileAcross && !tileDown)) {
        TexturePageEntry_DrawExt(e, xOrigin, yOrigin, x, y, xScale, yScale, 0.0f, colour, alpha);
        return true;
    }
    // The bounds must be brought up to date before they are read on the next line.
    GR_D3D_UpdateVisibleBounds();
    const SViewBounds view = GR_D3D_GetVisibleBounds();
    const float tw = e->untrimmedWidth * std::fabs(xScale), th = e->untrimmedHeight * std::fabs(yScale);
    if (!(tw > 0.0f) || !(th > 0.0f)) return false; // an untrimmed size of 0 tiles nothing
    // Adds spare tiles, because the grid may start almost two tiles before the view. A view 640
    // wide with tiles of 100 gives a span of 939 and so 9 columns, 900 in all, enough to cover 640
    // after losing up to 200. Without tiling the span is one tile and the count 1.
    const float spanX = tileAcross ? ((view.right - view.left + (tw - 1.0f)) / tw + 2.0f) * tw : tw;
    const float spanY = tileDown ? ((view.bottom - view.top + (th - 1.0f)) / th + 2.0f) * th : th;
    // Keeps the grid in line with x but starts it before the view: with view.left 50, x 380 and
    // tiles of 100 the remainder is 30, and the grid starts at -20.
    const float x0 = tileAcross ? std::fmod(x - view.left, tw) + view.left - tw : x;
    const float y0 = tileDown ? std::fmod(y - view.top, th) + view.top - th : y;
    const int64_t columns = int64_t(spanX / tw), rows = int64_t(spanY / th);
    uint32_t q[4];
    GR_GetQuadColours(colour, alpha, q);
    const SUV uv = SourceUV(e, r);
    const float z = GR_D3D_GetDepth();
    // Counts the vertices still to write, six for each tile: 9 columns and 7 rows make 378.
    int64_t left = rows * columns * 6, tile = 0;
    while (left > 0) {
        int64_t chunk = std::min<int64_t>(left, VertexBuilder_GetMaxVertices());
        // Rounds down to whole tiles so that none is split between two allocations: a limit of
        // 1000 becomes 996, or 166 tiles.
        if (chunk > 6) chunk -= chunk % 6;
        auto* v =
            static_cast<SVertex*>(VertexBuilder_AllocVertices(kPrimTriangleList, r->device, 24, int(chunk)));
        for (int64_t i = 0; i < chunk / 6; i++, tile++) {
            // The tile number runs on across the chunks and fills row by row: with 9 columns, tile
            // 20 is row 2, column 2.
            const int64_t row = tile / columns, column = tile % columns;
            // Tiles are spaced by the untrimmed size and the image sits at its trim offset within
            // each, so the trimmed margin stays as a gap.
            const float l = x0 + e->xOffset * std::fabs(xScale) + column * tw, rt = l + e->cropWidth * xScale;
            const float t = y0 + e->yOffset * std::fabs(yScale) + row * th, b = t + e->cropHeight * yScale;
            SVertex* o = v + i * 6;
            // This walk starts at the bottom-left, so q[0] colours that corner, whereas EmitQuad
            // gives index 0 to the top-left.
            o[0] = {uv.left, uv.bottom, q[0], l, b, z};
            o[1] = {uv.left, uv.top, q[1], l, t, z};
            o[2] = {uv.right, uv.top, q[2], rt, t, z};
            o[3] = o[2];
            o[4] = {uv.right, uv.bottom, q[3], rt, b, z};
            o[5] = o[0];
        }
        left -= chunk;
    }
    return true;
}
