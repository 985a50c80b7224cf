// font_writer.h: the FONT chunk of a test game: one entry per font (0 for an empty slot) in
// the layout of the game's bytecode version (17 and up: float size, ascender fields and line
// height; before: int32 size, no ascender fields), then its glyph records with their
// kerning pairs.
//
//   TestGame()
//       .PageEntry({0, 0, 64, 16, 0, 0, 64, 16, 64, 16, 0})
//       .Font({.name = "fnt_small", .family = "Small", .pageEntry = 0,
//              .glyphs = {{'A', 0, 0, 6, 8, 7, 0}, {'B', 8, 0, 6, 8, 7, 0, {{'A', -1}}}}})
//
// Glyphs are written in the order given (the loader expects them ascending by character).
// `glyphCountWord` writes a different count than the glyphs given, and `glyphOffsets`
// replaces the offset table, so a test can make entries that lie about their sizes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gamewriter/data_file_image.h"

struct SFontGlyph
{
    uint16_t ch = 0;
    int16_t x = 0, y = 0, w = 0, h = 0;
    int16_t shift = 0, offset = 0;
    std::vector<std::pair<int16_t, int16_t>> kerning{}; // (previous character, amount), ascending
};

struct SFont
{
    std::string name{};
    std::string family{}; // empty: offset 0
    float size = 12.0f;   // written as an int32 before bytecode 17
    bool bold = false, italic = false;
    uint16_t first = 32;
    uint8_t charset = 0;
    uint8_t antialiasWord = 0; // bits 24-31 of the word at 20: the level plus 1, 0 for none
    int32_t last = 127;
    int32_t pageEntry = -1; // declaration index; -1 writes offset 0
    float scaleX = 1.0f, scaleY = 1.0f;
    int32_t ascenderOffset = 0, ascender = 0, lineHeight = 0; // bytecode 17 and up
    std::vector<SFontGlyph> glyphs{};
    std::optional<int32_t> glyphCountWord{};
    std::optional<std::vector<uint32_t>> glyphOffsets{}; // written as given instead of the records' offsets
    bool empty = false;                                  // an empty slot (offset 0)
};

using FontPageEntryRef = std::function<void(int32_t pageEntry)>;

void FontWriter_WriteFONT(CDataFileImage& image, const std::vector<SFont>& fonts, bool newLayout,
                          const std::function<void(const std::string&)>& stringRef,
                          const FontPageEntryRef& pageEntryRef);
