// Splitting text into lines (breaks, widths, overlong words, spaces at a break), measuring,
// the text state, the text boxes of sequence text tracks (paragraphs, wrapping, spacing and
// alignment in the box), and where the alignments put lines (read back as pixels of the page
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

namespace {

// Text boxes: in the page font H is 8 wide, I 4 and a space 4; the line height is 12.
class TextBoxTest : public TextLayoutTest
{
  protected:
    struct SLine
    {
        std::string text;
        float x, y, spacing, width;
        bool last;
        int32_t words;
    };
    struct SBox
    {
        std::vector<SLine> lines;
        float width = -1.0f, height = -1.0f;
    };

    static SBox Layout(const char* text, int32_t boxWidth, int32_t alignment, bool wrap, float lineSpacing = 0.0f,
                       float paragraphSpacing = 0.0f, int32_t boxHeight = 100)
    {
        GR_Text_SelectFont();
        TStringList list;
        SBox box;
        GR_Text_Layout(text, &list, boxWidth, boxHeight, alignment, wrap, 0.0f, lineSpacing, paragraphSpacing,
                       &box.width, &box.height);
        for (const STextLine& line : list.lines) {
            std::string s;
            for (const uint32_t* c = line.text; *c != 0; c++)
                s += char(*c);
            box.lines.push_back({s, line.x, line.y, line.spacing, line.width, line.lastOfParagraph != 0,
                                 line.wordCount});
        }
        return box;
    }

    static std::vector<std::string> Texts(const SBox& box)
    {
        std::vector<std::string> texts;
        for (const SLine& line : box.lines)
            texts.push_back(line.text);
        return texts;
    }
};

TEST_F(TextBoxTest, ParagraphsWithoutWrapStackByLineAndParagraphSpacing)
{
    const SBox box = Layout("HI\nH\nHHI", 100, 0, false, 3.0f, 5.0f);
    ASSERT_EQ(Texts(box), (std::vector<std::string>{"HI", "H", "HHI"}));
    const float ys[] = {0.0f, 15.0f, 30.0f};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(box.lines[i].y, ys[i]) << i;
        EXPECT_EQ(box.lines[i].last, i == 2) << i;
        EXPECT_EQ(box.lines[i].words, 0) << i;
    }
    EXPECT_EQ(box.lines[2].width, 20.0f);
    EXPECT_EQ(box.width, 20.0f);
    EXPECT_EQ(box.height, 3 * 12.0f + 2 * 3.0f);
}

TEST_F(TextBoxTest, BreaksMakeParagraphsAsCharactersPair)
{
    struct SCase
    {
        const char* text;
        std::vector<std::string> lines;
    };
    const SCase cases[] = {
        {"H\n", {"H"}}, // a trailing break adds no paragraph
        {"H\r\nI", {"H", "I"}},
        {"H\n\rI", {"H", "I"}},
        {"H\r\rI", {"H", "", "I"}},
        {"H\n\nI", {"H", "", "I"}},
        {"\n", {""}},
        {"", {}},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Texts(Layout(c.text, 100, 0, false)), c.lines) << "no wrap: " << c.text;
        // With wrap an empty paragraph makes no line but still takes its height.
        std::vector<std::string> nonEmpty;
        for (const std::string& s : c.lines)
            if (!s.empty()) nonEmpty.push_back(s);
        EXPECT_EQ(Texts(Layout(c.text, 100, 0, true)), nonEmpty) << "wrap: " << c.text;
    }
    const SBox gap = Layout("H\n  \nI", 100, 0, true, 2.0f, 1.0f);
    ASSERT_EQ(Texts(gap), (std::vector<std::string>{"H", "I"}));
    EXPECT_EQ(gap.lines[1].y, 2 * (12.0f + 2.0f + 1.0f));
    EXPECT_EQ(gap.height, 3 * 12.0f + 2 * 3.0f);
}

