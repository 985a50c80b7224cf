// font_file.cpp: font-file fonts: finding and reading the file, opening it with FreeType at
// 96 dpi, one glyph record per character of its Unicode map (with kerning pairs inside the
// font's range), and the glyph cache sized to the character count.
// Invariant: a font's face reads the font file's bytes in place, so the bytes live until
// the face is closed.
#include "draw/font_file.h"

#include "draw/font.h"
#include "os/os_fonts.h"
#include "platform/console.h"
#include "platform/load_save.h"
#include "platform/memory_manager.h"
#include "value/real_to_integer.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// The one FreeType handle, shared by every font-file font. FontFile_InitLibrary must fill it
// before LoadFontFile opens a face, and it stays null when that start failed.
FT_Library g_FreeType = nullptr;

// ceil(v / 64) of a signed 26.6 value (the shift is arithmetic: negatives round up too).
int32_t Ceil64(FT_Pos v)
{
    // Adding 63 before the shift lifts any fraction to the next whole pixel: 64 gives 127 >> 6 =
    // 1, 65 gives 128 >> 6 = 2, and -65 gives -2 >> 6 = -1.
    return int32_t((v + 63) >> 6);
}

int16_t ToInt16(int32_t v)
{
    // Record fields are 16 bits wide, so an oversized metric saturates instead of wrapping: 40000
    // becomes 32767, not a negative number.
    return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// The installed file for a name: the file name itself, with ".ttf", then the family.
bool FindSystemFont(const char* name, std::string* path)
{
    // This test must stay first, because building a std::string from a null pointer below is
    // undefined.
    if (name == nullptr || *name == '\0') return false;
    return OsFonts_FindByFileName(name, path) ||
           OsFonts_FindByFileName((std::string(name) + ".ttf").c_str(), path) ||
           OsFonts_FindByFamily(name, path);
}

// The save area first, then the game's bundle, then the installed fonts.
uint8_t* ReadFontFile(const char* name, int32_t* size)
{
    int bytes = 0;
    uint8_t* data = nullptr;
    if (LoadSave_SaveFileExists(name)) data = LoadSave_ReadSaveFile(name, &bytes);
    // Runs also when the save file exists but its read returned null, so each source is a fallback
    // for the one before it.
    if (data == nullptr && LoadSave_BundleFileExists(name)) data = LoadSave_ReadBundleFile(name, &bytes);
    if (data == nullptr) return Font_ReadSystemFontFile(name, size);
    *size = bytes;
    return data;
}

// Codes of the face's Unicode map with their glyph indices, in map (ascending) order.
std::vector<std::pair<FT_ULong, FT_UInt>> CharacterMap(FT_Face face)
{
    std::vector<std::pair<FT_ULong, FT_UInt>> map;
    FT_UInt index = 0;
    // FreeType reports the end of the map, or an empty map, by setting the index to 0. It walks
    // the active charmap, so FT_Select_Charmap has to come first.
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0;
         code = FT_Get_Next_Char(face, code, &index))
        map.emplace_back(code, index);
    return map;
}

FT_Glyph_Metrics LoadMetrics(FT_Face face, FT_UInt index)
{
    // A glyph that fails to load yields zero metrics, so its character still gets a record, with
    // no width or advance. The metrics are returned by value because the next load overwrites the
    // face's glyph slot.
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return FT_Glyph_Metrics{};
    return face->glyph->metrics;
}

// Pairs (u, amount) for every code u of the range that kerns before `index`.
std::vector<int16_t> KerningPairs(FT_Face face, FT_UInt index,
                                  const std::vector<std::pair<FT_ULong, FT_UInt>>& range)
{
    std::vector<int16_t> pairs;
    pairs.reserve(2 * 128);
    // The range is in map order, so the pairs come out ascending by character, as FontGlyph
    // requires.
    for (const auto& [code, left] : range) {
        FT_Vector delta;
        if (FT_Get_Kerning(face, left, index, FT_KERNING_DEFAULT, &delta) == 0 && delta.x != 0) {
            pairs.push_back(int16_t(code));
            // Kerning is usually negative: -128 in 26.6 units gives (-128 + 63) >> 6 = -2 pixels.
            pairs.push_back(ToInt16(Ceil64(delta.x)));
        }
    }
    return pairs;
}

