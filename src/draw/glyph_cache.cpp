// glyph_cache.cpp: cell layout, replacement and rasterising of the glyph cache. Pixels are
// written into the texture's CPU copy (white, coverage in alpha) and only the changed cell
// is uploaded.
#include "draw/glyph_cache.h"

#include "draw/font.h"
#include "gfx/texture.h"
#include "gfx/texture_backend.h"
#include "gfx/vertex_builder.h"
#include "platform/console.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

namespace {

// Turns characters into cell images on demand. GlyphCache_Init measures the face, lays out a grid
// of cells and links them into a list; after that, Insert moves the tail cell to the head, evicts
// its glyph and draws the new one. FreeType's glyph slot links the steps: Insert loads and renders
// into it, and CopyBitmap reads the pixels back from there. Init has to succeed before Insert has
// cells to hand out.
constexpr uint8_t kEmptyPixel[4] = {0xFF, 0xFF, 0xFF, 0x00}; // white, transparent

// Rounds FreeType's 26.6 fixed point up to whole pixels: 64 gives 1, 65 gives 2, and -65 gives -1.
int32_t Ceil64(FT_Pos v)
{
    return int32_t((v + 63) >> 6);
}

// Coverage of pixel `column` of one bitmap row as an alpha byte; -1 for formats the cache
// does not take (no pixels, colour).
int Coverage(const FT_Bitmap& bitmap, const uint8_t* row, int32_t column)
{
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO:
        // The leftmost pixel is the highest bit: column 10 reads byte 1 with mask 0x20.
        return (row[column >> 3] & (0x80 >> (column & 7))) != 0 ? 255 : 0;
    case FT_PIXEL_MODE_GRAY2:
        // Multiplying by 85 spreads 0..3 over 0..255, as 17 does for 0..15 below.
        return ((row[column >> 2] >> (6 - 2 * (column & 3))) & 3) * 85;
    case FT_PIXEL_MODE_GRAY4:
        return ((row[column >> 1] >> (4 - 4 * (column & 1))) & 15) * 17;
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_LCD:
    case FT_PIXEL_MODE_LCD_V:
        return row[column];
    default:
        return -1;
    }
}

} // namespace

// CopyBitmap writes alpha bytes only, so the white colour must come from here, along with the
// removal of a larger previous image.
void GlyphCache::ClearCell(const GlyphCacheCell& cell)
{
    for (int32_t y = cell.y; y < cell.y + m_cellHeight; y++)
        for (int32_t x = cell.x; x < cell.x + m_cellWidth; x++)
            std::memcpy(m_device->pixels + (size_t(y) * m_device->width + x) * 4, kEmptyPixel, 4);
}

bool GlyphCache::CopyBitmap(const GlyphCacheCell& cell, int32_t top)
{
    const FT_Bitmap& bitmap = m_face->glyph->bitmap;
    const int32_t rows = std::min<int32_t>(int32_t(bitmap.rows), m_cellHeight - top);
    const int32_t columns = std::min<int32_t>(int32_t(bitmap.width), m_cellWidth);
    for (int32_t r = 0; r < rows; r++) {
        // Rows are pitch bytes apart; a negative pitch stores them from the bottom up.
        const int32_t pitch = bitmap.pitch;
        const uint8_t* row =
            bitmap.buffer + (pitch >= 0 ? int64_t(r) * pitch : int64_t(bitmap.rows - 1 - r) * -pitch);
        uint8_t* out = m_device->pixels + (size_t(cell.y + top + r) * m_device->width + cell.x) * 4;
        for (int32_t c = 0; c < columns; c++) {
            const int alpha = Coverage(bitmap, row, c);
            // An empty bitmap, such as a space, never gets here and counts as success.
            if (alpha < 0) return false;
            out[4 * c + 3] = uint8_t(alpha);
        }
    }
    return true;
}

