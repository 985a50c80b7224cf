// tileset.cpp: tilemaps and tiles drawn with a tileset's texture, and the tileset built-ins;
// see tileset.h. An untrimmed tileset image lies on a fixed grid of its page, so a tilemap
// is written as quads straight into the vertex builder, culled by rows and columns; a
// trimmed image goes tile by tile through the page-entry drawer, which knows the trim.
#include "draw/tileset.h"

#include "draw/background.h"
#include "draw/draw_state.h"
#include "gfx/texture.h"
#include "gfx/texture_builtins.h"
#include "gfx/texture_page_entry.h"
#include "gfx/vertex_builder.h"
#include "room/layer.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cmath>

namespace {

// Draws whole tilemaps and single tiles, and gives scripts a tileset's texture and UVs. Both
// drawing functions first have Tileset_GetTextureAndUVs check the tileset and work out its cell
// grid, then mask the tile word and let ImageCell turn it into an image cell, where 0 means draw
// nothing. Untrimmed images end up in WriteQuad and trimmed ones in DrawTrimmedTile, and the two
// must keep the same mirror, flip and rotate rules. The current depth is shared state, so it is
// saved before drawing and restored afterwards.
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kTexturedLayout = 24;

// Where the cells and tiles are drawn: position, depth and the tile metrics.
struct STileSpace
{
    // May be null right after construction; the helpers read it unchecked, so the drawing
    // functions test it first.
    const CBackground* tileset;
    STilesetUVs uv;
    // For a tilemap, the position of the top-left corner of cell (0, 0).
    float x, y;
};

// The image cell of a masked tile word at that frame; 0 (nothing) for the empty tile and
// for entries outside the tile-id table.
uint32_t ImageCell(const CBackground* t, uint32_t word, int32_t frame)
{
    const uint32_t index = word & kTileIndexMask;
    if (index == 0 || int64_t(index) >= t->m_tileCount) return 0;
    // Each tile owns a run of m_framesPerTile entries: with 4 frames, tile 3 at frame 2 reads
    // entry 14. The product is made in 64 bits so it cannot overflow.
    const int64_t entry = int64_t(index) * t->m_framesPerTile + frame;
    // This checks the table as a whole, not the one tile's run, so a frame past the run would read
    // another tile's entry.
    if (entry < 0 || entry >= int64_t(t->m_tileCount) * t->m_framesPerTile) return 0;
    return t->TileId(entry);
}

// A float bound turned into a cell number without overflowing the conversion.
int32_t CellBound(float v)
{
    // The negated test also catches NaN, which fails every comparison and would be undefined to
    // convert.
    if (!(v > -1.0e9f)) return -1000000000;
    return v < 1.0e9f ? int32_t(v) : 1000000000;
}

// Two triangles (top-left, top-right, bottom-left) and (bottom-left, top-right,
// bottom-right) for a tile at (x, y).
void WriteQuad(SVertexTextured* v, const STilesetUVs& uv, const CBackground* t, uint32_t word, uint32_t cell,
               float x, float y, float z, uint32_t colour)
{
    const auto columns = uint32_t(t->m_columns);
    // Cells are numbered row by row: with 8 columns, cell 19 is column 3, row 2. su and sv step
    // from cell to cell, borders included, while du and dv cover the tile alone.
    float uLeft = float(cell % columns) * uv.su + uv.u0, uRight = uLeft + uv.du;
    float vTop = float(cell / columns) * uv.sv + uv.v0, vBottom = vTop + uv.dv;
    // Mirror and flip swap the image edges before the rotation is applied, so they act on the
    // unrotated picture.
    if ((word & kTileMirror) != 0) std::swap(uLeft, uRight);
    if ((word & kTileFlip) != 0) std::swap(vTop, vBottom);
    float u[4], w[4]; // top-left, top-right, bottom-left, bottom-right
    if ((word & kTileRotate) == 0) {
        u[0] = uLeft, w[0] = vTop, u[1] = uRight, w[1] = vTop;
        u[2] = uLeft, w[2] = vBottom, u[3] = uRight, w[3] = vBottom;
    } else {
        // A quarter turn clockwise: the image's left edge, read from bottom to top, becomes the
        // top edge of the tile.
        u[0] = uLeft, w[0] = vBottom, u[1] = uLeft, w[1] = vTop;
        u[2] = uRight, w[2] = vBottom, u[3] = uRight, w[3] = vTop;
    }
    // The quad keeps the tile's width and height even when the picture is rotated.
    const float right = x + float(t->m_tileWidth), bottom = y + float(t->m_tileHeight);
    const float xs[4] = {x, right, x, right}, ys[4] = {y, y, bottom, bottom};
    static const int kOrder[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; i++) {
        const int c = kOrder[i];
        v[i] = {u[c], w[c], colour, xs[c], ys[c], z};
    }
}

// One tile of a trimmed tileset image through the page-entry drawer; the picture matches
// the batched quad's.
void DrawTrimmedTile(const STileSpace& s, uint32_t word, uint32_t cell, float x, float y, uint32_t colour,
                     float alpha)
{
    const CBackground* t = s.tileset;
    const float pw = s.uv.pw, ph = s.uv.ph;
    const float tw = float(t->m_tileWidth), th = float(t->m_tileHeight);
    // The cell's place in page pixels, stepping over a border on both sides of each tile. With 16
    // pixel tiles, a border of 2 and a page scale of 1, column 3 starts at 20 * 3 + 2 = 62; at a
    // page scale of 0.5 it starts at 31.
    const float left = (2.0f * float(t->m_borderX) * pw + tw * pw) * float(cell % uint32_t(t->m_columns)) +
                       float(t->m_borderX) * pw;
    const float top = (2.0f * float(t->m_borderY) * ph + th * ph) * float(cell / uint32_t(t->m_columns)) +
                      float(t->m_borderY) * ph;
    const bool m = (word & kTileMirror) != 0, p = (word & kTileFlip) != 0, r = (word & kTileRotate) != 0;
    // A negative scale or the -90 degree turn makes the picture extend to the other side of its
    // origin, so the origin moves by a tile size to keep it inside the cell. Rotation alone needs
    // th in x; with mirror, tw in y is added.
    const float ox = r ? (p ? 0.0f : th) : (m ? tw : 0.0f);
    const float oy = r ? (m ? tw : 0.0f) : (p ? th : 0.0f);
    // Dividing by the page scale undoes it: a 16 pixel tile stored at 0.5 is read as 8 page pixels
    // and drawn at scale 2.
    t->DrawGeneral(left, top, tw * pw, th * ph, x + ox, y + oy, (m ? -1.0f : 1.0f) / pw, (p ? -1.0f : 1.0f) / ph,
                   r ? -90.0f : 0.0f, colour, colour, colour, colour, alpha);
}

void DrawBatched(const SViewBounds& rect, const STileSpace& s, const CLayerTilemapElement* map, uint32_t mask,
                 int32_t frame)
{
    const CBackground* t = s.tileset;
    const float tw = float(t->m_tileWidth), th = float(t->m_tileHeight);
    // The truncated position is used only for culling; the quads below are placed with the exact
    // one.
    const float ix = std::trunc(s.x), iy = std::trunc(s.y);
    const int32_t c0 = std::max(0, CellBound((rect.left - ix) / tw));
    // The end bound is exclusive, and the added tile width keeps a partly visible last column.
    // With 16 pixel tiles at 0 and a view from 40 to 100, c0 is 2 and c1 is 7, so columns 2 to 6
    // are drawn.
    const int32_t c1 = std::min(map->m_mapWidth, CellBound((rect.right - ix + tw) / tw));
    const int32_t r0 = std::max(0, CellBound((rect.top - iy) / th));
    const int32_t r1 = std::min(map->m_mapHeight, CellBound((rect.bottom - iy + th) / th));
    if (c0 >= c1 || r0 >= r1) return;
    const int maxQuads = VertexBuilder_GetMaxVertices() / 6;
    const float z = GR_D3D_GetDepth();
    // Counts the cells left to visit, the current one included, which is an upper limit on the
    // quads still needed. The loop header lowers it for skipped cells too.
    int64_t unvisited = int64_t(c1 - c0) * int64_t(r1 - r0);
    SVertexTextured* v = nullptr;
    int reserved = 0; // quads of the current run not written yet
    for (int32_t r = r0; r < r1; r++) {
        const uint32_t* row = map->m_pTiles + size_t(r) * size_t(map->m_mapWidth);
        for (int32_t c = c0; c < c1; c++, unvisited--) {
            const uint32_t word = row[c] & mask;
            const uint32_t cell = ImageCell(t, word, frame);
            if (cell == 0) continue;
            if (reserved == 0) {
                // Reserves for the worst case, within what the builder can hold. A new run starts
                // only when the last one is full, so unused space can exist in the final run
                // alone.
                reserved = int(std::min<int64_t>(unvisited, maxQuads));
                v = static_cast<SVertexTextured*>(
                    VertexBuilder_AllocVertices(kPrimTriangleList, s.uv.texture, kTexturedLayout, reserved * 6));
            }
            WriteQuad(v, s.uv, t, word, cell, float(c) * tw + s.x, float(r) * th + s.y, z, kWhite);
            v += 6;
            reserved--;
        }
    }
    // Empty cells leave part of the run unwritten, and it must be handed back. If 95 quads were
    // reserved and 60 written, 35 * 6 = 210 vertices are returned.
    if (reserved > 0) VertexBuilder_ReturnVertices(reserved * 6);
}

void DrawPerTile(const STileSpace& s, const CLayerTilemapElement* map, uint32_t mask, int32_t frame)
{
    // There is no culling on this path: each cell of the map is looked up, and each non-empty one
    // is drawn.
    const float tw = float(s.tileset->m_tileWidth), th = float(s.tileset->m_tileHeight);
    for (int32_t r = 0; r < map->m_mapHeight; r++) {
        const uint32_t* row = map->m_pTiles + size_t(r) * size_t(map->m_mapWidth);
        for (int32_t c = 0; c < map->m_mapWidth; c++) {
            const uint32_t word = row[c] & mask;
            const uint32_t cell = ImageCell(s.tileset, word, frame);
            if (cell != 0) DrawTrimmedTile(s, word, cell, float(c) * tw + s.x, float(r) * th + s.y, kWhite, 1.0f);
        }
    }
}

// The tileset an index argument names; a missing one raises the tilesets' error.
const CBackground* TilesetArgument(RValue* args)
{
    const CBackground* tileset = Background_Get(KVGetInt32(args, 0));
    // Null is still returned after the error is raised, so callers must check for it and leave.
    if (tileset == nullptr) KVError("Trying to get texture from non-existing background.");
    return tileset;
}

void F_TilesetGetUVs(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const CBackground* tileset = TilesetArgument(args);
    if (tileset == nullptr) return;
    const TexturePageEntry* e = tileset->m_pageEntry;
    const KVTexture* page = e != nullptr ? Texture_GetForDraw(e->textureId, false, false, false, true) : nullptr;
    // Without a usable page the result is the full texture with no trim. The size test also guards
    // the divisions below.
    if (page == nullptr || page->textureWidth <= 0 || page->textureHeight <= 0) {
        const double whole[8] = {0, 0, 1, 1, 0, 0, 1, 1};
        Array_CreateReals(&result, 8, whole);
        return;
    }
    const float w = float(page->textureWidth), h = float(page->textureHeight);
    // An untrimmed size of 0 gives a ratio of 1 instead of a division by zero.
    const auto ratio = [](int16_t part, int16_t whole) { return whole != 0 ? float(part) / float(whole) : 1.0f; };
    // Four page UVs, left, top, right and bottom, then the trim offsets in pixels, then the kept
    // share of the untrimmed size. A source x of 256 and a crop width of 128 on a 1024 wide page
    // give 0.25 and 0.375.
    const double uvs[8] = {float(e->sourceX) / w,
                           float(e->sourceY) / h,
                           float(e->sourceX + e->cropWidth) / w,
                           float(e->sourceY + e->cropHeight) / h,
                           double(e->xOffset),
                           double(e->yOffset),
                           ratio(e->sourceWidth, e->untrimmedWidth),
                           ratio(e->sourceHeight, e->untrimmedHeight)};
    Array_CreateReals(&result, 8, uvs);
}

void F_TilesetGetTexture(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCount(argc, 1)) return;
    const CBackground* tileset = TilesetArgument(args);
    if (tileset == nullptr) return;
    // The old value is released before it is overwritten. The integer from GetTexture then travels
    // in the pointer field itself and is not an address to read through.
    RValue_Free(&result);
    result = RValue_MakeUndefined();
    result.kind = VALUE_PTR;
    result.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(tileset->GetTexture()));
}

} // namespace