FontGlyph* MakeRecord(uint32_t code, const FT_Glyph_Metrics& m, FT_Pos ascender,
                      const std::vector<int16_t>& pairs)
{
    FontGlyph* g = FontGlyph_Alloc(int32_t(pairs.size() / 2));
    g->ch = uint16_t(code);
    g->x = g->y = -1;
    g->w = ToInt16(Ceil64(m.width));
    // The sum is rounded once, after adding the 26.6 values. Ascender 1216, height 640 and bearing
    // 576 make 1280, so the image's bottom lies 20 pixels below the line's top.
    g->h = ToInt16(Ceil64(ascender + m.height - m.horiBearingY));
    g->shift = ToInt16(Ceil64(m.horiAdvance));
    g->offset = ToInt16(Ceil64(m.horiBearingX));
    // The record was allocated for pairs.size() / 2 pairs, so the space behind it holds all these
    // values.
    std::copy(pairs.begin(), pairs.end(), g->Kerning());
    return g;
}

// The result is false in every case, which lets a caller log, clear m_valid and return in one
// statement.
bool Failed(const char* what, FT_Error e)
{
    g_DebugConsole->Output("FreeType :: error = %08x(%d) :: %s\n", unsigned(e), int(e), what);
    return false;
}

} // namespace

void FontFile_InitLibrary()
{
    // A second call after success does nothing, while a call after a failure tries again because
    // the handle was reset to null.
    if (g_FreeType != nullptr) return;
    const FT_Error e = FT_Init_FreeType(&g_FreeType);
    if (e != 0) {
        g_DebugConsole->Output("Error while initialising FreeType %d\n", int(e));
        g_FreeType = nullptr;
    }
}

void FontFile_FreeLibrary()
{
    // FT_Done_FreeType also destroys faces still open, so closing one of them afterwards would use
    // freed memory.
    if (g_FreeType != nullptr) FT_Done_FreeType(g_FreeType);
    g_FreeType = nullptr;
}

void FontFile_CloseFace(FT_FaceRec_* face)
{
    FT_Done_Face(face);
}

bool Font_SystemFontExists(const char* name)
{
    std::string path;
    return FindSystemFont(name, &path);
}

uint8_t* Font_ReadSystemFontFile(const char* name, int32_t* size)
{
    std::string path;
    // When no installed font matches, *size is left untouched; callers must test the pointer
    // first.
    if (!FindSystemFont(name, &path)) return nullptr;
    int bytes = 0;
    uint8_t* data = LoadSave_ReadFile(path.c_str(), &bytes);
    *size = bytes;
    return data;
}

CFontVX::CFontVX(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last)
{
    Clear();
    m_name = KVStrDup(fileName != nullptr ? fileName : "");
    m_size = size;
    m_bold = bold;
    m_italic = italic;
    // The range is clamped to 0..255, so a request for -5..1000 becomes 0..255. It limits kerning
    // only: LoadFontFile makes records for characters outside it too.
    m_first = first > 0 ? first : 0;
    m_last = last < 255 ? last : 255;
    m_charset = 0;
    // The switch is sampled here, so changing it later leaves this font as it is.
    m_antialias = g_FontAddAntialias ? 3 : 0;
    LoadFontFile();
}

