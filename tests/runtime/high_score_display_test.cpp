// draw_highscore in the page font of the font tests: names from the left edge, scores ending
// at the right edge, one row per rank a truncated tenth of the height apart.
#include "runtime/high_score.h"

#include "../draw/font_fixture.h"

#include <gtest/gtest.h>

#include <string>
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

    // The column at x as a text of '#' (lit) and '.' (dark), top to bottom.
    static std::string Column(int x)
    {
        std::string column;
        for (int y = 0; y < kFrameHeight; ++y)
            column += Lit(x, y) ? '#' : '.';
        return column;
    }

    // The same column with a glyph row starting at each of the tops.
    static std::string RowsAt(const std::vector<int>& tops)
    {
        std::string column(kFrameHeight, '.');
        for (int top : tops)
            for (int y = top; y < top + kGlyphHeight && y < kFrameHeight; ++y)
                column[size_t(y)] = '#';
        return column;
    }
};

TEST_F(HighScoreDrawTest, NamesStartLeftAndScoresEndRight)
{
    Do("highscore_add", {Text("HI"), N(1234)});
    Do("draw_highscore", {N(4), N(2), N(100), N(122)}); // rows 12 apart

    // Rank 0: "HI" from x 4 (H 6 wide, then I one pixel in from its place at 12); "1234" as
    // four fallback boxes (2 wide, 3 apart) ending at 100.
    const int y = 2 + 5;
    EXPECT_TRUE(Lit(4, y));
    EXPECT_TRUE(Lit(9, y));
    EXPECT_FALSE(Lit(10, y));
    EXPECT_TRUE(Lit(13, y));
    EXPECT_FALSE(Lit(87, y));
    EXPECT_TRUE(Lit(88, y));
    EXPECT_TRUE(Lit(98, y));
    EXPECT_FALSE(Lit(99, y));
    // Rank 1: "<nobody>" as eight boxes from x 4; "0" as one box ending at 100.
    const int below = 14 + 5;
    EXPECT_TRUE(Lit(4, below));
    EXPECT_TRUE(Lit(25, below));
    EXPECT_FALSE(Lit(96, below));
    EXPECT_TRUE(Lit(97, below));
    EXPECT_FALSE(Lit(99, below));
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
        EXPECT_EQ(Column(4), RowsAt(c.tops)) << c.y1 << " to " << c.y2;
    }
}

} // namespace
