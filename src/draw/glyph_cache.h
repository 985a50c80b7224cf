// glyph_cache.h: the glyph cache of a font-file font: one square 32-bit texture cut into
// cells of one size, each holding the image of one glyph that FreeType rasterised into the
// texture's CPU copy. Cells form a list, most recently filled first; a glyph that is not
// cached takes the tail cell (the one filled longest ago).
// Invariants: every cell lies wholly inside the texture; a glyph that holds a cell has its
// x and y at the cell's corner, and a glyph that loses its cell gets -1, -1 back.
#pragma once

#include <cstdint>
#include <memory>

struct D3DTexture;
struct FontGlyph;
struct FT_FaceRec_;

struct GlyphCacheCell
{
    GlyphCacheCell* next = nullptr;
    GlyphCacheCell* prev = nullptr;
    FontGlyph* glyph = nullptr; // null while empty
    int32_t x = 0, y = 0;       // on the texture
    int32_t lastUsed = -1;      // frame counter value of the last lookup
};

class GlyphCache
{
  public:
    // Puts the glyph into the tail cell, rasterised with (anti-aliased) or without
    // smoothing; null when the cache has no cells.
    GlyphCacheCell* Insert(FontGlyph* glyph, int32_t frame, bool antialiased);

    GlyphCacheCell* m_head = nullptr;
    GlyphCacheCell* m_tail = nullptr;
    D3DTexture* m_device = nullptr; // the texture's back end, whose CPU copy the cache writes
    FT_FaceRec_* m_face = nullptr;  // the font's face; its font closes it
    int32_t m_texture = -1;
    int32_t m_cellCount = 0;
    int32_t m_cellWidth = 0, m_cellHeight = 0;
    int32_t m_width = 0, m_height = 0;
    int32_t m_padX = 2, m_padY = 2; // gap between cells and margin at the top-left edge
    std::unique_ptr<GlyphCacheCell[]> m_cells;

  private:
    void ClearCell(const GlyphCacheCell& cell);
    // Writes the face's rendered bitmap into the cell, `top` rows below its top edge.
    bool CopyBitmap(const GlyphCacheCell& cell, int32_t top);
};

// Makes the w x h texture and its cells (at most `mostGlyphs`). False when the texture has
// no record; a cache with no room for one cell gets no cells (and a console line).
bool GlyphCache_Init(GlyphCache* cache, int32_t width, int32_t height, FT_FaceRec_* face, int32_t mostGlyphs);
// No texture, no cells. The texture itself is its font's to free.
void GlyphCache_Reset(GlyphCache* cache);
