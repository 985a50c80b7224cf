// font.h: CFontVX, the engine's text asset, its glyph records and the font table.
// A font is a table of glyphs sorted by character, drawn from one texture: a page entry of
// the game's texture pages (fonts of the data file and the built-in default fonts), the
// frames of a sprite (sprite fonts), or its own glyph cache filled by FreeType from a font
// file (font_add).
// Invariants: m_glyphs is ascending by character, and m_lowIndex answers for it (every
// builder ends with IndexGlyphs); records of data-file fonts lie inside the loaded data file
// (checked by the reader), every other font owns its records; a slot of the table is never
// reused once a font leaves it. Main thread only.
#pragma once

#include "draw/glyph_cache.h"

#include <cstdint>
#include <vector>

struct TexturePageEntry;

// One glyph; kerningCount pairs {int16 character, int16 amount} follow it in memory,
// ascending by character. The layout is the FONT chunk's.
struct FontGlyph
{
    uint16_t ch;
    int16_t x, y;   // image on the page or cache cell; -1, -1 while a font-file glyph is not cached
    int16_t w;      // image width; sprite fonts: the frame index
    int16_t h;      // image height; font-file fonts: from the line's top to the image's bottom
    int16_t shift;  // advance to the next pen position
    int16_t offset; // pen to the image's left edge
    int16_t kerningCount;

    const int16_t* Kerning() const { return reinterpret_cast<const int16_t*>(this + 1); }
    int16_t* Kerning() { return reinterpret_cast<int16_t*>(this + 1); }
};
static_assert(sizeof(FontGlyph) == 16); // the data file's record

constexpr int32_t kFallbackGlyph = 0x25AF; // white vertical rectangle

extern int32_t g_FontTexturePageSize; // font_texture_page_size: side of a new glyph cache
extern bool g_FontAddAntialias;       // font_add_enable_aa: smoothing of fonts added later

class CFontVX
{
  public:
    // An empty font for the FONT reader.
    CFontVX();
    // A sprite font: one glyph per character (UTF-8), frame j for character j.
    CFontVX(int32_t sprite, const char* characters, bool proportional, int32_t separation);
    // A font-file font (font_add); m_valid says whether it could be built.
    CFontVX(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
    virtual ~CFontVX();
    CFontVX(const CFontVX&) = delete;
    CFontVX& operator=(const CFontVX&) = delete;

    // Releases everything the font holds and returns it to the defaults.
    void Clear();
    // Reads a FONT entry (whose fixed fields the reader has checked); false after reporting
    // a malformed entry.
    bool LoadFromChunk(uint8_t* entry, uint8_t* fileStart, bool newLayout);
    // Builds the face, the glyph records and the cache from the font file (font_add).
    bool LoadFontFile();

    // The glyph of character c, else that of U+25AF, else null. With `cache`, a font-file
    // glyph is rasterised into the cache when it is not there, and its cell is stamped.
    FontGlyph* GetGlyph(int32_t c, bool cache);
    // The amount of the pair (previous, g), or null.
    const int16_t* FindKerning(int32_t previous, const FontGlyph* g) const;
    int32_t GetCharShift(int32_t c);
    // The line height times the y scale, truncated; the text is not looked at.
    int32_t GetHeight(const char* text) const;
    // Width of one line of code points (each step truncated); 0 for null or empty.
    int32_t GetLineWidth(const uint32_t* line, float spacing);
    float GetRangeWidth(const uint32_t* text, int32_t count, float spacing);
    // The page entry's address, else the texture id.
    int64_t GetTextureHandle() const;
    void FreeTexture();
    int32_t GlyphCount() const { return int32_t(m_glyphs.size()); }
    // Records the lookup of the characters below 256 after the glyph table was built.
    void IndexGlyphs();

    // Line renderers (glyph_quads.cpp): one line of code points from the pen position.
    void DrawLine(float x, float y, const uint32_t* line, uint32_t colour, float alpha);
    void DrawLineColour(float x, float y, const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4, float alpha);
    void DrawLineSpaced(float x, float y, const uint32_t* line, uint32_t colour, float alpha,
                        float letterSpacing, float wordSpacing);
    // The scales include the font's own; the angle is in degrees.
    void DrawLineTransformed(float x, float y, const uint32_t* line, float xScale, float yScale, float angle,
                             uint32_t colour, float alpha);
    void DrawLineTransformedColour(float x, float y, const uint32_t* line, float xScale, float yScale,
                                   float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                   float alpha);

    char* m_name = nullptr;               // family name; owned
    TexturePageEntry* m_page = nullptr;   // page fonts; the built-in fonts own theirs
    std::vector<FontGlyph*> m_glyphs;     // ascending by character
    uint8_t* m_fontFile = nullptr;        // font-file fonts: the file, held while the face lives
    GlyphCache m_cache;                   // font-file fonts
    std::vector<GlyphCacheCell*> m_cells; // font-file fonts: the cell of each glyph, or null
    int32_t m_fontFileSize = 0;
    float m_size = 12.0f; // points
    int32_t m_ascenderOffset = 0;
    int32_t m_ascender = 0;
    int32_t m_charset = 0;
    int32_t m_antialias = 0; // 0 off, else a level
    int32_t m_first = 32, m_last = 128;
    int32_t m_spriteIndex = -1;
    int32_t m_pageWidth = 0, m_pageHeight = 0;
    int32_t m_lineHeight = 0;
    int32_t m_texture = -1; // font-file fonts: the cache texture
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
    float m_texelPad = 0.0f;
    bool m_bold = false, m_italic = false;
    bool m_valid = true;
    bool m_ownsGlyphs = false; // every record was allocated by the font
    bool m_ownsPage = false;

  private:
    int32_t FindIndex(int32_t c) const;
    void SetMaxGlyphHeight();

    // The binary search's answer for each character below 256 (-1: none), so that the
    // common characters cost one load per glyph drawn.
    int16_t m_lowIndex[256];
};

// A record with room for `pairs` kerning pairs (FontGlyph_Free releases it).
FontGlyph* FontGlyph_Alloc(int32_t pairs);
void FontGlyph_Free(FontGlyph* glyph);

// The table.
void Font_Init();
bool FONT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
CFontVX* Font_Get(int32_t index);
bool Font_Exists(int32_t index);
int32_t Font_Find(const char* name);
const char* Font_GetName(int32_t index);
int32_t Font_Count();
int32_t Font_CountLive();
bool Font_Delete(int32_t index);
// Each appends a run-time font named "__newfont<index>"; -1 when it cannot be built.
int32_t Font_Add(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
// Characters first, first + 1, ... one per frame of the sprite.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation);
// Rebuilds a slot (inside the table, emptied or not) as a sprite font; the slot keeps its
// name. False, and the slot as it was, when the font cannot be built.
bool Font_ReplaceSprite(int32_t font, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t font, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation);
void Font_FreeAll();

// The built-in default font (the version-2 one for games of major version 2 and up, else
// the legacy one), made on first need and kept in g_DefaultFont until Font_FreeDefault.
extern CFontVX* g_DefaultFont;
CFontVX* Font_CreateDefault();
