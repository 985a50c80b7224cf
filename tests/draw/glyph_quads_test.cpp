// The line renderers, read back as pixels of the page font (solid rectangles): kerning
// between neighbours, the gradient across a line (and a line of width 0), the spaced form
// of text boxes and the transformed gradient form.
#include "draw/font.h"

#include "font_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;

class GlyphQuadsTest : public FontTest
{
  protected:
    void SetUp() override { StartAndClear(FontGame()); }

    static bool Lit(int x, int y) { return Pixel(x, y) != kOpaqueBlack; }
    static int Red(uint32_t pixel) { return int(pixel & 0xFF); }
    static int Blue(uint32_t pixel) { return int((pixel >> 16) & 0xFF); }
};

TEST_F(GlyphQuadsTest, KerningMovesTheGlyphThatFollowsItsPair)
{
    CFontVX* font = Font_Get(0);
    font->DrawLine(0, 0, Line("HA").data(), 0xFFFFFF, 1.0f);
    // H covers 0-5; A (one pixel in) would start at 9, but after H it moves 2 to the left.
    EXPECT_TRUE(Lit(5, 5));
    EXPECT_FALSE(Lit(6, 5));
    EXPECT_TRUE(Lit(7, 5));
    EXPECT_TRUE(Lit(11, 5));
    EXPECT_FALSE(Lit(12, 5));
    Clear();
    font->DrawLine(0, 20, Line("IA").data(), 0xFFFFFF, 1.0f);
    EXPECT_FALSE(Lit(4, 25));
    EXPECT_TRUE(Lit(5, 25)); // no pair after I
    Clear();
    font->DrawLine(0, 20,
                   Line("H\x01"
                        "A")
                       .data(),
                   0xFFFFFF, 1.0f); // the white rectangle between
    EXPECT_TRUE(Lit(12, 25));       // A after it: 8 + 3 + 1
    EXPECT_FALSE(Lit(11, 25));
}

TEST_F(GlyphQuadsTest, GradientRunsFromTheLineStartToItsEnd)
{
    CFontVX* font = Font_Get(0);
    font->DrawLineColour(0, 0, Line("HI").data(), kRed, kBlue, kBlue, kRed, 1.0f);
    const uint32_t start = Pixel(0, 5), end = Pixel(11, 5);
    EXPECT_GT(Red(start), 200) << std::hex << start;
    EXPECT_LT(Blue(start), 60) << std::hex << start;
    EXPECT_GT(Blue(end), 200) << std::hex << end;
    EXPECT_LT(Red(end), 60) << std::hex << end;
    EXPECT_EQ(Pixel(6, 5), kOpaqueBlack);
}

TEST_F(GlyphQuadsTest, GradientOfALineOfWidthZeroTakesItsStartColours)
{
    CFontVX* font = Font_Get(1);
    for (FontGlyph* g : font->m_glyphs)
        g->shift = 0;
    font->DrawLineColour(4, 4, Line("H").data(), kRed, kBlue, kBlue, kRed, 1.0f);
    EXPECT_EQ(Pixel(4, 6), 0xFF0000FFu);
    EXPECT_EQ(Pixel(9, 13), 0xFF0000FFu);
    Clear();
    font->DrawLineTransformedColour(4, 4, Line("H").data(), 1, 1, 0, kRed, kBlue, kBlue, kRed, 1.0f);
    EXPECT_EQ(Pixel(9, 13), 0xFF0000FFu);
}

TEST_F(GlyphQuadsTest, SpacedLinesAddLetterAndWordSpacing)
{
    CFontVX* font = Font_Get(0);
    // Drawn from the line's top plus (line height - ascender) = 12; H advances 8 + 2, the
    // space 4 + 2 + 5.
    font->DrawLineSpaced(0, 0, Line("H H").data(), 0xFFFFFF, 1.0f, 2.0f, 5.0f);
    EXPECT_FALSE(Lit(0, 11));
    EXPECT_TRUE(Lit(0, 12));
    EXPECT_TRUE(Lit(5, 21));
    EXPECT_FALSE(Lit(20, 15));
    EXPECT_TRUE(Lit(21, 15));
    EXPECT_TRUE(Lit(26, 15));
    EXPECT_FALSE(Lit(27, 15));
}

TEST_F(GlyphQuadsTest, TransformedGradientFormPlacesGlyphsLikeThePlainForm)
{
    CFontVX* font = Font_Get(0);
    font->DrawLineTransformedColour(10, 10, Line("HI").data(), 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                    0xFFFFFF, 1.0f);
    EXPECT_FALSE(Lit(9, 12));
    EXPECT_TRUE(Lit(10, 10));
    EXPECT_TRUE(Lit(15, 19));
    EXPECT_FALSE(Lit(16, 15));
    EXPECT_TRUE(Lit(19, 15)); // I
    EXPECT_FALSE(Lit(15, 20));
}

} // namespace
