/*
 * CSV text is written to a file in the test's game folder, loaded into a grid and read back cell
 * by cell. The grid takes its width from the first row and its height from the rows that are not
 * blank. The last test works on the row counter and splitter directly, without a file or a grid.
 */
#include "platform/csv.h"

#include "ds/ds_grid.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_pool.h"
#include "file_area_fixture.h"
#include "platform/memory_manager.h"
#include "value/ref_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CsvTest : public FileAreaTest
{
  protected:
    void TearDown() override
    {
        // Grids stay in the pool until they are freed here, so a test may drop its handle.
        DS_FreeAll();
        FileAreaTest::TearDown();
    }

    CDS_Grid* Load(const std::string& bytes)
    {
        Write(Game("t.csv"), bytes);
        const int32_t handle = CSV_Load("t.csv");
        // A negative handle means that no grid was made, and the tests see it as nullptr.
        return handle < 0 ? nullptr : DsGrid_Find(handle);
    }

    static std::string Cell(CDS_Grid* grid, int32_t x, int32_t y)
    {
        const RValue* v = grid->Cell(x, y);
        // The prefix tells a number from text, so an untouched cell reads "real 0" and can't be
        // mistaken for a loaded "0".
        if (RValue_Kind(*v) == VALUE_REAL) return "real " + std::to_string(int(v->real));
        return v->str != nullptr ? v->str->Text() : "<no text>";
    }
};

TEST_F(CsvTest, ShortLastRowKeepsTheInitialValue)
{
    // The last row has one field for two columns, so cell (1, 2) keeps the number the grid started
    // with.
    CDS_Grid* grid = Load("a,b\r\n1,2\r\n3");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->m_width, 2);
    EXPECT_EQ(grid->m_height, 3);
    EXPECT_EQ(Cell(grid, 0, 0), "a");
    EXPECT_EQ(Cell(grid, 1, 1), "2");
    EXPECT_EQ(Cell(grid, 0, 2), "3");
    EXPECT_EQ(Cell(grid, 1, 2), "real 0");
}

TEST_F(CsvTest, QuotesJoinDoubleAndCarryLineBreaks)
{
    // A doubled quote inside quotes yields one quote, and quotes in mid-field only protect the
    // comma: ab"c,d"e becomes abc,de. The run \n\r\n\r ends one row and adds no blank ones, which
    // leaves three rows.
    CDS_Grid* grid = Load("\"x\"\"y\",ab\"c,d\"e\n\"multi\r\nline\",\n\r\n\r,z\n");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->m_width, 2);
    EXPECT_EQ(grid->m_height, 3);
    EXPECT_EQ(Cell(grid, 0, 0), "x\"y");
    EXPECT_EQ(Cell(grid, 1, 0), "abc,de");
    EXPECT_EQ(Cell(grid, 0, 1), "multi\r\nline");
    EXPECT_EQ(Cell(grid, 1, 1), "");
    EXPECT_EQ(Cell(grid, 0, 2), "");
    EXPECT_EQ(Cell(grid, 1, 2), "z");
}

TEST_F(CsvTest, QuotedLinesAndWideRows)
{
    CDS_Grid* grid = Load("\"one\"\n\"two, too\"\n");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->m_width, 1);
    EXPECT_EQ(grid->m_height, 2);
    EXPECT_EQ(Cell(grid, 0, 1), "two, too");
    // This frees the first grid, so the pointer must be set again before it is used.
    DS_FreeAll();
    // The first row fixes the width at 2, so the fields 3 and 4 of the second row are dropped.
    grid = Load("a,b\n1,2,3,4\n\"open,x");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->m_width, 2);
    EXPECT_EQ(Cell(grid, 1, 1), "2");
    EXPECT_EQ(Cell(grid, 0, 2), "open,x"); // an unterminated stretch runs to the end
}

TEST_F(CsvTest, SaveAreaFirstAndMissingOrEmptyFiles)
{
    // Both folders hold the file, and the save area's copy must win.
    Write(Save("s.csv"), "saved");
    Write(Game("s.csv"), "bundle");
    const int32_t handle = CSV_Load("s.csv");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(Cell(DsGrid_Find(handle), 0, 0), "saved");
    EXPECT_EQ(CSV_Load("missing.csv"), -1);
    EXPECT_EQ(Load(""), nullptr);
    // The explicit length keeps the leading zero byte in the string. A file that starts with one
    // gives no grid.
    EXPECT_EQ(Load(std::string("\0a,b", 4)), nullptr);
    EXPECT_EQ(Load("\r\n\n"), nullptr);
}

TEST(CsvRows, SplitAgreesWithCount)
{
    // CR LF, a lone CR and a lone LF all end a row, and the blank line between a and b is not
    // counted.
    char text[] = "a\r\n\r\nb\rc\n";
    const int32_t count = CSV_CountRows(text, int32_t(sizeof text - 1));
    ASSERT_EQ(count, 3);
    // The splitter is given the count from the counter, so both must agree on what a row is.
    char** rows = CSV_SplitRows(text, count, int32_t(sizeof text - 1));
    ASSERT_NE(rows, nullptr);
    EXPECT_STREQ(rows[0], "a");
    EXPECT_STREQ(rows[1], "b");
    EXPECT_STREQ(rows[2], "c");
    MemoryManager::Free(rows);
    EXPECT_EQ(CSV_SplitRows(text, 0, 3), nullptr);
}

} // namespace
