// Grids: regions, disks, cell actions, statistics, searches, region copies, sort, shuffle.
#include "ds/ds_grid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../platform/capture_console.h"
#include "ds/ds_lifecycle.h"
#include "platform/random.h"
#include "vm/vm_error.h"

namespace {

// The code under test prints through the global g_OutputConsole, so the fixture swaps in a
// recording console that a test can read back through m_console.m_text.
class DsGridTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The old pointer is kept because m_console dies with the fixture: unless TearDown puts it
        // back, the global would point at a destroyed object.
        m_saved = g_OutputConsole;
        g_OutputConsole = &m_console;
    }
    void TearDown() override
    {
        g_OutputConsole = m_saved;
        DS_FreeAll();
    }

    // Collects the (x, y) pairs of the cells whose real is exactly 1. The kind is not looked at,
    // so it suits grids where 1 is the only mark written and untouched cells read 0.
    static std::set<std::pair<int, int>> Marked(CDS_Grid& g)
    {
        std::set<std::pair<int, int>> out;
        for (int x = 0; x < g.m_width; ++x)
            for (int y = 0; y < g.m_height; ++y)
                if (g.Cell(x, y)->real == 1) out.insert({x, y});
        return out;
    }

    CRecordingConsole m_console;
    tagIConsole* m_saved = nullptr;
};

TEST_F(DsGridTest, DiskCoversCellsWhoseCentresLieInside)
{
    CDS_Grid g(4, 3);
    // Cell centres lie on whole coordinates and the rim counts as inside. The four direct
    // neighbours of (1,1) are at distance 1 and are set, while a diagonal such as (0,0) is about
    // 1.414 away and is not.
    g.ApplyDisk(DS_GRID_SET, 1, 1, 1, RValue_MakeReal(1));
    EXPECT_EQ(Marked(g), (std::set<std::pair<int, int>>{{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}}));
    CDS_Grid h(4, 3);
    // The point (1.5,1.5) lies between four cells, each about 0.707 away, so a radius of 0.5
    // reaches none of them.
    h.ApplyDisk(DS_GRID_SET, 1.5, 1.5, 0.5, RValue_MakeReal(1));
    EXPECT_TRUE(Marked(h).empty());
    // A negative radius must select nothing. A test on the squared radius alone would take -1 for
    // 1 and mark five cells.
    h.ApplyDisk(DS_GRID_SET, 1, 1, -1, RValue_MakeReal(1));
    EXPECT_TRUE(Marked(h).empty());
    // The square of 1e300 overflows a double and the radius itself fits no integer, so the bounds
    // have to be clipped before they can serve as cell indexes.
    h.ApplyDisk(DS_GRID_SET, 1, 1, 1e300, RValue_MakeReal(1));
    EXPECT_EQ(Marked(h).size(), 12u) << "a huge radius is clipped to the grid";
}

TEST_F(DsGridTest, RegionsTakeCornersInAnyOrderAndClip)
{
    CDS_Grid g(4, 3);
    g.ApplyRegion(DS_GRID_SET, 3, 2, 0, 0, RValue_MakeReal(1));
    EXPECT_EQ(Marked(g).size(), 12u);
    CDS_Grid h(5, 5);
    // Swapped and clipped, x runs from 0 to 4 and y from 2 to 4, which makes 5 * 3 = 15 cells. Row
    // 1 stays outside, so (0,1) still reads 0.
    h.ApplyRegion(DS_GRID_SET, 8, 8, -3, 2, RValue_MakeReal(1));
    EXPECT_EQ(Marked(h).size(), 15u);
    EXPECT_EQ(h.Cell(0, 1)->real, 0);
    // The distance between these corners does not fit in an int32, so a width taken before
    // clipping would overflow.
    h.ApplyRegion(DS_GRID_SET, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, RValue_MakeReal(1));
    EXPECT_EQ(Marked(h).size(), 25u);
}