GlyphCacheCell* GlyphCache::Insert(FontGlyph* glyph, int32_t frame, bool antialiased)
{
    GlyphCacheCell* cell = m_tail;
    if (cell == nullptr) return nullptr;
    // A sole cell is both head and tail and has no prev to follow, so it stays where it is.
    if (cell != m_head) {
        m_tail = cell->prev;
        m_tail->next = nullptr;
        cell->prev = nullptr;
        cell->next = m_head;
        m_head->prev = cell;
        m_head = cell;
    }
    // The flush must come before ClearCell and the upload. Insert does not set lastUsed, so this
    // test relies on the caller stamping the returned cell.
    if (cell->glyph != nullptr) {
        // Quads queued this frame still read the old image.
        if (cell->lastUsed == frame) VertexBuilder_Flush();
        cell->glyph->x = cell->glyph->y = -1;
    }
    cell->glyph = glyph;
    glyph->x = int16_t(cell->x);
    glyph->y = int16_t(cell->y);
    ClearCell(*cell);
    const FT_Render_Mode mode = antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
    // If FreeType fails, the glyph still keeps its cell, blank, and its old metrics.
    if (FT_Load_Glyph(m_face, FT_Get_Char_Index(m_face, glyph->ch), FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(m_face->glyph, mode) == 0) {
        const FT_GlyphSlot slot = m_face->glyph;
        // Blank rows above the image put all glyphs on one baseline: ascender 1280 less bearing
        // 900 is 380, so 6 rows. Glyphs rising above the ascender start at row 0.
        const int32_t top = std::max(0, Ceil64(m_face->size->metrics.ascender - slot->metrics.horiBearingY));
        // An image larger than its cell is cut to the cell.
        glyph->w = int16_t(std::min<int32_t>(int32_t(slot->bitmap.width), m_cellWidth));
        // The height includes those blank rows, because glyph->y is the cell's top: 6 + 15 gives
        // 21.
        glyph->h = int16_t(std::min<int32_t>(top + int32_t(slot->bitmap.rows), m_cellHeight));
        glyph->shift = int16_t(std::clamp<int32_t>(Ceil64(slot->metrics.horiAdvance), INT16_MIN, INT16_MAX));
        glyph->offset =
            int16_t(std::clamp<int32_t>(Ceil64(slot->metrics.horiBearingX), INT16_MIN, INT16_MAX));
        if (top < m_cellHeight && !CopyBitmap(*cell, top)) ClearCell(*cell);
    }
    // Runs after a failure too, so that the evicted image also leaves the uploaded texture.
    GR_D3D_UpdateTextureRegion(m_device, cell->x, cell->y, m_cellWidth, m_cellHeight);
    return cell;
}

bool GlyphCache_Init(GlyphCache* cache, int32_t width, int32_t height, FT_FaceRec_* face, int32_t mostGlyphs)
{
    GlyphCache_Reset(cache);
    cache->m_face = face;
    cache->m_padX = cache->m_padY = 2;
    cache->m_cellWidth = std::max(1, Ceil64(face->size->metrics.max_advance));
    // The eighth is added before rounding: a height of 1280 becomes 1440, or 22.5 pixels, and
    // gives 23.
    cache->m_cellHeight = std::max(1, Ceil64(face->size->metrics.height * 9 / 8)); // an eighth of headroom
    const int id = Texture_CreateRenderTarget(width, height, false, false, 0);
    if (Texture_GetForDraw(id, false, false, false, true) == nullptr) {
        Texture_Free(id);
        return false;
    }
    D3DTexture* device = Texture_GetEntry(id)->device;
    cache->m_texture = id;
    cache->m_device = device;
    // The layout below follows the size the texture really has, not the one requested.
    cache->m_width = device->width;
    cache->m_height = device->height;
    if (device->pixels == nullptr) return true; // an empty texture: no cells
    for (size_t i = 0; i < size_t(device->width) * device->height; i++)
        std::memcpy(device->pixels + 4 * i, kEmptyPixel, 4);

    const int64_t rows = (int64_t(device->height) - 4) / (cache->m_cellHeight + 2);
    const int64_t columns = (int64_t(device->width) - 4) / (cache->m_cellWidth + 2);
    // Both counts are tested because two negative ones would multiply to a positive. A 256 x 256
    // texture with 20 x 23 cells gives 10 rows of 11.
    const int64_t cells = std::min<int64_t>(rows > 0 && columns > 0 ? rows * columns : 0, mostGlyphs);
    if (cells <= 0) {
        g_DebugConsole->Output("Glyph cache: no %d x %d cell fits a %d x %d page; the font draws nothing\n",
                               cache->m_cellWidth, cache->m_cellHeight, device->width, device->height);
        return true;
    }
    cache->m_cellCount = int32_t(cells);
    cache->m_cells = std::make_unique<GlyphCacheCell[]>(size_t(cells));
    int32_t x = 2, y = 2;
    for (int32_t i = 0; i < cache->m_cellCount; i++) {
        GlyphCacheCell& cell = cache->m_cells[size_t(i)];
        cell.x = x;
        cell.y = y;
        cell.prev = i > 0 ? &cache->m_cells[size_t(i) - 1] : nullptr;
        cell.next = i + 1 < cache->m_cellCount ? &cache->m_cells[size_t(i) + 1] : nullptr;
        x += cache->m_cellWidth + 2;
        // This test, not `columns`, ends a row. It may fit one more cell than counted but never
        // fewer, so the rows cannot run past the bottom.
        if (x > device->width - cache->m_cellWidth) {
            x = 2;
            y += cache->m_cellHeight + 2;
        }
    }
    cache->m_head = &cache->m_cells[0];
    // Insert takes from the tail, so the last cell of the grid is filled first.
    cache->m_tail = &cache->m_cells[size_t(cache->m_cellCount) - 1];
    return true;
}

void GlyphCache_Reset(GlyphCache* cache)
{
    cache->m_texture = -1;
    cache->m_device = nullptr;
    cache->m_face = nullptr;
    // Both point into m_cells and must not outlive the array released next.
    cache->m_head = cache->m_tail = nullptr;
    cache->m_cells.reset();
    cache->m_cellCount = 0;
}