bool Tileset_GetTextureAndUVs(const CBackground* tileset, STilesetUVs* out)
{
    const TexturePageEntry* e = tileset->m_pageEntry;
    // These checks protect later divisions: by the columns and the tile size when drawing, by the
    // frame count in Tile_Draw and by the crop size below.
    if (e == nullptr || tileset->m_columns <= 0 || tileset->m_tileWidth <= 0 || tileset->m_tileHeight <= 0 ||
        tileset->m_framesPerTile <= 0 || e->cropWidth <= 0 || e->cropHeight <= 0)
        return false;
    if (!Texture_RequestLoad(e->textureId, false, false, false, true)) return false;
    const KVTexture* page = Texture_GetForDraw(e->textureId, false, false, false, true);
    if (page == nullptr) return false;
    out->texture = page->device;
    // The page's scale: pixels on the page over the image's own pixels. The trim is not
    // part of it (over the untrimmed size a trimmed tileset would draw stretched).
    out->pw = float(e->sourceWidth) / float(e->cropWidth);
    out->ph = float(e->sourceHeight) / float(e->cropHeight);
    out->trimmed = e->xOffset != 0 || e->yOffset != 0 || e->cropWidth != e->untrimmedWidth ||
                   e->cropHeight != e->untrimmedHeight;
    // A trimmed image needs only the texture and the page scale, so the UV fields stay unset. The
    // scale must be above 0 because DrawTrimmedTile divides by it.
    if (out->trimmed) return out->pw > 0.0f && out->ph > 0.0f;
    const float tu = page->texelWidth, tv = page->texelHeight;
    // With 16 pixel tiles, a border of 2, a page scale of 1 and a source x of 100 on a 1024 wide
    // page, du is 16/1024, u0 is 102/1024 and su is 20/1024.
    out->du = float(tileset->m_tileWidth) * tu * out->pw;
    out->dv = float(tileset->m_tileHeight) * tv * out->ph;
    out->u0 = float(e->sourceX) * tu + float(tileset->m_borderX) * tu * out->pw;
    out->v0 = float(e->sourceY) * tv + float(tileset->m_borderY) * tv * out->ph;
    out->su = 2.0f * float(tileset->m_borderX) * tu * out->pw + out->du;
    out->sv = 2.0f * float(tileset->m_borderY) * tv * out->ph + out->dv;
    return true;
}