TEST_F(DsGridTest, CellActionsFollowTheKindsOfBothSides)
{
    CDS_Grid g(1, 1);
    RValue cd = DsValue_MakeString("cd"), ab = DsValue_MakeString("ab"), x = DsValue_MakeString("x");
    g.SetCell(0, 0, cd);
    // Text added to text is appended after what the cell holds, giving "cdab" and not "abcd".
    g.ApplyCell(0, DS_GRID_ADD, 0, 0, ab);
    EXPECT_STREQ(DsValue_Text(*g.Cell(0, 0)), "cdab");
    // A text cell ignores multiplication by a number.
    g.ApplyCell(0, DS_GRID_MULTIPLY, 0, 0, RValue_MakeReal(3));
    EXPECT_STREQ(DsValue_Text(*g.Cell(0, 0)), "cdab");
    // When one side is text and the other a number, ADD acts like SET: the 5 replaces "cdab" here,
    // and "x" replaces the 2 below.
    g.ApplyCell(0, DS_GRID_ADD, 0, 0, RValue_MakeReal(5));
    EXPECT_EQ(g.Cell(0, 0)->real, 5);
    g.ApplyCell(0, DS_GRID_SET, 0, 0, RValue_MakeReal(2));
    g.ApplyCell(0, DS_GRID_ADD, 0, 0, x);
    EXPECT_STREQ(DsValue_Text(*g.Cell(0, 0)), "x");
    // An int32 cell turns into a real once a real is added: 3 + 2 is stored as the real 5.
    g.SetCell(0, 0, RValue_MakeInt32(3));
    g.ApplyCell(0, DS_GRID_ADD, 0, 0, RValue_MakeReal(2));
    EXPECT_EQ(g.Cell(0, 0)->kind, VALUE_REAL);
    EXPECT_EQ(g.Cell(0, 0)->real, 5);
    g.SetCell(0, 0, RValue_MakeUndefined());
    EXPECT_THROW(g.ApplyCell(0, DS_GRID_ADD, 0, 0, RValue_MakeReal(1)), KVVXLException);
    RValue_Free(&cd);
    RValue_Free(&ab);
    RValue_Free(&x);
}

TEST_F(DsGridTest, OutOfGridWritePrintsTheHandleAndChangesNothing)
{
    CDS_Grid g(10, 5);
    // The 7 only names the grid in the message, as g is in no pool. Column 10 is the first one
    // past a width of 10, and neither bad write throws.
    g.ApplyCell(7, DS_GRID_SET, 10, 0, RValue_MakeReal(1));
    g.ApplyCell(7, DS_GRID_SET, 0, -1, RValue_MakeReal(1));
    EXPECT_EQ(m_console.m_text, "Grid 7, index out of bounds writing [10,0] - size is [10,5]\n"
                                "Grid 7, index out of bounds writing [0,-1] - size is [10,5]\n");
    EXPECT_TRUE(Marked(g).empty());
}

TEST_F(DsGridTest, MaxKeepsTheFirstOfEqualValuesAndWarnsOnMixedKinds)
{
    CDS_Grid g(4, 1);
    // 7.000000001 is larger than 7 only by 1e-9, which the comparison takes as equal, so the 7
    // found first is kept and can be compared exactly.
    double cells[] = {3, 7, 7.000000001, 5};
    for (int x = 0; x < 4; ++x)
        g.SetCell(x, 0, RValue_MakeReal(cells[x]));
    RValue result = RValue_MakeUndefined();
    g.GetMax(&result, 0, 0, 3, 0);
    EXPECT_EQ(result.real, 7);
    EXPECT_TRUE(m_console.m_text.empty());
    RValue s = DsValue_MakeString("a");
    // One text among the numbers is enough for the warning, and it is printed once for the whole
    // region.
    g.SetCell(0, 0, s);
    g.GetMin(&result, 0, 0, 3, 0);
    EXPECT_EQ(m_console.m_text,
              "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n");
    RValue_Free(&s);
    RValue_Free(&result);
}

TEST_F(DsGridTest, MeanAndSumsReadNumbersTheirOwnWay)
{
    CDS_Grid g(3, 1);
    RValue a = DsValue_MakeString("a");
    g.SetCell(0, 0, RValue_MakeReal(2));
    g.SetCell(1, 0, a);
    g.SetCell(2, 0, RValue_MakeReal(4));
    RValue result = RValue_MakeUndefined();
    // The text is left out of both the total and the count, so the mean is (2 + 4) / 2 = 3. GetSum
    // does not skip it and raises.
    g.GetMean(&result, 0, 0, 2, 0);
    EXPECT_EQ(result.real, 3);
    EXPECT_THROW(g.GetSum(&result, 0, 0, 2, 0), KVVXLException);
    // The same bool is treated in two ways: the disk sum passes over it and gets 2 + 4 = 6, while
    // the region sum counts true as 1 and gets 7.
    g.SetCell(1, 0, RValue_MakeBool(true));
    g.GetDiskSum(&result, 1, 0, 5);
    EXPECT_EQ(result.real, 6) << "the bool is skipped";
    g.GetSum(&result, 0, 0, 2, 0);
    EXPECT_EQ(result.real, 7);
    // With no number in the region the count is zero, and the mean is given as 0.
    CDS_Grid strings(1, 1);
    strings.SetCell(0, 0, a);
    strings.GetMean(&result, 0, 0, 0, 0);
    EXPECT_EQ(result.real, 0);
    RValue_Free(&a);
}

