// The glyph cache: its size from the character count, the cell layout and the order cells
// are taken in, rasterising with and without smoothing, pages too small for a cell, images
// larger than a cell, and more characters in one frame than the cache has cells.
#include "draw/glyph_cache.h"

#include "../platform/capture_console.h"
#include "draw/font.h"
#include "draw/text_layout.h"
#include "font_fixture.h"
#include "gfx/texture_backend.h"
#include "platform/console.h"

#include <gtest/gtest.h>

#include <set>

namespace {

class GlyphCacheTest : public FontTest
{
  protected:
    void TearDown() override
    {
        g_FontTexturePageSize = 1024;
        FontTest::TearDown();
    }

    static uint8_t AlphaAt(const GlyphCache& cache, int x, int y)
    {
        return cache.m_device->pixels[(size_t(y) * cache.m_device->width + x) * 4 + 3];
    }

    // Alpha values found in a rectangle of the cache texture.
    static std::set<int> AlphasIn(const GlyphCache& cache, int x, int y, int w, int h)
    {
        std::set<int> alphas;
        for (int row = y; row < y + h; row++)
            for (int column = x; column < x + w; column++)
                alphas.insert(AlphaAt(cache, column, row));
        return alphas;
    }

    // Advance 16 pixels, height 20 (ascender 12, descender 4, gap 4) at 16 pixels per em;
    // `codes` characters from U+0100 on, the first a 4 x 4 block.
    static STrueTypeFont ManyCodes(int codes)
    {
        STrueTypeFont font;
        font.lineGap = 256;
        for (int i = 0; i < codes; i++)
            font.glyphs.push_back({uint32_t(0x100 + i), 1024, {}});
        font.glyphs[0].rects = {{0, 0, 256, 256}};
        return font;
    }
};

TEST_F(GlyphCacheTest, CacheShrinksToTheCharacterCountAndFillsFromTheTail)
{
    StartAndClear(FontGame(), {{"many.ttf", TrueType_Build(ManyCodes(200))}});
    const int32_t index = Font_Add("many.ttf", 12, false, false, 32, 127);
    ASSERT_GE(index, 0);
    CFontVX* font = Font_Get(index);
    const GlyphCache& cache = font->m_cache;
    // 1024 x 1024 holds 2184 cells of 20 x 24, more than four per character (804): halved once.
    EXPECT_EQ(cache.m_width, 512);
    EXPECT_EQ(cache.m_height, 512);
    EXPECT_EQ(cache.m_cellWidth, 16);
    EXPECT_EQ(cache.m_cellHeight, 23); // 20 pixels and an eighth, rounded up
    EXPECT_EQ(cache.m_cellCount, 201); // the texture has room for 20 rows of 28
    EXPECT_EQ(cache.m_head->x, 2);
    EXPECT_EQ(cache.m_head->y, 2);
    // The first glyph drawn takes the last cell made: number 200, row 7, column 4.
    const FontGlyph* first = font->GetGlyph(0x100, true);
    EXPECT_EQ(first->x, 2 + 4 * 18);
    EXPECT_EQ(first->y, 2 + 7 * 25);
    EXPECT_EQ(first->w, 4);
    EXPECT_EQ(first->h, 12); // from the line's top down to the baseline
    EXPECT_EQ(AlphaAt(cache, first->x, first->y + 8), 255);
    EXPECT_EQ(AlphaAt(cache, first->x, first->y + 7), 0);
    EXPECT_EQ(AlphaAt(cache, first->x + 4, first->y + 8), 0);
    // A second lookup keeps the cell; the next character takes the cell before it.
    EXPECT_EQ(font->GetGlyph(0x100, true)->x, 2 + 4 * 18);
    const FontGlyph* second = font->GetGlyph(0x101, true);
    EXPECT_EQ(second->x, 2 + 3 * 18);
    EXPECT_EQ(second->y, 2 + 7 * 25);
}

TEST_F(GlyphCacheTest, WithoutSmoothingEveryPixelIsClearOrSolid)
{
    StartAndClear(FontGame());
    const char* text = "aSg@&%";
    for (const bool smooth : {false, true}) {
        g_FontAddAntialias = smooth;
        const int32_t index = Font_Add("DejaVuSans.ttf", 14, false, false, 32, 127);
        g_FontAddAntialias = true;
        ASSERT_GE(index, 0);
        CFontVX* font = Font_Get(index);
        std::set<int> alphas;
        for (const char* c = text; *c != '\0'; c++) {
            const FontGlyph* g = font->GetGlyph(*c, true);
            const std::set<int> cell =
                AlphasIn(font->m_cache, g->x, g->y, font->m_cache.m_cellWidth, font->m_cache.m_cellHeight);
            alphas.insert(cell.begin(), cell.end());
        }
        EXPECT_TRUE(alphas.count(255) == 1) << "smooth " << smooth;
        const bool onlyEnds = alphas.size() == 2 && alphas.count(0) == 1;
        EXPECT_EQ(onlyEnds, !smooth) << "smooth " << smooth << ": " << alphas.size() << " alpha values";
    }
}

TEST_F(GlyphCacheTest, PageWithoutRoomForACellGivesAFontThatDrawsNothing)
{
    StartAndClear(FontGame(), {{"fixture.ttf", TrueType_Build(FixtureFont())}});
    g_FontTexturePageSize = 16; // a cell of the fixture is 10 x 18 with its gaps
    CCaptureConsole console(g_DebugConsole);
    const int32_t index = Font_Add("fixture.ttf", 12, false, false, 32, 127);
    ASSERT_GE(index, 0);
    CFontVX* font = Font_Get(index);
    EXPECT_EQ(font->m_cache.m_cellCount, 0);
    EXPECT_NE(console.m_text.find("Glyph cache: no"), std::string::npos) << console.m_text;
    EXPECT_EQ(font->GetGlyph('B', true)->x, -1);
    GR_Text_SetFont(index);
    GR_Text_Draw(0, 0, "BHIT", -1, -1);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 40; x++)
            ASSERT_EQ(Pixel(x, y), kOpaqueBlack) << x << ", " << y;
    EXPECT_EQ(GR_Text_Width("BHIT", -1, -1), 34); // measuring still works
}

