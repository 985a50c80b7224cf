// mp_grid.h: motion grids: a room rectangle cut into cells that are free (0) or blocked
// (-1), and the breadth-first search that finds a shortest cell path through them.
// Grid ids index a pool; a destroyed grid leaves an empty slot that the next grid takes.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CPath;

class CGrid
{
  public:
    CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);

    bool Contains(int64_t h, int64_t v) const { return h >= 0 && h < m_hcells && v >= 0 && v < m_vcells; }
    // The cell value (0 or -1), -1 outside the grid.
    int32_t Get(int32_t h, int32_t v) const;
    // Sets a cell inside the grid; others are ignored.
    void Set(int32_t h, int32_t v, int8_t value);
    void Fill(int8_t value);
    // The cells under the rectangle, corners in any order.
    void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int8_t value);
    // Blocks the cells under the instance's bounding box: every one of them, or, for a
    // precise test (asked for, or the instance's own sprite is its precise mask), those
    // whose rectangle the instance meets.
    void AddInstance(CInstance* instance, bool precise);
    // Writes the path from (xs, ys) through cell centres to (xg, yg); false, the path
    // untouched, when a cell lies outside or is blocked or no way exists.
    bool FindPath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonals);
    void Draw() const;

    int32_t HCells() const { return m_hcells; }
    int32_t VCells() const { return m_vcells; }

  private:
    // Column and row of a room position, truncated towards zero.
    int64_t Column(int32_t x) const { return (int64_t(x) - m_left) / m_cellWidth; }
    int64_t Row(int32_t y) const { return (int64_t(y) - m_top) / m_cellHeight; }
    int32_t Index(int64_t h, int64_t v) const { return int32_t(h * m_vcells + v); }
    void BuildPath(CPath* path, int32_t start, int32_t goal, int32_t xs, int32_t ys, int32_t xg, int32_t yg,
                   bool diagonals) const;

    int32_t m_left, m_top;
    int32_t m_cellWidth, m_cellHeight; // pixels, never 0
    int32_t m_hcells, m_vcells;
    std::vector<int8_t> m_cells; // column by column: cell (h, v) at h * vcells + v
};

// A new grid's id; -1 (with a debug-console line) for a cell size of 0, a negative cell
// count or more cells than 32 bits can count.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                      int32_t cellHeight);
void MPGrid_Destroy(int32_t id);
CGrid* MPGrid_Find(int32_t id);
// Live grids; the highest live id (-1 when none) and the slot count go to the out values.
int32_t MPGrid_Count(int32_t* maxIndex, int32_t* allocated);
