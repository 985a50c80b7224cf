// Paths and motion grids as the vertex builder receives them: draw_path's line strip (one
// vertex per 4 pixels of length, placed at the start point or offset when absolute) and
// mp_grid_draw's cells in red and green.
#include "draw/draw_state.h"
#include "room/mp_grid.h"
#include "room/path.h"

#include "../draw/draw_fixture.h"

#include <gtest/gtest.h>

namespace {

class PathDisplayTest : public DrawTest
{
  protected:
    void SetUp() override
    {
        StartAndClear(SmallGame());
        GR_Draw_SetColour(0x00FF00);
        GR_Draw_SetAlpha(1.0f);
    }
    void TearDown() override
    {
        MPGrid_FreeAll();
        DrawTest::TearDown();
    }
    static std::vector<SVertexPlain> Strip()
    {
        const SVertexBuilderBatch b = VertexBuilder_GetOpenBatch();
        EXPECT_EQ(b.kind, kPrimLineStrip);
        EXPECT_EQ(b.layout, 16u);
        const auto* v = static_cast<const SVertexPlain*>(b.vertices);
        return b.layout == 16 ? std::vector<SVertexPlain>(v, v + b.count) : std::vector<SVertexPlain>{};
    }
};

TEST_F(PathDisplayTest, PathsDrawAsLineStrips)
{
    const int32_t open = Path_Add();
    Path_Find(open)->SetClosed(false);
    Path_Find(open)->AddPoint(10, 20, 100);
    Path_Find(open)->AddPoint(20, 20, 100);
    struct SCase
    {
        const char* what;
        double x, y, absolute;
        float firstX, secondX, y0;
    };
    // 10 pixels: 10 / 4 = 2.5 rounds to 2 vertices, at fractions 0 and 0.5.
    for (const SCase& c : {SCase{"relative: starts at the point given", 30, 5, 0, 30, 35, 5},
                           SCase{"absolute: the path's own place", 30, 5, 1, 10, 15, 20}}) {
        VertexBuilder_Flush();
        Do("draw_path", {N(open), N(c.x), N(c.y), N(c.absolute)});
        const std::vector<SVertexPlain> v = Strip();
        ASSERT_EQ(v.size(), 2u) << c.what;
        EXPECT_FLOAT_EQ(v[0].x, c.firstX) << c.what;
        EXPECT_FLOAT_EQ(v[1].x, c.secondX) << c.what;
        EXPECT_FLOAT_EQ(v[0].y, c.y0) << c.what;
        EXPECT_EQ(v[0].colour, g_DrawColour) << c.what;
    }

    // Closed: one vertex more, back at the start.
    const int32_t closed = Path_Add();
    Path_Find(closed)->AddPoint(0, 0, 100);
    Path_Find(closed)->AddPoint(8, 0, 100); // length 16: 4 vertices and the closing one
    VertexBuilder_Flush();
    Do("draw_path", {N(closed), N(0), N(0), N(1)});
    const std::vector<SVertexPlain> v = Strip();
    ASSERT_EQ(v.size(), 5u);
    EXPECT_FLOAT_EQ(v[2].x, 8.0f);
    EXPECT_FLOAT_EQ(v[4].x, 0.0f);

    // Under 2 pixels nothing is drawn; a missing path draws nothing.
    Path_Find(open)->ChangePoint(1, 11, 20, 100);
    VertexBuilder_Flush();
    Do("draw_path", {N(open), N(0), N(0), N(1)});
    Do("draw_path", {N(99), N(0), N(0), N(1)});
    EXPECT_EQ(VertexBuilder_GetOpenBatch().count, 0);
}

TEST_F(PathDisplayTest, GridCellsAreRedWhenBlocked)
{
    const double grid = TestGame_CallBuiltin("mp_grid_create", nullptr, {N(0), N(0), N(2), N(1), N(8), N(8)}).real;
    Do("mp_grid_add_cell", {N(grid), N(1), N(0)});
    Do("mp_grid_draw", {N(grid)});
    VertexBuilder_Flush();
    EXPECT_EQ(Pixel(3, 3), 0xFF008000u) << "free: green";
    EXPECT_EQ(Pixel(12, 3), 0xFF0000FFu) << "blocked: red";
    EXPECT_EQ(Pixel(20, 3), 0xFF000000u) << "outside the grid";
}

} // namespace