TEST_F(GlyphCacheTest, ImageWiderThanItsCellIsCutToTheCell)
{
    STrueTypeFont font = FixtureFont();
    font.glyphs.push_back({'W', 640, {{0, 0, 1536, 640}}}); // 24 pixels wide, cells are 10
    StartAndClear(FontGame(), {{"wide.ttf", TrueType_Build(font)}});
    const int32_t index = Font_Add("wide.ttf", 12, false, false, 32, 127);
    ASSERT_GE(index, 0);
    CFontVX* f = Font_Get(index);
    const GlyphCache& cache = f->m_cache;
    ASSERT_EQ(cache.m_cellWidth, 10);
    const FontGlyph* neighbour = f->GetGlyph('B', true);
    const FontGlyph* wide = f->GetGlyph('W', true); // the cell before B's, on B's left
    ASSERT_EQ(wide->y, neighbour->y);
    ASSERT_EQ(wide->x + cache.m_cellWidth + 2, neighbour->x);
    EXPECT_EQ(wide->w, cache.m_cellWidth);
    EXPECT_EQ(AlphaAt(cache, wide->x + cache.m_cellWidth - 1, wide->y + 5), 255);
    EXPECT_EQ(AlphasIn(cache, wide->x + cache.m_cellWidth, wide->y, 2, cache.m_cellHeight), std::set<int>{0});
    EXPECT_EQ(AlphaAt(cache, neighbour->x, neighbour->y + 2), 0); // B's rows start at 4; W's at 2
}

TEST_F(GlyphCacheTest, MoreCharactersInOneFrameThanCellsStillShowsEachOfThem)
{
    // Six characters, each a bar two pixels high at its own height: character k covers rows
    // 2k and 2k + 1 of the line and columns 0 to 5 of its 8-pixel advance.
    STrueTypeFont font;
    font.ascender = 1024;
    font.descender = 0;
    const char* text = "abcdef";
    for (int k = 0; k < 6; k++) {
        const int16_t top = int16_t(1024 - 128 * k);
        font.glyphs.push_back({uint32_t(text[k]), 512, {{0, int16_t(top - 128), 384, top}}});
    }
    StartAndClear(FontGame(), {{"bars.ttf", TrueType_Build(font)}});
    g_FontTexturePageSize = 32; // two cells of 8 x 18
    const int32_t index = Font_Add("bars.ttf", 12, false, false, 32, 127);
    ASSERT_GE(index, 0);
    ASSERT_EQ(Font_Get(index)->m_cache.m_cellCount, 2);
    GR_Text_SetFont(index);
    GR_Text_Draw(0, 0, text, -1, -1);
    for (int k = 0; k < 6; k++) {
        for (int row = 0; row < 12; row++) {
            const bool bar = row / 2 == k;
            EXPECT_EQ(Pixel(8 * k + 2, row), bar ? kOpaqueWhite : kOpaqueBlack) << text[k] << " row " << row;
        }
    }
}

} // namespace