bool CFontVX::LoadFontFile()
{
    int32_t bytes = 0;
    m_fontFile = ReadFontFile(m_name, &bytes);
    if (m_fontFile == nullptr) {
        g_DebugConsole->Output("FreeType :: unable to find font file %s\n", m_name);
        return m_valid = false;
    }
    m_fontFileSize = bytes;
    FT_Face face = nullptr;
    FT_Error e = FT_New_Memory_Face(g_FreeType, m_fontFile, bytes, 0, &face);
    if (e != 0) {
        g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", unsigned(e),
                               int(e), m_name);
        return m_valid = false;
    }
    // Stored before the steps that can fail, so the early returns below leave the face reachable
    // from the font.
    m_cache.m_face = face;
    // FreeType takes the size in 1/64 points, and width 0 means the same as the height. At 96 dpi,
    // 12 points become 768 units and 16 pixels per em.
    e = FT_Set_Char_Size(face, 0, Real_ToInt32Saturated(double(m_size) * 64.0), 96, 96);
    if (e != 0) return m_valid = Failed("Unable to set font pixel size", e);
    e = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (e != 0) return m_valid = Failed("Unable to select unicode font character map", e);

    const std::vector<std::pair<FT_ULong, FT_UInt>> map = CharacterMap(face);
    std::vector<std::pair<FT_ULong, FT_UInt>> kerningRange;
    // Comparing with m_last as signed keeps a negative last character from turning into a huge
    // unsigned limit; it gives an empty range.
    for (const auto& entry : map)
        if (entry.first >= FT_ULong(m_first) && int64_t(entry.first) <= m_last) kerningRange.push_back(entry);
    const FT_Pos ascender = face->size->metrics.ascender;
    m_ownsGlyphs = true;
    m_glyphs.reserve(map.size() + 1);
    // A space record is made even when the map has no space; the index is then 0 and the advance
    // is that of the font's missing glyph.
    FT_Glyph_Metrics space = LoadMetrics(face, FT_Get_Char_Index(face, ' '));
    FontGlyph* first = FontGlyph_Alloc(0);
    first->ch = ' ';
    first->shift = ToInt16(Ceil64(space.horiAdvance));
    m_glyphs.push_back(first);
    for (const auto& [code, index] : map) {
        // Character codes are stored in 16 bits, so 0x10041 would otherwise be filed as 0x41, the
        // letter A.
        if (code >= 0x10000) continue;
        const FT_Glyph_Metrics metrics = LoadMetrics(face, index);
        std::vector<int16_t> pairs;
        if (FT_HAS_KERNING(face) && code >= FT_ULong(m_first) && int64_t(code) <= m_last)
            pairs = KerningPairs(face, index, kerningRange);
        m_glyphs.push_back(MakeRecord(uint32_t(code), metrics, ascender, pairs));
    }
    // The map's codes are already ascending, but the space record was put in front and must move
    // behind any codes below 32. Lookup relies on this order.
    std::stable_sort(m_glyphs.begin(), m_glyphs.end(),
                     [](const FontGlyph* a, const FontGlyph* b) { return a->ch < b->ch; });
    // Must follow the sort, since the index stores positions in m_glyphs.
    IndexGlyphs();
    m_lineHeight = Ceil64(face->size->metrics.height);

    // The cache shrinks while it would hold more than four cells per character.
    const int64_t mostGlyphs = int64_t(map.size()) + 1;
    // With a 20 pixel advance, a 24 pixel height and 100 glyphs, a cell takes 24 * 28 = 672 texels
    // and the limit is 400 cells. A side of 2048 would hold 6241 and 1024 would hold 1560, so the
    // loop stops at 512 with 390. The minimum of 1 prevents a division by zero.
    const int64_t cellArea = std::max<int64_t>(1, int64_t(Ceil64(face->size->metrics.max_advance) + 4) *
                                                      (Ceil64(face->size->metrics.height) + 4));
    int64_t side = g_FontTexturePageSize;
    while (side * side / cellArea > 4 * mostGlyphs)
        side >>= 1;
    if (!GlyphCache_Init(&m_cache, int32_t(side), int32_t(side), face,
                         int32_t(std::min<int64_t>(mostGlyphs, INT32_MAX)))) {
        // Clear restores the defaults, m_valid included, so the flag has to be cleared after it,
        // and before KVError in case that does not return.
        Clear();
        m_valid = false;
        KVError("Couldn't initialise glyph cache due to missing texture");
        return false;
    }
    // Runs parallel to m_glyphs, so it is sized only once the records are complete.
    m_cells.assign(m_glyphs.size(), nullptr);
    m_texture = m_cache.m_texture;
    m_texelPad = 0.0f;
    return true;
}
