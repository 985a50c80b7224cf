// default_font.cpp: the two built-in fonts that text falls back to when no font is set:
// the version-2 one from the page and glyph table built into the program
// (default_font_data.cpp), and the legacy one over the debug overlay's glyph sheet.
// Both own their page entry, registered so that texture built-ins recognise it.
#include "draw/font.h"

#include "draw/default_font_data.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "platform/embedded_images.h"
#include "platform/memory_manager.h"
#include "runtime/gen8.h"
#include "vm/vm_services.h"

#include <array>
#include <cstring>

CFontVX* g_DefaultFont = nullptr;

namespace {

constexpr int32_t kLegacyFirst = 32, kLegacyCount = 105; // characters 32 to 136
constexpr int32_t kGlyphSheet = 15;                      // the embedded image of the debug overlay
constexpr int32_t kSheetWidth = 256, kSheetHeight = 128;

// x, y, width, height of each legacy character: the sheet's 16 x 16 cell of character c;
// the sheet has no cells past 127, so 128 to 136 take the empty cells of 0 to 8.
constexpr std::array<std::array<uint8_t, 4>, kLegacyCount> LegacyTable()
{
    std::array<std::array<uint8_t, 4>, kLegacyCount> table{};
    for (int32_t i = 0; i < kLegacyCount; i++) {
        const int32_t cell = (kLegacyFirst + i) % 128;
        table[size_t(i)] = {uint8_t(cell % 16 * 16), uint8_t(cell / 16 * 16), 16, 16};
    }
    return table;
}
constexpr std::array<std::array<uint8_t, 4>, kLegacyCount> kLegacyTable = LegacyTable();

// A page entry owned by the font, covering the whole texture.
void SetWholePage(CFontVX* font, int32_t texture, int32_t width, int32_t height)
{
    auto* page = new TexturePageEntry{};
    page->sourceWidth = page->cropWidth = page->untrimmedWidth = int16_t(width);
    page->sourceHeight = page->cropHeight = page->untrimmedHeight = int16_t(height);
    page->textureId = int16_t(texture);
    TexturePageEntry_Register(page);
    font->m_page = page;
    font->m_ownsPage = true;
    font->m_pageWidth = width;
    font->m_pageHeight = height;
}

void AddGlyph(CFontVX* font, int32_t ch, int32_t x, int32_t y, int32_t w, int32_t h, int32_t shift,
              int32_t offset)
{
    FontGlyph* g = FontGlyph_Alloc(0);
    *g = {uint16_t(ch), int16_t(x), int16_t(y), int16_t(w), int16_t(h), int16_t(shift), int16_t(offset), 0};
    font->m_glyphs.push_back(g);
    if (h > font->m_lineHeight) font->m_lineHeight = h;
}

CFontVX* MakeVersion2Font()
{
    auto* font = new CFontVX();
    font->m_name = KVStrDup("Roboto Mono");
    font->m_size = 11.0f;
    font->m_bold = true;
    font->m_first = 32;
    font->m_last = 127;
    font->m_charset = 1;
    font->m_antialias = 2;
    // The texture frees its image, so it gets a copy of the built-in bytes.
    auto* png =
        static_cast<uint8_t*>(MemoryManager::Alloc(size_t(kDefaultFontPageSize), __FILE__, __LINE__, false));
    std::memcpy(png, kDefaultFontPage, size_t(kDefaultFontPageSize));
    const int32_t texture = Texture_CreateFromImage(png, kDefaultFontPageSize);
    const KVTexture* record = Texture_GetEntry(texture);
    SetWholePage(font, texture, record != nullptr ? record->width : 0,
                 record != nullptr ? record->height : 0);
    font->m_ownsGlyphs = true;
    for (const int16_t* g : kDefaultFontGlyphs)
        AddGlyph(font, g[0], g[1], g[2], g[3], g[4], g[5], g[6]);
    font->IndexGlyphs();
    return font;
}

CFontVX* MakeLegacyFont()
{
    auto* font = new CFontVX();
    font->m_name = KVStrDup("debug");
    font->m_size = 10.0f;
    font->m_first = kLegacyFirst;
    font->m_last = kLegacyFirst + kLegacyCount - 1;
    font->m_antialias = 3;
    font->m_texelPad = 0.5f;
    const int32_t texture =
        Texture_CreateFromDeviceTexture(EmbeddedImage_CreateTexture(kGlyphSheet), kSheetWidth, kSheetHeight);
    SetWholePage(font, texture, kSheetWidth, kSheetHeight);
    font->m_ownsGlyphs = true;
    for (int32_t i = 0; i < kLegacyCount; i++) {
        const std::array<uint8_t, 4>& r = kLegacyTable[size_t(i)];
        AddGlyph(font, kLegacyFirst + i, r[0], r[1], r[2], r[3], r[2], 0);
    }
    font->IndexGlyphs();
    return font;
}

} // namespace

CFontVX* Font_CreateDefault()
{
    if (g_DefaultFont == nullptr)
        g_DefaultFont = g_GameHeader.majorVersion2 ? MakeVersion2Font() : MakeLegacyFont();
    return g_DefaultFont;
}
