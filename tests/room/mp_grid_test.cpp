// Motion grids through their built-ins in a loaded game: cells and rectangles, the
// breadth-first path with and without diagonals, what a failed search leaves, copying into
// a ds_grid, and the grids that cannot be made.
#include "room/mp_grid.h"

#include "room/path.h"
#include "room_fixture.h"

#include "vm/argument_readers.h"
#include "vm/vm_error.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Each test loads a game with a single room and drives the grids by built-in name, the way a
// script would, with every argument passed as a double. Real and ErrorOf turn a call into a number
// or an error text, and Points reads back the path that a search wrote. Grid handles index a table
// that outlives the fixture object, so TearDown empties it before the next test starts.
class MpGridTest : public RoomGameTest
{
  protected:
    void SetUp() override { Load(TestGame().Room("r0")); }
    void TearDown() override
    {
        // A grid left over here would keep its slot. GridsThatCannotBeMade expects its one
        // successful create to answer 0, which needs an empty table.
        MPGrid_FreeAll();
        RoomGameTest::TearDown();
    }
    static double Real(const char* name, std::vector<double> args)
    {
        std::vector<RValue> values;
        for (double a : args)
            values.push_back(RValue_MakeReal(a));
        RValue v = TestGame_CallBuiltin(name, nullptr, std::move(values));
        // Undefined becomes -9999, so a built-in that returns nothing cannot satisfy a check for
        // equality with 0, 1 or -1.
        const double d = RValue_Kind(v) == VALUE_UNDEFINED ? -9999 : RValue_ToReal(&v);
        RValue_Free(&v);
        return d;
    }
    static std::string ErrorOf(const char* name, std::vector<double> args)
    {
        try {
            // The number is dropped. An empty result means that nothing was raised, so comparing
            // with a message also proves that the call threw.
            Real(name, std::move(args));
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "";
    }
    static std::vector<std::pair<float, float>> Points(int32_t path)
    {
        std::vector<std::pair<float, float>> out;
        // The path must exist, as p is used without a check; the tests pass handles they got from
        // path_add.
        const CPath* p = Path_Find(path);
        for (int32_t i = 0; i < p->GetNumber(); ++i)
            out.emplace_back(p->GetPoint(i).x, p->GetPoint(i).y);
        return out;
    }
    using SPoints = std::vector<std::pair<float, float>>;
};

TEST_F(MpGridTest, PathsOnTheGrid)
{
    struct SCase
    {
        const char* what;
        std::vector<std::pair<int, int>> blocked;
        double xs, ys, xg, yg;
        bool diagonals;
        SPoints want;
    };
    // Cells are 32 pixels wide, so 16, 48 and 80 are the centres of cells 0, 1 and 2. The ends
    // keep the positions given, as the case from (10, 12) to (20, 22) shows; points between them
    // are cell centres. With (1, 0) blocked, the diagonal from (0, 0) to (1, 1) would pass beside
    // it, so the path goes down first and then right.
    const SCase cases[] = {
        {"straight, back from the goal left first, then up", {}, 16, 16, 80, 80, false,
         {{16, 16}, {16, 48}, {16, 80}, {48, 80}, {80, 80}}},
        {"diagonal", {}, 16, 16, 80, 80, true, {{16, 16}, {48, 48}, {80, 80}}},
        {"the cell itself: start then goal", {}, 10, 12, 20, 22, false, {{10, 12}, {20, 22}}},
        {"never beside a blocked cell", {{1, 0}}, 16, 16, 48, 48, true, {{16, 16}, {16, 48}, {48, 48}}},
        {"around a wall", {{1, 0}, {1, 1}}, 16, 16, 80, 16, true,
         {{16, 16}, {16, 48}, {16, 80}, {48, 80}, {80, 80}, {80, 48}, {80, 16}}},
    };
    for (const SCase& c : cases) {
        const double grid = Real("mp_grid_create", {0, 0, 3, 3, 32, 32});
        const double path = Real("path_add", {});
        for (const auto& [h, v] : c.blocked)
            Real("mp_grid_add_cell", {grid, double(h), double(v)});
        EXPECT_EQ(Real("mp_grid_path", {grid, path, c.xs, c.ys, c.xg, c.yg, c.diagonals ? 1.0 : 0.0}), 1) << c.what;
        EXPECT_EQ(Points(int32_t(path)), c.want) << c.what;
        // path_add makes closed paths, so it is the search that has to open this one.
        EXPECT_FALSE(Path_Find(int32_t(path))->GetClosed()) << c.what;
        // A free cell reads 0 and a blocked one -1. Anything above 0 would be a mark left by the
        // search, which could upset the next search on the same grid.
        for (int h = 0; h < 3; ++h)
            for (int v = 0; v < 3; ++v)
                EXPECT_LE(Real("mp_grid_get_cell", {grid, double(h), double(v)}), 0) << c.what << ": reset after";
        Real("mp_grid_destroy", {grid});
    }
}

TEST_F(MpGridTest, FailedSearchesLeaveThePath)
{
    const double grid = Real("mp_grid_create", {0, 0, 3, 3, 32, 32});
    const double path = Real("path_add", {});
    // One known point marks the path: a failed search that cleared or extended it would show up in
    // Points.
    Real("path_add_point", {path, 1, 2, 100});
    // 40 / 32 falls in column 1, and 0 to 95 spans rows 0 to 2.
    Real("mp_grid_add_rectangle", {grid, 40, 0, 40, 95}); // the middle column: no way across
    // This is the cell under (16, 80), used below first as a start and then as a goal.
    Real("mp_grid_add_cell", {grid, 0, 2});
    struct SCase
    {
        const char* what;
        double xs, ys, xg, yg;
    };
    for (const SCase& c : {SCase{"blocked start", 16, 80, 16, 16}, SCase{"blocked goal", 16, 16, 16, 80},
                           SCase{"start outside", -40, 16, 16, 16}, SCase{"goal outside", 16, 16, 200, 16},
                           SCase{"no way", 16, 16, 80, 16}}) {
        EXPECT_EQ(Real("mp_grid_path", {grid, path, c.xs, c.ys, c.xg, c.yg, 1}), 0) << c.what;
        EXPECT_EQ(Points(int32_t(path)), (SPoints{{1, 2}})) << c.what;
    }
    // An unknown grid only answers 0, while an unknown path raises an error.
    EXPECT_EQ(Real("mp_grid_path", {grid + 1, path, 16, 16, 16, 48, 1}), 0) << "unknown grid";
    EXPECT_EQ(ErrorOf("mp_grid_path", {grid, 99, 16, 16, 16, 48, 1}), "Trying to assign to a non-existing path.");
}

TEST_F(MpGridTest, CellsAndRectangles)
{
    // Four columns of 10 pixels from x = 100 and three rows of 20 from y = 50: the grid covers x
    // 100 to 139 and y 50 to 109.
    const double grid = Real("mp_grid_create", {100, 50, 4, 3, 10, 20});
    EXPECT_EQ(Real("mp_grid_get_cell", {grid + 1, 0, 0}), -1) << "unknown grid";
    EXPECT_EQ(Real("mp_grid_get_cell", {grid, 4, 0}), -1) << "outside";
    EXPECT_EQ(Real("mp_grid_get_cell", {grid, 3, 2}), 0);
    // Cells outside the grid also read -1, so the loops must keep to its exact size.
    const auto blocked = [&] {
        std::vector<std::pair<int, int>> out;
        for (int h = 0; h < 4; ++h)
            for (int v = 0; v < 3; ++v)
                if (Real("mp_grid_get_cell", {grid, double(h), double(v)}) == -1) out.emplace_back(h, v);
        return out;
    };
    // Cells (1..2, 0..1); corners in either order block the same cells; beyond the grid clips.
    const std::vector<std::pair<int, int>> want{{1, 0}, {1, 1}, {2, 0}, {2, 1}};
    // x: 15 / 10 gives column 1 and 25 / 10 column 2; y: 5 / 20 gives row 0 and 35 / 20 row 1.
    Real("mp_grid_add_rectangle", {grid, 115, 55, 125, 85});
    EXPECT_EQ(blocked(), want);
    Real("mp_grid_clear_all", {grid});
    Real("mp_grid_add_rectangle", {grid, 125, 85, 115, 55});
    EXPECT_EQ(blocked(), want);
    // The left and top edges clip to 0, 119 falls in column 1 and 200 clips to the last row, so
    // columns 0 and 1 are cleared whole.
    Real("mp_grid_clear_rectangle", {grid, 0, 0, 119, 200});
    EXPECT_EQ(blocked(), (std::vector<std::pair<int, int>>{{2, 0}, {2, 1}}));
    // Column (130 - 100) / 10 = 3 and row (100 - 50) / 20 = 2 are the last ones, so after clipping
    // just one cell is left to block.
    Real("mp_grid_add_rectangle", {grid, 130, 100, 100000, 100000});
    EXPECT_EQ(blocked(), (std::vector<std::pair<int, int>>{{2, 0}, {2, 1}, {3, 2}}));
    Real("mp_grid_clear_cell", {grid, 2, 0});
    // A column of -1 must be ignored, not wrapped into another cell.
    Real("mp_grid_add_cell", {grid, -1, 0});
    EXPECT_EQ(blocked(), (std::vector<std::pair<int, int>>{{2, 1}, {3, 2}}));

    // A destroyed grid answers nothing; its slot is the next grid's.
    Real("mp_grid_destroy", {grid});
    EXPECT_EQ(Real("mp_grid_get_cell", {grid, 2, 1}), -1);
    EXPECT_EQ(Real("mp_grid_create", {0, 0, 1, 1, 1, 1}), grid);
}

TEST_F(MpGridTest, CopyIntoDsGrid)
{
    // The grid is not square, so mixing up columns and rows would fail. The swapped target has the
    // same six cells but the wrong shape.
    const double grid = Real("mp_grid_create", {0, 0, 3, 2, 16, 16});
    Real("mp_grid_add_cell", {grid, 2, 1});
    const double target = Real("ds_grid_create", {3, 2});
    const double swapped = Real("ds_grid_create", {2, 3});
    Real("mp_grid_to_ds_grid", {grid, target});
    EXPECT_EQ(Real("ds_grid_get", {target, 2, 1}), -1);
    EXPECT_EQ(Real("ds_grid_get", {target, 0, 0}), 0);
    EXPECT_EQ(ErrorOf("mp_grid_to_ds_grid", {grid, swapped}), "Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    EXPECT_EQ(ErrorOf("mp_grid_to_ds_grid", {grid + 5, target}), "Invalid source or destination grid");
    EXPECT_EQ(ErrorOf("mp_grid_to_ds_grid", {grid, 77}), "Invalid source or destination grid");
}

TEST_F(MpGridTest, GridsThatCannotBeMade)
{
    struct SCase
    {
        const char* what;
        std::vector<double> args;
    };
    // 65536 x 65536 is 2 to the power 32, which wraps to 0 in 32 bits, so a product taken in that
    // width would look like an empty grid.
    const SCase cases[] = {
        {"cell width 0", {0, 0, 4, 4, 0, 8}},
        {"cell height 0", {0, 0, 4, 4, 8, 0}},
        {"negative cells", {0, 0, -4, 4, 8, 8}},
        {"more cells than 32 bits count", {0, 0, 65536, 65536, 8, 8}},
    };
    for (const SCase& c : cases) {
        // The capture lives for one pass of the loop, so each case has to produce its own message.
        CCaptureConsole debug(g_DebugConsole);
        EXPECT_EQ(Real("mp_grid_create", c.args), -1) << c.what;
        EXPECT_NE(debug.m_text.find("mp_grid_create: cannot make a grid"), std::string::npos) << c.what;
    }
    // Handle 0 also shows that the failed attempts above took no slot.
    EXPECT_EQ(Real("mp_grid_create", {0, 0, 0, 5, 8, 8}), 0) << "an empty grid is a grid";
}

} // namespace
