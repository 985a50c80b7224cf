// ds_grid.h: CDS_Grid, a width x height array of script values: cell access, actions over
// regions and disks, statistics, searches, resizing, shuffling and row sorting.
// Invariant: m_cells holds m_width * m_height values when both are above 0, else null;
// cell (x, y) is m_cells[x + y * m_width].
#pragma once

#include <cstdint>

#include "ds/ds_value.h"

// Cell actions of the apply routines; any other mode changes nothing.
enum EDsGridOp : int32_t
{
    DS_GRID_SET = 1,
    DS_GRID_ADD = 2,
    DS_GRID_MULTIPLY = 3,
};

// Validating mode: on unless the game switched to release mode.
extern bool g_DsGridValidating;

class CDS_Grid
{
  public:
    CDS_Grid(int32_t width, int32_t height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Width or height of 0 or less leaves no storage but records both numbers.
    void SetSize(int32_t width, int32_t height);
    void Free();
    void Copy(const CDS_Grid* source);
    void Resize(int32_t width, int32_t height);
    void Clear(const RValue& value);
    bool Contains(int32_t x, int32_t y) const
    {
        return m_cells != nullptr && uint32_t(x) < uint32_t(m_width) && uint32_t(y) < uint32_t(m_height);
    }
    RValue* Cell(int32_t x, int32_t y) { return &m_cells[x + int64_t(y) * m_width]; }
    // Stores a copy of value in cell (x, y), which must lie inside the grid.
    void SetCell(int32_t x, int32_t y, const RValue& value);

    // The cell action on one cell of this grid (raises the real-conversion errors).
    void ApplyOp(int32_t mode, RValue* cell, const RValue& value);
    // Prints "Grid %d, index out of bounds writing ..." for a cell outside the grid.
    void ApplyCell(int32_t handle, int32_t mode, int32_t x, int32_t y, const RValue& value);
    void ApplyRegion(int32_t mode, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value);
    void ApplyDisk(int32_t mode, double xc, double yc, double r, const RValue& value);
    void ApplyGridRegion(int32_t mode, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t x, int32_t y);

    void GetMax(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMin(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetDiskMax(RValue* result, double xc, double yc, double r);
    void GetDiskMin(RValue* result, double xc, double yc, double r);
    void GetMean(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetDiskMean(RValue* result, double xc, double yc, double r);
    // Reads every cell as a number the way a number argument is read (raises otherwise).
    void GetSum(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetDiskSum(RValue* result, double xc, double yc, double r);
    void ValueExists(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value);
    void ValueX(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value);
    void ValueY(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value);
    void ValueDiskExists(RValue* result, double xc, double yc, double r, const RValue& value);
    void ValueDiskX(RValue* result, double xc, double yc, double r, const RValue& value);
    void ValueDiskY(RValue* result, double xc, double yc, double r, const RValue& value);
    void Shuffle();
    void Sort(int32_t column, int32_t sign);
    char* Write() const;
    bool Read(const char* text, bool legacy);

    RValue* m_cells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    DS_GCProxy* m_proxy = nullptr;
};
