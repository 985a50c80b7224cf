// Splitting text into lines (breaks, widths, overlong words, spaces at a break), measuring,
// the text state, and where the alignments put lines (read back as pixels of the page
// font, whose glyphs are solid rectangles: 'H' 6 x 10 advancing 8, 'I' 3 x 10 one pixel in
// advancing 4, space advancing 4, line height 12).
#include "draw/text_layout.h"

#include "../platform/capture_console.h"
#include "draw/font.h"
#include "font_fixture.h"
#include "platform/console.h"

#include <gtest/gtest.h>

namespace {

class TextLayoutTest : public FontTest
{
  protected:
    void SetUp() override
    {
        StartAndClear(FontGame());
        GR_Text_SetFont(0);
    }

    void TearDown() override
    {
        GR_Text_ResetState();
        FontTest::TearDown();
    }

    static std::vector<std::string> Split(const char* text, int32_t width)
    {
        GR_Text_SelectFont();
        TStringList list;
        GR_Text_SplitLines(text, width, &list);
        std::vector<std::string> lines;
        for (const STextLine& line : list.lines) {
            std::string s;
            for (const uint32_t* c = line.text; *c != 0; c++)
                s += char(*c);
            lines.push_back(s);
        }
        return lines;
    }

    // Whether the pixel column x is lit at row y (white text on black).
    static bool Lit(int x, int y) { return Pixel(x, y) == kOpaqueWhite; }
};

TEST_F(TextLayoutTest, SplitsByBreaksWidthsAndWords)
{
    struct SCase
    {
        const char* text;
        int32_t width;
        std::vector<std::string> lines;
    };
    const SCase cases[] = {
        {"H\n\nI", -1, {"H", "", "I"}},
        {"HI\n", -1, {"HI"}}, // a break at the end adds no empty line
        {"H\r\nI", -1, {"H", "I"}},
        {"H\n\rI", -1, {"H", "I"}},
        {"H\r\rI", -1, {"H", "", "I"}},
        {"", -1, {}},
        {"HI HI", 20, {"HI", "HI"}},        // the limit falls inside the second word
        {"HIHI", 24, {"HIHI"}},             // exactly the width
        {"HHHH HI", 20, {"HHHH", "HI"}},    // an overlong first word stays whole
        {"HI   HI", 20, {"HI", "HI"}},      // spaces before a wrap are cut
        {"HI   HI", 13, {"HI", " ", "HI"}}, // only the first space goes with the break
        {"HI  \nHI", -1, {"HI  ", "HI"}},   // spaces before a break are kept
        {"HI  \nHI", 100, {"HI  ", "HI"}},
        {"H\tH", 10, {"H", "H"}},       // a tab is a break space
        {"H\xC2\xA0H", 10, {"H\xA0H"}}, // a no-break space is not
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Split(c.text, c.width), c.lines) << '"' << c.text << "\" width " << c.width;
}

TEST_F(TextLayoutTest, WidthZeroReportsThatNothingFits)
{
    CCaptureConsole output(g_OutputConsole);
    EXPECT_EQ(Split("HI", 0), std::vector<std::string>{});
    EXPECT_EQ(output.m_text.rfind("string \"HI\" with width 0 - unable to fit\ncallstack - ", 0), 0u)
        << output.m_text;
    output.m_text.clear();
    EXPECT_EQ(Split("\nHI", 0), std::vector<std::string>{""}); // the break's empty line comes first
    EXPECT_NE(output.m_text.find("unable to fit"), std::string::npos);
    GR_Text_Draw(10, 10, "HI", -1, 0);
    EXPECT_FALSE(Lit(10, 12));
}

TEST_F(TextLayoutTest, MeasuresTheWidestLineAndAllLines)
{
    struct SCase
    {
        const char* text;
        int32_t sep, width;
        int32_t wantWidth, wantHeight;
    };
    const SCase cases[] = {
        {"", -1, -1, 0, 0},
        {"HI", -1, -1, 12, 12},
        {"HI\nHIHI", -1, -1, 24, 24},
        {"HI\nHI", 30, -1, 12, 42}, // the line height, then the separation per further line
        {"HI", 30, -1, 12, 12},
        {"HI HI", -1, 20, 12, 24},
        {"HZ", -1, -1, 11, 12}, // Z draws (and measures) as the white rectangle
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(GR_Text_Width(c.text, c.sep, c.width), c.wantWidth) << c.text;
        EXPECT_EQ(GR_Text_Height(c.text, c.sep, c.width), c.wantHeight) << c.text;
    }
    EXPECT_EQ(GR_Text_Width(nullptr, -1, -1), 0);
    EXPECT_EQ(GR_Text_Height(nullptr, -1, -1), 0);
    Font_Get(0)->m_scaleY = 1.5f;
    EXPECT_EQ(GR_Text_Height("HI\nHI", -1, -1), 36);
}

TEST_F(TextLayoutTest, TextStateKeepsOnlyKnownValues)
{
    GR_Text_SetHalign(2);
    EXPECT_EQ(GR_Text_GetHalign(), 2);
    GR_Text_SetHalign(7);
    EXPECT_EQ(GR_Text_GetHalign(), 0);
    GR_Text_SetValign(1);
    EXPECT_EQ(GR_Text_GetValign(), 1);
    GR_Text_SetValign(-1);
    EXPECT_EQ(GR_Text_GetValign(), 0);
    GR_Text_SetFont(1);
    EXPECT_EQ(GR_Text_GetFont(), 1);
    GR_Text_SetFont(42);
    EXPECT_EQ(GR_Text_GetFont(), -1);
    EXPECT_EQ(GR_Text_SelectFont(), g_DefaultFont);
    // A deleted current font is noticed at the next text operation.
    GR_Text_SetFont(1);
    Font_Delete(1);
    EXPECT_EQ(GR_Text_GetFont(), 1);
    EXPECT_EQ(GR_Text_SelectFont(), g_DefaultFont);
}

TEST_F(TextLayoutTest, HorizontalAlignmentPlacesEachLineByItsWidth)
{
    struct SCase
    {
        int32_t halign;
        int hLeft; // first column of H when drawn at x = 30
    };
    const SCase cases[] = {{0, 30}, {1, 24}, {2, 18}};
    for (const SCase& c : cases) {
        Clear();
        GR_Text_SetHalign(c.halign);
        GR_Text_Draw(30, 5, "HI", -1, -1);
        EXPECT_FALSE(Lit(c.hLeft - 1, 8)) << c.halign;
        EXPECT_TRUE(Lit(c.hLeft, 8)) << c.halign;
        EXPECT_TRUE(Lit(c.hLeft + 5, 8)) << c.halign;
        EXPECT_FALSE(Lit(c.hLeft + 6, 8)) << c.halign; // the gap between H and I
        EXPECT_TRUE(Lit(c.hLeft + 9, 8)) << c.halign;
        EXPECT_FALSE(Lit(c.hLeft + 12, 8)) << c.halign;
    }
    Clear();
    GR_Text_SetHalign(1);
    GR_Text_Draw(30, 5, "HIH", -1, -1); // width 20: half of it exactly
    EXPECT_TRUE(Lit(20, 8));
    EXPECT_FALSE(Lit(19, 8));
}

TEST_F(TextLayoutTest, VerticalAlignmentOfThePlainAndTheGradientForms)
{
    struct SCase
    {
        const char* what;
        bool gradient;
        int32_t valign;
        float y; // three lines drawn here with separation 20 start at row 4
    };
    const SCase cases[] = {
        {"plain top", false, 0, 4},
        {"plain middle: 12 / 2 + 2 x 20 / 2", false, 1, 30},
        {"plain bottom: 12 + 2 x 20", false, 2, 56},
        {"gradient middle: 3 x 20 / 2", true, 1, 34},
        {"gradient bottom: 3 x 20", true, 2, 64},
    };
    for (const SCase& c : cases) {
        Clear();
        GR_Text_SetValign(c.valign);
        if (c.gradient)
            GR_Text_DrawColour(2, c.y, "H\nH\nH", 20, -1, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
        else
            GR_Text_Draw(2, c.y, "H\nH\nH", 20, -1);
        EXPECT_FALSE(Lit(3, 3)) << c.what;
        EXPECT_TRUE(Lit(3, 4)) << c.what;
        EXPECT_TRUE(Lit(3, 33)) << c.what << ": the second line ends 20 lower";
        EXPECT_FALSE(Lit(3, 34)) << c.what;
    }
}

TEST_F(TextLayoutTest, TransformedTextScalesTurnsAndDoesNotJumpAtTheThreshold)
{
    GR_Text_DrawTransformed(10, 10, "H", -1, -1, 2, 2, 0);
    EXPECT_TRUE(Lit(10, 10));
    EXPECT_TRUE(Lit(21, 29));
    EXPECT_FALSE(Lit(22, 20));
    EXPECT_FALSE(Lit(15, 30));
    for (const float angle : {0.0005f, 0.002f}) {
        Clear();
        GR_Text_DrawTransformed(10, 10, "H", -1, -1, 1, 1, angle);
        EXPECT_FALSE(Lit(9, 12)) << angle;
        EXPECT_TRUE(Lit(10, 10)) << angle;
        EXPECT_TRUE(Lit(15, 19)) << angle;
        EXPECT_FALSE(Lit(16, 15)) << angle;
        EXPECT_FALSE(Lit(12, 20)) << angle;
    }
    // A quarter turn counter-clockwise: the line runs up the screen, glyph tops to the left.
    Clear();
    GR_Text_DrawTransformed(10, 40, "H", -1, -1, 1, 1, 90);
    EXPECT_TRUE(Lit(10, 39));
    EXPECT_TRUE(Lit(19, 34));
    EXPECT_FALSE(Lit(20, 37));
    EXPECT_FALSE(Lit(12, 40));
}

} // namespace
