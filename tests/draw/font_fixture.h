// font_fixture.h: games with fonts for the font and text tests. The page font's glyphs are
// solid white rectangles on a 64 x 16 page, so a drawn glyph covers exactly the pixels of
// its rectangle; the TrueType fixture is made of rectangles on whole pixels at 12 points
// (16 pixels per em), so FreeType's images are exact too.
#pragma once

#include "draw/font.h"
#include "draw/text_layout.h"
#include "draw_fixture.h"
#include "gamewriter/image_writer.h"
#include "gamewriter/truetype_writer.h"
#include "gfx/render_target.h"
#include "gfx/vertex_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

constexpr uint32_t kOpaqueBlack = 0xFF000000u, kOpaqueWhite = 0xFFFFFFFFu;

// Glyphs of the page font "fnt_page" (font 0): rectangles on the page, two clear pixels apart.
constexpr int16_t kPageEntryX = 0, kPageEntryY = 0;
const std::vector<SFontGlyph> kPageGlyphs = {
    {' ', 62, 1, 0, 10, 4, 0},  {'A', 18, 1, 5, 10, 7, 1, {{'H', -2}}}, // after H it moves 2 pixels left
    {'H', 1, 1, 6, 10, 8, 0},   {'I', 9, 1, 3, 10, 4, 1},
    {'W', 25, 1, 9, 10, 10, 0}, {0x25AF, 14, 1, 2, 10, 3, 0},
};

class FontTest : public DrawTest
{
  protected:
    // White where a glyph of kPageGlyphs lies, clear elsewhere.
    static std::vector<uint8_t> PagePNG()
    {
        std::vector<uint8_t> rgba(64 * 16 * 4, 0);
        for (size_t i = 0; i < rgba.size(); i += 4)
            rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
        for (const SFontGlyph& g : kPageGlyphs)
            for (int y = g.y; y < g.y + g.h; y++)
                for (int x = g.x; x < g.x + g.w; x++)
                    rgba[(size_t(y) * 64 + x) * 4 + 3] = 255;
        return Image_EncodePNG(rgba, 64, 16);
    }

    // Font 0 "fnt_page" (kPageGlyphs, line height 12), font 1 "fnt_nobox" (H and I only, no
    // U+25AF), both on page entry 0.
    static TestGame FontGame()
    {
        TestGame game = SmallGame();
        game.Texture({.width = 64, .height = 16, .image = PagePNG()});
        game.PageEntry({kPageEntryX, kPageEntryY, 64, 16, 0, 0, 64, 16, 64, 16, 0});
        game.Font(
            {.name = "fnt_page", .family = "Page", .pageEntry = 0, .lineHeight = 12, .glyphs = kPageGlyphs});
        game.Font({.name = "fnt_nobox",
                   .family = "NoBox",
                   .pageEntry = 0,
                   .glyphs = {kPageGlyphs[2], kPageGlyphs[3]}});
        return game;
    }

    void StartAndClear(const TestGame& game,
                       const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files = {})
    {
        Start(game, files);
        Clear();
    }

    static void Clear()
    {
        VertexBuilder_Flush();
        GR_D3D_Clear(kOpaqueBlack, 1.0f, 3);
    }

    // The fixture TrueType font at 16 pixels per em (64 units a pixel): ascender 12 pixels,
    // descender 4, line gap 0. 'H' is two 2-pixel stems with a bar, 'I' one stem, 'B' a
    // block 8 pixels wide and 8 high, 'T' reaches below the baseline; space is empty.
    static STrueTypeFont FixtureFont()
    {
        STrueTypeFont font;
        font.glyphs = {
            {' ', 384, {}},
            {'B', 640, {{64, 0, 576, 512}}},
            {'H', 640, {{64, 0, 192, 640}, {384, 0, 512, 640}, {192, 256, 384, 384}}},
            {'I', 320, {{64, 0, 192, 640}}},
            {'T', 576, {{0, -192, 512, 640}}},
        };
        return font;
    }

    // Code points of a UTF-8 text, zero-terminated, for the font's own measures.
    static std::vector<uint32_t> Line(const char* text)
    {
        std::vector<uint32_t> line;
        for (const char* c = text; *c != '\0'; c++)
            line.push_back(uint8_t(*c));
        line.push_back(0);
        return line;
    }
};
