// Grid cells blocked under instances: whole boxes, or only the cells a precise mask meets.
#include "room/mp_grid.h"

#include "collision_fixture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

class MpGridInstancesTest : public CollisionTest
{
  protected:
    void TearDown() override
    {
        MPGrid_FreeAll();
        CollisionTest::TearDown();
    }
    // The blocked cells of a 4 x 4 grid of 16-pixel cells at the origin.
    static std::vector<std::pair<int, int>> Blocked(double grid)
    {
        std::vector<std::pair<int, int>> out;
        for (int h = 0; h < 4; ++h)
            for (int v = 0; v < 4; ++v)
                if (TestGame_CallReal("mp_grid_get_cell", nullptr,
                                      {RValue_MakeReal(grid), RValue_MakeReal(h), RValue_MakeReal(v)}) == -1)
                    out.emplace_back(h, v);
        return out;
    }
    static void AddInstances(double grid, const char* object, bool precise)
    {
        TestGame_CallReal(
            "mp_grid_add_instances", nullptr,
            {RValue_MakeReal(grid), RValue_MakeReal(Object_FindByName(object)), RValue_MakeReal(precise)});
    }
};

TEST_F(MpGridInstancesTest, BoxesBlockTheirCellsAndPreciseMasksOnlyWhatTheyMeet)
{
    LoadShapes();
    const double grid = MPGrid_Create(0, 0, 4, 4, 16, 16);
    Make("o_block", 16, 16); // box 16..31: exactly cell (1, 1)
    Make("o_dot", 40, 0);    // box over cells 2..3, its one pixel at (48, 8) in cell (3, 0)
    Make("o_masked", 0, 48); // a mask of its own: the whole box, even for a precise sprite
    Make("o_none", 0, 0);    // no sprite: no box to block
    AddInstances(grid, "o_block", false);
    EXPECT_EQ(Blocked(grid), (std::vector<std::pair<int, int>>{{1, 1}}));
    AddInstances(grid, "o_dot", false); // its sprite is its precise mask
    EXPECT_EQ(Blocked(grid), (std::vector<std::pair<int, int>>{{1, 1}, {3, 0}}));
    AddInstances(grid, "o_masked", false);
    EXPECT_EQ(Blocked(grid), (std::vector<std::pair<int, int>>{{0, 3}, {1, 1}, {3, 0}}));
    AddInstances(grid, "o_none", true);
    AddInstances(grid, "o_nothing_of_that_name", true);
    EXPECT_EQ(Blocked(grid).size(), 3u);
}

} // namespace
