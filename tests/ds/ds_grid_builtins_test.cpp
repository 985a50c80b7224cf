// ds_grid_ built-ins: the accessors' bounds lines, set_pre/set_post, regions, searches.
#include "builtin_fixture.h"

namespace {

using DsGridBuiltinsTest = DsBuiltinTest;

// Grids are driven through the built-ins by name, with the handle kept as the real that
// ds_grid_create returned. Results are checked by reading cells or sums back, and failures through
// the recorded console or the raised message. An index outside the grid is reported and the call
// goes on, while a grid that does not exist raises.
TEST_F(DsGridBuiltinsTest, AccessorsReportCellsOutsideTheGrid)
{
    double g = Real("ds_grid_create", {R(10), R(5)});
    EXPECT_EQ(Call("ds_grid_get", {R(g), R(10), R(0)}).kind, VALUE_UNDEFINED);
    Call("ds_grid_set", {R(g), R(0), R(5), R(1)});
    EXPECT_EQ(m_console.m_text, "Grid 0, index out of bounds reading [10,0] - size is [10,5]\n"
                                "Grid 0, index out of bounds writing [0,5] - size is [10,5]\n");
    // New cells hold 0, so a zero sum shows that the rejected write landed nowhere.
    EXPECT_EQ(Real("ds_grid_get_sum", {R(g), R(0), R(0), R(9), R(4)}), 0);
    EXPECT_EQ(Call("ds_grid_set_post", {R(g), R(-1), R(0), R(1)}).kind, VALUE_UNDEFINED);
}

TEST_F(DsGridBuiltinsTest, SetPostAndSetPre)
{
    double g = Real("ds_grid_create", {R(2), R(2)});
    Call("ds_grid_set", {R(g), R(1), R(1), R(3)});
    // set_post returns the value it replaced, 3, and set_pre the value it has just stored, 5.
    EXPECT_EQ(Real("ds_grid_set_post", {R(g), R(1), R(1), R(4)}), 3);
    EXPECT_EQ(Real("ds_grid_get", {R(g), R(1), R(1)}), 4);
    EXPECT_EQ(Real("ds_grid_set_pre", {R(g), R(1), R(1), R(5)}), 5);
}

TEST_F(DsGridBuiltinsTest, RegionsAndSearches)
{
    double g = Real("ds_grid_create", {R(5), R(5)});
    // Corners may come in any order and lie outside. From (8,8) and (-3,2) the region becomes x 0
    // to 4 and y 2 to 4, so 5 * 3 = 15 cells get 1.
    Call("ds_grid_set_region", {R(g), R(8), R(8), R(-3), R(2), R(1)});
    EXPECT_EQ(Real("ds_grid_get_sum", {R(g), R(0), R(0), R(4), R(4)}), 15);
    Call("ds_grid_clear", {R(g), R(0)});
    Call("ds_grid_set", {R(g), R(1), R(3), R(9)});
    Call("ds_grid_set", {R(g), R(2), R(0), R(9)});
    // Two cells hold 9. The answer (1,3) rather than (2,0) shows that the search goes through
    // column 1 before column 2.
    EXPECT_EQ(Real("ds_grid_value_x", {R(g), R(0), R(0), R(4), R(4), R(9)}), 1);
    EXPECT_EQ(Real("ds_grid_value_y", {R(g), R(0), R(0), R(4), R(4), R(9)}), 3);
    EXPECT_EQ(Real("ds_grid_value_disk_exists", {R(g), R(1), R(3), R(0), R(9)}), 1);
    // A disk of radius 0 covers just its centre, so only the 9 at (1,3) becomes 10.
    Call("ds_grid_add_disk", {R(g), R(1), R(3), R(0), R(1)});
    EXPECT_EQ(Real("ds_grid_get_disk_max", {R(g), R(1), R(3), R(1)}), 10);
    // Grid 7, the source, does not exist. The error must come before the target is touched, which
    // the next check confirms.
    EXPECT_EQ(ErrorOf("ds_grid_add_grid_region", {R(g), R(7), R(0), R(0), R(1), R(1), R(0), R(0)}),
              "Data structure with index does not exist.");
    EXPECT_EQ(Real("ds_grid_get", {R(g), R(1), R(3)}), 10) << "nothing changed";
}

TEST_F(DsGridBuiltinsTest, DestroyTwiceRaises)
{
    double g = Real("ds_grid_create", {R(1), R(1)});
    Call("ds_grid_destroy", {R(g)});
    EXPECT_EQ(ErrorOf("ds_grid_destroy", {R(g)}), "Data structure with index does not exist.");
}

TEST_F(DsGridBuiltinsTest, SortDescendingAndReadWrite)
{
    double g = Real("ds_grid_create", {R(1), R(3)});
    for (int y = 0; y < 3; ++y)
        Call("ds_grid_set", {R(g), R(0), R(y), R(y)});
    // The last argument 0 asks for descending order, so the column 0, 1, 2 becomes 2, 1, 0.
    Call("ds_grid_sort", {R(g), R(0), R(0)});
    EXPECT_EQ(Real("ds_grid_get", {R(g), R(0), R(0)}), 2);
    RValue text = Call("ds_grid_write", {R(g)});
    // The target starts as 1 x 1 on purpose: reading must resize it to the written height of 3,
    // with the sorted 0 in the last row.
    double h = Real("ds_grid_create", {R(1), R(1)});
    Call("ds_grid_read", {R(h), text});
    EXPECT_EQ(Real("ds_grid_height", {R(h)}), 3);
    EXPECT_EQ(Real("ds_grid_get", {R(h), R(0), R(2)}), 0);
    RValue_Free(&text);
}

} // namespace