TEST_F(DsGridTest, SearchesVisitXInTheOuterLoop)
{
    CDS_Grid g(3, 2);
    // The 9 stands at (2,0) and at (0,1). Going through column 0 first meets (0,1), so the answers
    // are x 0 and y 1; going row by row would meet (2,0) first.
    g.SetCell(2, 0, RValue_MakeReal(9));
    g.SetCell(0, 1, RValue_MakeReal(9));
    RValue result = RValue_MakeUndefined();
    g.ValueX(&result, 0, 0, 2, 1, RValue_MakeReal(9));
    EXPECT_EQ(result.real, 0);
    g.ValueY(&result, 0, 0, 2, 1, RValue_MakeReal(9));
    EXPECT_EQ(result.real, 1);
    // This disk holds the cell (0,0) alone, as the 9 at (0,1) is a full unit away.
    g.ValueDiskExists(&result, 0, 0, 0.5, RValue_MakeReal(9));
    EXPECT_EQ(result.real, 0);
    g.ValueX(&result, 0, 0, 2, 1, RValue_MakeReal(4));
    EXPECT_EQ(result.real, -1);
}

TEST_F(DsGridTest, RegionCopiedOntoItselfReadsBeforeWriting)
{
    CDS_Grid g(4, 1);
    for (int x = 0; x < 4; ++x)
        g.SetCell(x, 0, RValue_MakeReal(x + 1));
    // Columns 0 to 2 go to columns 1 to 3 of the same grid. Writing each cell before reading the
    // next would spread the first value and leave 1, 1, 1, 1.
    g.ApplyGridRegion(DS_GRID_SET, &g, 0, 0, 2, 0, 1, 0);
    const double want[] = {1, 1, 2, 3};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(g.Cell(x, 0)->real, want[x]) << x;
    CDS_Grid small(2, 2);
    // A target at row -5 lies wholly outside, so nothing is written. With the target at (1,1) only
    // the first source cell, holding 1, still falls inside the 2 by 2 grid.
    small.ApplyGridRegion(DS_GRID_SET, &g, 0, 0, 3, 0, -1, -5);
    small.ApplyGridRegion(DS_GRID_SET, &g, 0, 0, 3, 0, 1, 1);
    EXPECT_EQ(small.Cell(1, 1)->real, 1);
}

TEST_F(DsGridTest, SizeResizeAndSort)
{
    CDS_Grid g(0, 5);
    // A grid without columns allocates no cells but still remembers its height.
    EXPECT_EQ(g.m_cells, nullptr);
    EXPECT_EQ(g.m_height, 5);
    g.ApplyRegion(DS_GRID_SET, 0, 0, 9, 9, RValue_MakeReal(1)); // nothing to touch
    g.Resize(2, 3);
    RValue a = DsValue_MakeString("a"), b = DsValue_MakeString("b"), c = DsValue_MakeString("c");
    // Column 0 holds the sort keys and column 1 a name for each row, so the names show whether
    // whole rows moved together.
    double keys[] = {1, 3, 2};
    RValue* names[] = {&a, &b, &c};
    for (int y = 0; y < 3; ++y) {
        g.SetCell(0, y, RValue_MakeReal(keys[y]));
        g.SetCell(1, y, *names[y]);
    }
    // A direction of -1 sorts downward: keys 3, 2, 1 bring the names b, c, a.
    g.Sort(0, -1);
    EXPECT_STREQ(DsValue_Text(*g.Cell(1, 0)), "b");
    EXPECT_STREQ(DsValue_Text(*g.Cell(1, 1)), "c");
    EXPECT_STREQ(DsValue_Text(*g.Cell(1, 2)), "a");
    // The grid has columns 0 and 1 only, so sorting by column 2 leaves the rows as they were.
    g.Sort(2, 1);
    EXPECT_STREQ(DsValue_Text(*g.Cell(1, 0)), "b");
    // Shrinking keeps the top left cell, which holds 3 since the sort.
    g.Resize(1, 1);
    EXPECT_EQ(g.Cell(0, 0)->real, 3);
    g.Copy(&g); // onto itself: nothing is lost
    EXPECT_EQ(g.Cell(0, 0)->real, 3);
    for (RValue* v : names)
        RValue_Free(v);
}

TEST_F(DsGridTest, ShuffleRepeatsUnderTheSameSeed)
{
    CDS_Grid a(4, 4), b(4, 4);
    for (int i = 0; i < 16; ++i) {
        a.SetCell(i % 4, i / 4, RValue_MakeReal(i));
        b.SetCell(i % 4, i / 4, RValue_MakeReal(i));
    }
    Random_SetSeed(7);
    a.Shuffle();
    // The seed is set again so that the second shuffle draws the same numbers as the first instead
    // of carrying on the sequence.
    Random_SetSeed(7);
    b.Shuffle();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a.m_cells[i].real, b.m_cells[i].real);
}

} // namespace