TEST_F(TextBoxTest, WrapBreaksBeforeTheWordThatDoesNotFit)
{
    struct SCase
    {
        const char* what;
        const char* text;
        int32_t box;
        std::vector<std::string> lines;
        std::vector<float> widths;
        std::vector<int32_t> words;
        float widest;
    };
    const SCase cases[] = {
        {"60 + 50 in 100", "HHHHHHHI HHHHHHI", 100, {"HHHHHHHI", "HHHHHHI"}, {60, 52}, {1, 1}, 60},
        {"an overlong first word gets its own line", "HHHHHHHHHHHHHHHHHHI HI", 100,
         {"HHHHHHHHHHHHHHHHHHI", "HI"}, {148, 12}, {1, 1}, 148},
        {"words that fit share a line, the gap not counted in the fit", "HHHH HHHH HHHH", 100,
         {"HHHH HHHH HHHH"}, {104}, {3}, 104},
        {"leading spaces are skipped, two spaces become one", "  HI  HI   HI", 100, {"HI HI HI"}, {44}, {3}, 44},
        {"spaces at a break go", "HHHHHHHH  HHHHHHHH  HI", 100, {"HHHHHHHH", "HHHHHHHH HI"}, {64, 80}, {1, 2},
         80},
        {"an overlong word at the end", "HI HHHHHHHHHHHHH", 100, {"HI", "HHHHHHHHHHHHH"}, {12, 104}, {1, 1}, 104},
    };
    for (const SCase& c : cases) {
        const SBox box = Layout(c.text, c.box, 0, true);
        ASSERT_EQ(Texts(box), c.lines) << c.what;
        for (size_t i = 0; i < box.lines.size(); i++) {
            EXPECT_EQ(box.lines[i].width, c.widths[i]) << c.what << " line " << i;
            EXPECT_EQ(box.lines[i].words, c.words[i]) << c.what << " line " << i;
            EXPECT_EQ(box.lines[i].y, 12.0f * float(i)) << c.what << " line " << i;
            EXPECT_EQ(box.lines[i].last, i + 1 == box.lines.size()) << c.what << " line " << i;
        }
        EXPECT_EQ(box.width, c.widest) << c.what;
    }
    // Without wrap the spaces stay.
    EXPECT_EQ(Texts(Layout("HI  HI", 10, 0, false)), std::vector<std::string>{"HI  HI"});
}

TEST_F(TextBoxTest, AlignmentsMoveLinesInsideTheBox)
{
    // Justified: a line of three words 80 wide in 100 spreads its two gaps by 10 each; the
    // paragraph's last line stays as it is.
    const SBox justified = Layout("HHH HHH HHH HHHHHH HH", 100, 3, true);
    ASSERT_EQ(Texts(justified), (std::vector<std::string>{"HHH HHH HHH", "HHHHHH HH"}));
    EXPECT_EQ(justified.lines[0].width, 80.0f);
    EXPECT_EQ(justified.lines[0].spacing, 10.0f);
    EXPECT_EQ(justified.lines[0].x, 0.0f);
    EXPECT_EQ(justified.lines[1].spacing, 0.0f);

    struct SCase
    {
        const char* what;
        int32_t alignment;
        bool wrap;
        float x, y; // of the line "HI" (12 wide) under a line 20 wide
    };
    const SCase cases[] = {
        {"centre in the box", 1, true, 44, 12},
        {"right in the box", 2, true, 88, 12},
        {"centre in the widest line without wrap", 1, false, 4, 12},
        {"right in the widest line without wrap", 2, false, 8, 12},
        {"middle: (100 - 24) / 2", 0x100, true, 0, 50},
        {"bottom: 100 - 24", 0x200, true, 0, 88},
        {"no vertical alignment without wrap", 0x201, false, 4, 12},
    };
    for (const SCase& c : cases) {
        const SBox box = Layout("HIH\nHI", 100, c.alignment, c.wrap);
        ASSERT_EQ(box.lines.size(), 2u) << c.what;
        EXPECT_EQ(box.lines[1].x, c.x) << c.what;
        EXPECT_EQ(box.lines[1].y, c.y) << c.what;
        EXPECT_EQ(box.height, 24.0f) << c.what;
    }
    // Text 40 high in a box 100 high moves down by 30.
    const SBox middle = Layout("H\nH\nH", 100, 0x100, true, 2.0f, 0.0f, 100);
    EXPECT_EQ(middle.height, 40.0f);
    EXPECT_EQ(middle.lines[0].y, 30.0f);
}

TEST_F(TextBoxTest, NullTextLeavesTheListAndDrawingPlacesTheLines)
{
    TStringList list;
    GR_Text_SelectFont();
    GR_Text_Layout("HI", &list, 100, 100, 3, true, 0, 0, 0, nullptr, nullptr);
    GR_Text_Layout(nullptr, &list, 100, 100, 0, true, 0, 0, 0, nullptr, nullptr);
    ASSERT_EQ(list.Count(), 1);

    // Justified lines draw their extra gap after each space: three words 32 wide in 40 get 4.
    GR_Text_Layout("H H H HHHH H", &list, 40, 40, 3, true, 0, 0, 0, nullptr, nullptr);
    ASSERT_EQ(list.Count(), 2);
    GR_Text_DrawLayout(2, 2, &list, 0.0f);
    int top = -1;
    for (int y = 2; y < 30 && top < 0; y++)
        if (Lit(2, y)) top = y;
    ASSERT_GE(top, 2);
    const int row = top + 2;
    EXPECT_TRUE(Lit(2 + 5, row));
    EXPECT_FALSE(Lit(2 + 6, row));
    EXPECT_FALSE(Lit(2 + 15, row)); // the space and its 4 extra pixels
    EXPECT_TRUE(Lit(2 + 16, row));
    EXPECT_FALSE(Lit(2 + 31, row));
    EXPECT_TRUE(Lit(2 + 32, row));
    EXPECT_TRUE(Lit(2, row + 12)); // the second line, one line height lower
    EXPECT_FALSE(Lit(2 + 35, row + 12)); // not justified: H right after the space
    EXPECT_TRUE(Lit(2 + 36, row + 12));
}

} // namespace
