// draw_highscore in the page font of the font tests: names from the left edge, scores ending
// at the right edge, one row per rank a truncated tenth of the height apart.
#include "runtime/high_score.h"

#include "../draw/font_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kGlyphHeight = 10; // every glyph of the page font is 10 pixels high
constexpr int kFrameWidth = 128, kFrameHeight = 140;

class HighScoreDrawTest : public FontTest
{
  protected:
    // The page font in a window tall enough for ten rows.
    void SetUp() override
    {
        TestGame game = FontGame();
        game.Header().windowWidth = kFrameWidth;
        game.Header().windowHeight = kFrameHeight;
        StartAndClear(game);
        Do("draw_set_font", {N(0)});
    }

    static bool Lit(int x, int y) { return Pixel(x, y) != kOpaqueBlack; }

    // The row at y, left to right, as a text of '#' (lit) and '.' (dark).
    static std::string Row(int y)
    {
        std::string row;
        for (int x = 0; x < kFrameWidth; ++x)
            row += Lit(x, y) ? '#' : '.';
        return row;
    }

    // The column at x, top to bottom, the same way.
    static std::string Column(int x)
    {
        std::string column;
        for (int y = 0; y < kFrameHeight; ++y)
            column += Lit(x, y) ? '#' : '.';
        return column;
    }

    // A dark line of that length with the spans (first pixel, length) lit.
    static std::string Spans(int length, const std::vector<std::pair<int, int>>& spans)
    {
        std::string line(size_t(length), '.');
        for (const auto& [first, count] : spans)
            for (int i = first; i < first + count && i < length; ++i)
                line[size_t(i)] = '#';
        return line;
    }
};

TEST_F(HighScoreDrawTest, NamesStartLeftAndScoresEndRight)
{
    Do("highscore_add", {Text("HI"), N(1234)});
    Do("draw_highscore", {N(4), N(2), N(100), N(122)}); // rows 12 apart, from y 2

    // Rank 0: H (6 wide) from 4, I one pixel in from its place at 12; "1234" as four
    // fallback boxes (2 wide, 3 apart) ending at 100.
    EXPECT_EQ(Row(2 + 5), Spans(kFrameWidth, {{4, 6}, {13, 3}, {88, 2}, {91, 2}, {94, 2}, {97, 2}}));
    // Rank 1: "<nobody>" as eight boxes from 4; "0" as one box ending at 100.
    EXPECT_EQ(
        Row(14 + 5),
        Spans(kFrameWidth, {{4, 2}, {7, 2}, {10, 2}, {13, 2}, {16, 2}, {19, 2}, {22, 2}, {25, 2}, {97, 2}}));
}

TEST_F(HighScoreDrawTest, RowStepIsATenthOfTheHeightTruncatedTowardZero)
{
    struct SCase
    {
        int y1, y2;
        std::vector<int> tops;
    };
    const SCase cases[] = {
        {0, 129, {0, 12, 24, 36, 48, 60, 72, 84, 96, 108}},     // 12.9 gives 12
        {120, 15, {120, 110, 100, 90, 80, 70, 60, 50, 40, 30}}, // -10.5 gives -10
        {5, 5, {5}},                                            // every row on the first
    };
    for (const SCase& c : cases) {
        Clear();
        Do("draw_highscore", {N(4), N(c.y1), N(100), N(c.y2)});
        std::vector<std::pair<int, int>> rows;
        for (int top : c.tops)
            rows.emplace_back(top, kGlyphHeight);
        EXPECT_EQ(Column(4), Spans(kFrameHeight, rows)) << c.y1 << " to " << c.y2;
    }
}

} // namespace