void Tilemap_Draw(const SViewBounds& rect, CLayer* layer, CLayerElementBase* element, float x, float y,
                  float depth)
{
    // The cast is unchecked, so the element must be a tilemap.
    const auto* map = static_cast<const CLayerTilemapElement*>(element);
    STileSpace s{Background_Get(map->m_backgroundIndex), {}, x, y};
    if (map->m_pTiles == nullptr || s.tileset == nullptr || !Tileset_GetTextureAndUVs(s.tileset, &s.uv)) return;
    const float savedDepth = GR_D3D_GetDepth();
    // With a layer, the position comes from the map and the layer offsets, the x, y and depth
    // arguments are ignored and the current depth stays in force. Without one, the arguments are
    // used.
    if (layer != nullptr) {
        s.x = map->m_x + layer->m_xoffset;
        s.y = map->m_y + layer->m_yoffset;
    } else {
        GR_D3D_SetDepth(depth);
    }
    // A bit has to be set in both masks to survive, so either one can hide tile indices or switch
    // off mirror, flip and rotate.
    const uint32_t mask = map->m_mask & g_TilemapGlobalMask;
    const auto frame = int32_t(map->m_animationFrame);
    if (s.uv.trimmed)
        DrawPerTile(s, map, mask, frame);
    else
        DrawBatched(rect, s, map, mask, frame);
    GR_D3D_SetDepth(savedDepth);
}

