// font.cpp: CFontVX's life cycle, the FONT entry reader, glyph and kerning lookup and the
// line measures that layout rests on.
#include "draw/font.h"

#include "draw/font_file.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "platform/memory_manager.h"
#include "runtime/game_file.h"
#include "runtime/run_timing.h"
#include "value/real_to_integer.h"
#include "vm/vm_services.h"

#include <cmath>
#include <cstring>

// Loads a font from the game file, finds its glyphs and kerning by character, and measures text
// with them. LoadFromChunk points into the file's memory instead of copying the page entry and
// glyphs, so the ownership flags stay false and Clear merely forgets those pointers. Glyphs must
// be in ascending character order, and kerning pairs in ascending order of the previous character,
// because both are binary searched. Any change to m_glyphs must be followed by IndexGlyphs, since
// GetGlyph answers characters below 256 from that table.
int32_t g_FontTexturePageSize = 1024;
bool g_FontAddAntialias = true;

FontGlyph* FontGlyph_Alloc(int32_t pairs)
{
    // Kerning pairs follow the record in the same block, two 16-bit values each, so 3 pairs add 12
    // bytes. A negative count is taken as 0.
    const size_t bytes = sizeof(FontGlyph) + size_t(pairs > 0 ? pairs : 0) * 4;
    auto* g = static_cast<FontGlyph*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true));
    g->kerningCount = int16_t(pairs > 0 ? pairs : 0);
    return g;
}

void FontGlyph_Free(FontGlyph* glyph)
{
    MemoryManager::Free(glyph);
}

CFontVX::CFontVX()
{
    // Clear frees before it resets, so the pointers, ownership flags and m_texture need their
    // initial values before this body runs.
    Clear();
}

CFontVX::~CFontVX()
{
    Clear();
}

void CFontVX::Clear()
{
    MemoryManager::Free(m_name);
    m_name = nullptr;
    m_scaleX = m_scaleY = 1.0f;
    m_size = 12.0f;
    m_ascenderOffset = 0;
    m_ascender = 0;
    m_bold = m_italic = false;
    m_first = 32;
    m_last = 128;
    m_valid = true;
    m_spriteIndex = -1;
    if (m_cache.m_face != nullptr) FontFile_CloseFace(m_cache.m_face);
    GlyphCache_Reset(&m_cache);
    MemoryManager::Free(m_fontFile); // after the face, which reads it
    m_fontFile = nullptr;
    m_fontFileSize = 0;
    // Glyphs inside the game file were not allocated one by one and must not be freed here.
    if (m_ownsGlyphs)
        for (FontGlyph* g : m_glyphs)
            FontGlyph_Free(g);
    m_glyphs.clear();
    // With the list empty this sets the whole table to -1, so no old index can reach past the end
    // of m_glyphs.
    IndexGlyphs();
    m_ownsGlyphs = false;
    m_cells.clear();
    FreeTexture();
    if (m_ownsPage) {
        // The entry is deleted last because unregistering it and freeing its texture both still
        // use it.
        TexturePageEntry_Unregister(m_page);
        Texture_Free(m_page->textureId);
        delete m_page;
    }
    m_page = nullptr;
    m_ownsPage = false;
    m_lineHeight = 0;
    m_texelPad = 0.0f;
}

