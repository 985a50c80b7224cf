// truetype_writer.h: small TrueType font files for font tests: glyphs made of rectangles
// (each an outline of four on-curve points, in font units with y up from the baseline), a
// Unicode character map, horizontal metrics and an optional legacy 'kern' table. With
// coordinates on whole pixels at the size a test draws (units per em / pixels per em per
// pixel), FreeType's images and metrics are exact, so tests can name the pixels a glyph
// covers.
//
//   STrueTypeFont font;                      // 1024 units per em: 64 units a pixel at 16 ppem
//   font.glyphs.push_back({'H', 640, {{64, 0, 192, 640}, {384, 0, 512, 640}, {192, 256, 384, 384}}});
//   std::vector<uint8_t> ttf = TrueType_Build(font);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct STrueTypeRect
{
    int16_t xMin, yMin, xMax, yMax; // font units
};

struct STrueTypeGlyph
{
    uint32_t code = 0; // Unicode code point
    uint16_t advance = 0;
    std::vector<STrueTypeRect> rects{}; // none: an empty glyph (a space)
};

struct STrueTypeKerning
{
    uint32_t left, right; // code points
    int16_t value;        // font units
};

struct STrueTypeFont
{
    std::string family = "Lumeno Test";
    uint16_t unitsPerEm = 1024;
    int16_t ascender = 768, descender = -256, lineGap = 0;
    std::vector<STrueTypeGlyph> glyphs{}; // glyph 0 (.notdef, empty) comes before them
    std::vector<STrueTypeKerning> kerning{};
};

std::vector<uint8_t> TrueType_Build(const STrueTypeFont& font);