void Tile_Draw(const CBackground* tileset, uint32_t word, int32_t frame, float x, float y, float depth)
{
    STileSpace s{tileset, {}, x, y};
    if (tileset == nullptr || !Tileset_GetTextureAndUVs(tileset, &s.uv)) return;
    word &= g_TilemapGlobalMask;
    // Wraps the frame into the tile's own run: frame 9 of 4 becomes 1. The check above has already
    // ruled out a frame count of 0.
    const uint32_t cell = ImageCell(tileset, word, frame % tileset->m_framesPerTile);
    if (cell == 0) return;
    const float savedDepth = GR_D3D_GetDepth();
    GR_D3D_SetDepth(depth);
    if (s.uv.trimmed) {
        // This path takes the colour without its top byte and the alpha apart, as a fraction where
        // 255 becomes 1.0; the quad below gets g_DrawColour whole as its vertex colour.
        DrawTrimmedTile(s, word, cell, x, y, g_DrawColour & 0xFFFFFF, float(g_DrawAlpha) / 255.0f);
    } else {
        auto* v = static_cast<SVertexTextured*>(
            VertexBuilder_AllocVertices(kPrimTriangleList, s.uv.texture, kTexturedLayout, 6));
        WriteQuad(v, s.uv, tileset, word, cell, x, y, GR_D3D_GetDepth(), g_DrawColour);
    }
    GR_D3D_SetDepth(savedDepth);
}

void Tileset_RegisterBuiltins()
{
    // The last argument matches the count that each built-in checks for itself.
    Function_Add("tileset_get_uvs", F_TilesetGetUVs, 1);
    Function_Add("tileset_get_texture", F_TilesetGetTexture, 1);
}