int32_t CFontVX::FindIndex(int32_t c) const
{
    int32_t lo = 0, hi = GlyphCount() - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t ch = m_glyphs[size_t(mid)]->ch;
        if (ch == c) return mid;
        if (ch < c)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

void CFontVX::IndexGlyphs()
{
    for (int32_t c = 0; c < 256; c++)
        m_lowIndex[c] = int16_t(FindIndex(c));
}

FontGlyph* CFontVX::GetGlyph(int32_t c, bool cache)
{
    // The unsigned cast sends negative characters to the search instead of indexing before the
    // table.
    int32_t index = uint32_t(c) < 256 ? m_lowIndex[c] : FindIndex(c);
    // A missing character takes the fallback glyph. Null comes back only when that is missing too,
    // so callers must check for it.
    if (index < 0 && c != kFallbackGlyph) index = FindIndex(kFallbackGlyph);
    if (index < 0) return nullptr;
    FontGlyph* g = m_glyphs[size_t(index)];
    // The measuring functions pass false, so measuring text neither places glyphs in the cache nor
    // marks them as used.
    if (!cache || m_cells.empty()) return g;
    const int32_t frame = int32_t(g_FrameCounter);
    // Position -1, -1 marks a glyph that has no place on the cache texture yet. Insert's result is
    // stored even when null, hence the check below; the glyph is returned either way.
    if (g->x == -1 && g->y == -1) m_cells[size_t(index)] = m_cache.Insert(g, frame, m_antialias != 0);
    if (m_cells[size_t(index)] != nullptr) m_cells[size_t(index)]->lastUsed = frame;
    return g;
}

// Returns a pointer to the amount stored after the matching character, or null when there is no
// pair, so a pair with amount 0 differs from no pair.
const int16_t* CFontVX::FindKerning(int32_t previous, const FontGlyph* g) const
{
    const int16_t* pairs = g->Kerning();
    int32_t lo = 0, hi = g->kerningCount - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t ch = pairs[2 * mid];
        if (ch == previous) return pairs + 2 * mid + 1;
        if (ch < previous)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

int32_t CFontVX::GetCharShift(int32_t c)
{
    const FontGlyph* g = GetGlyph(c, false);
    return g != nullptr ? g->shift : 0;
}

int32_t CFontVX::GetHeight(const char*) const
{
    // The text is ignored: the height is that of one line, scaled vertically.
    return Real_ToInt32Saturated(double(float(m_lineHeight) * m_scaleY));
}

int32_t CFontVX::GetLineWidth(const uint32_t* line, float spacing)
{
    if (line == nullptr) return 0;
    int32_t width = 0;
    for (const uint32_t* c = line; *c != 0; c++) {
        const FontGlyph* g = GetGlyph(int32_t(*c), false);
        const float shift = g != nullptr ? float(g->shift) * m_scaleX : 0.0f;
        // The width returns to a whole number after each addition, so fractions do not build up as
        // they do in GetRangeWidth. With shift 10, scale 1 and spacing 2, three characters give
        // 34.
        width = Real_ToInt32Saturated(double(float(width) + shift));
        if (c[1] != 0) width = Real_ToInt32Saturated(double(float(width) + spacing));
    }
    return width;
}

float CFontVX::GetRangeWidth(const uint32_t* text, int32_t count, float spacing)
{
    if (text == nullptr || count <= 0) return 0.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < count && text[i] != 0; i++) {
        const FontGlyph* g = GetGlyph(int32_t(text[i]), false);
        sum += g != nullptr ? float(g->shift) * m_scaleX : 0.0f;
        // Spacing is added whenever the text goes on, even past count: two of three characters
        // with shift 10 and spacing 2 give 24, which is where the third begins.
        if (text[i + 1] != 0) sum += spacing;
    }
    return sum;
}

int64_t CFontVX::GetTextureHandle() const
{
    // A page entry is handed out as its address and takes precedence; otherwise this is the
    // texture id, -1 when there is none.
    return m_page != nullptr ? int64_t(reinterpret_cast<uintptr_t>(m_page)) : int64_t(m_texture);
}

void CFontVX::FreeTexture()
{
    if (m_texture >= 0) Texture_Free(m_texture);
    m_texture = -1;
}

void CFontVX::SetMaxGlyphHeight()
{
    int32_t tallest = 0;
    for (const FontGlyph* g : m_glyphs)
        if (g->h > tallest) tallest = g->h;
    m_lineHeight = tallest;
}

namespace {

// Field positions of a FONT entry; the newer layout (bytecode 17 and up) adds the ascender
// fields and the line height before the glyph count.
constexpr uint32_t kOldGlyphCount = 40, kNewGlyphCount = 52;

bool Malformed(uint32_t entryOffset, const char* what, int64_t detail)
{
    GameFile_Malformed("FONT", "font at offset %u: %s (%lld)", entryOffset, what,
                       static_cast<long long>(detail));
    // The constant false lets the loader report and fail in one return statement.
    return false;
}

// A glyph record with all its kerning pairs inside the file, at an even offset.
bool GlyphInFile(uint32_t offset)
{
    // The fixed part must be inside the file before the pair count can be read from it.
    if (!GameFile_Contains(offset, sizeof(FontGlyph)) || offset % 2 != 0) return false;
    const int16_t pairs = reinterpret_cast<const FontGlyph*>(GameFile_Start() + offset)->kerningCount;
    return pairs >= 0 && GameFile_Contains(uint64_t(offset) + sizeof(FontGlyph), uint64_t(pairs) * 4);
}

} // namespace

bool CFontVX::LoadFromChunk(uint8_t* entry, uint8_t* fileStart, bool newLayout)
{
    // Earlier contents go first, so a failed load does not bring the previous font back; fields
    // read before the failure stay set.
    Clear();
    const uint32_t at = uint32_t(entry - fileStart);
    const char* family = nullptr;
    if (!GameFile_String(GameFile_U32(entry + 4), &family))
        return Malformed(at, "family name outside the file", 0);
    m_name = family != nullptr ? KVStrDup(family) : nullptr;
    if (newLayout) {
        float size;
        std::memcpy(&size, entry + 8, 4);
        // The sign of a floating-point size is dropped, so -12 loads as 12.
        m_size = std::fabs(size);
    } else {
        m_size = float(GameFile_I32(entry + 8));
    }
    m_bold = GameFile_U32(entry + 12) != 0;
    m_italic = GameFile_U32(entry + 16) != 0;
    // Three fields share this word: 0x03010020 gives first character 32, charset 1 and antialias
    // 2, which is stored plus one. A zero byte leaves the charset or antialias member as it was.
    const uint32_t word = GameFile_U32(entry + 20);
    m_first = int32_t(word & 0xFFFF);
    if (((word >> 16) & 0xFF) != 0) m_charset = int32_t((word >> 16) & 0xFF);
    if ((word >> 24) != 0) m_antialias = int32_t(word >> 24) - 1;
    m_last = GameFile_I32(entry + 24);
    const uint32_t page = GameFile_U32(entry + 28);
    if (page != 0) {
        if (!GameFile_Contains(page, sizeof(TexturePageEntry)) || page % 2 != 0)
            return Malformed(at, "page entry outside the file", page);
        m_page = reinterpret_cast<TexturePageEntry*>(fileStart + page);
        m_pageWidth = m_page->sourceWidth;
        m_pageHeight = m_page->sourceHeight;
    } else {
        m_pageWidth = m_pageHeight = 0;
    }
    std::memcpy(&m_scaleX, entry + 32, 4);
    std::memcpy(&m_scaleY, entry + 36, 4);
    const uint32_t countAt = newLayout ? kNewGlyphCount : kOldGlyphCount;
    if (newLayout) {
        m_ascenderOffset = GameFile_I32(entry + 40);
        m_ascender = GameFile_I32(entry + 44);
        m_lineHeight = GameFile_I32(entry + 48);
    }
    const int32_t count = GameFile_I32(entry + countAt);
    // The count is checked before it sizes the reserve or drives the loop, and the 64-bit product
    // cannot wrap.
    if (count < 0 || !GameFile_Contains(uint64_t(at) + countAt + 4, uint64_t(count) * 4))
        return Malformed(at, "glyph table outside the file", count);
    m_glyphs.reserve(size_t(count));
    for (int32_t i = 0; i < count; i++) {
        const uint32_t glyph = GameFile_U32(entry + countAt + 4 + 4 * uint32_t(i));
        if (glyph == 0) continue; // no record: the character is left out
        if (!GlyphInFile(glyph))
            return Malformed(at, "glyph record or kerning pairs outside the file", glyph);
        m_glyphs.push_back(reinterpret_cast<FontGlyph*>(fileStart + glyph));
    }
    // The old layout has no line height and the newer one may hold 0; the tallest glyph then
    // supplies it.
    if (!m_glyphs.empty() && (!newLayout || m_lineHeight == 0)) SetMaxGlyphHeight();
    IndexGlyphs();
    return true;
}
