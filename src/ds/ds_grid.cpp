// ds_grid.cpp: grid storage and the whole-area routines over regions and disks.
// Regions and disks are clipped to the grid before any cell is touched, so no routine
// here indexes outside m_cells whatever coordinates a script passes.
#include "ds/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ds/ds_sort.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/random.h"
#include "vm/argument_readers.h"

// Stores a script's two-dimensional table as one block of RValue cells and runs its cell, region,
// disk, search, shuffle and sort operations. Region and disk calls first become an SArea clipped
// to the grid, and VisitArea feeds its cells to a lambda that writes, sums or compares. The Apply
// methods meet in ApplyOp, which sets, adds or multiplies one cell. When a new value is stored,
// the grid's proxy is prepared first and a DsOwnerBracket on it surrounds the copy. A grid without
// area has a null m_cells, whatever width and height it records.
bool g_DsGridValidating = true;

namespace {

// The clipped cell range of a region or a disk; x is the outer loop, y the inner.
struct SArea
{
    // Both ends are inclusive. The defaults run from 0 to -1, so an untouched SArea is empty and
    // serves as the early return value of the two builders below.
    int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    bool disk = false;
    double xc = 0, yc = 0, r2 = 0;

    // Compares squared distances, which avoids a square root, and measures to the cell's integer
    // coordinates. A cell on the rim counts: with centre (2,2) and radius 1, (3,2) gives 1 <= 1
    // and is in, (3,3) gives 2 and is out.
    bool Holds(int32_t x, int32_t y) const
    {
        if (!disk) return true;
        double dx = x - xc, dy = y - yc;
        return dx * dx + dy * dy <= r2;
    }
};

// The corners may come in either order. In a grid 10 wide, x1 = 12 and x2 = 3 give columns 3 to 9;
// 12 and 15 give 12 to 9, which is empty.
SArea RegionArea(const CDS_Grid& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    SArea a;
    if (g.m_cells == nullptr) return a;
    a.x0 = std::max(0, std::min(x1, x2));
    a.x1 = std::min(g.m_width - 1, std::max(x1, x2));
    a.y0 = std::max(0, std::min(y1, y2));
    a.y1 = std::min(g.m_height - 1, std::max(y1, y2));
    return a;
}

SArea DiskArea(const CDS_Grid& g, double xc, double yc, double r)
{
    SArea a;
    // Written as !(r >= 0) so that a NaN radius is refused along with a negative one.
    if (g.m_cells == nullptr || !(r >= 0) || !std::isfinite(xc) || !std::isfinite(yc)) return a;
    // The bounding box is clamped while still in doubles, because converting a double outside the
    // int32 range is undefined. Centre 2.5 and radius 1 give columns 1 to 4, and Holds then drops
    // columns 1 and 4.
    double lx = std::max(0.0, std::floor(xc - r)), hx = std::min(g.m_width - 1.0, std::ceil(xc + r));
    double ly = std::max(0.0, std::floor(yc - r)), hy = std::min(g.m_height - 1.0, std::ceil(yc + r));
    // A disk wholly outside leaves a lower bound that may be huge, so it must return before the
    // casts below.
    if (lx > hx || ly > hy) return a;
    a.x0 = int32_t(lx);
    a.x1 = int32_t(hx);
    a.y0 = int32_t(ly);
    a.y1 = int32_t(hy);
    a.disk = true;
    a.xc = xc;
    a.yc = yc;
    a.r2 = r * r;
    return a;
}

// Calls visit(x, y, cell) over the area in visiting order until it returns false.
template <typename F> void VisitArea(CDS_Grid& g, const SArea& a, F visit)
{
    for (int32_t x = a.x0; x <= a.x1; ++x)
        for (int32_t y = a.y0; y <= a.y1; ++y)
            if (a.Holds(x, y) && !visit(x, y, g.Cell(x, y))) return;
}

double AsNumber(const RValue& v)
{
    return (v.kind & KIND_MASK) == VALUE_REAL ? v.real : RValue_ToReal(&v);
}

// Compares the whole kind, marks in the top byte included, unlike AsNumber, which masks them off.
// A string carrying a nesting mark is therefore not plain.
bool IsPlainString(const RValue& v)
{
    return v.kind == VALUE_STRING;
}

enum class EExtreme
{
    kMax,
    kMin
};

// Result is left as it was when the area holds no cell. On a tie the earlier cell in visiting
// order stays, since only a strict difference replaces best.
void FindExtreme(CDS_Grid& g, const SArea& a, RValue* result, EExtreme which, const char* builtinName)
{
    RValue* best = nullptr;
    bool mixed = false;
    VisitArea(g, a, [&](int32_t, int32_t, RValue* cell) {
        if (best == nullptr) {
            best = cell;
            return true;
        }
        // Comparing with best alone is enough to notice any mix: until the first cell of the other
        // sort appears, best has the sort of the first cell.
        if (IsPlainString(*best) != IsPlainString(*cell)) mixed = true;
        int c = RValue_Compare(*best, *cell, g_DsPrecision, false);
        if ((which == EExtreme::kMax && c < 0) || (which == EExtreme::kMin && c > 0)) best = cell;
        return true;
    });
    if (mixed && g_DsGridValidating)
        g_OutputConsole->Output("Warning:: %s called on grid with mix of strings and numerical values\n",
                                builtinName);
    if (best != nullptr) RValue_Copy(result, best);
}

// Cells of other kinds are left out of the divisor as well as the sum: 2, "a" and 4 give 6 / 2 =
// 3. With no real cell the answer is 0, which avoids dividing by zero.
void Mean(CDS_Grid& g, const SArea& a, RValue* result)
{
    double sum = 0;
    int64_t count = 0;
    VisitArea(g, a, [&](int32_t, int32_t, RValue* cell) {
        if (cell->kind == VALUE_REAL) {
            sum += cell->real;
            ++count;
        }
        return true;
    });
    RValue_SetReal(result, count > 0 ? sum / double(count) : 0.0);
}

enum class ESearch
{
    kExists,
    kX,
    kY
};

// Stops at the first match, which has the lowest x and, within that column, the lowest y. X and Y
// searches with the same arguments therefore describe the same cell.
void Search(CDS_Grid& g, const SArea& a, RValue* result, const RValue& value, ESearch what)
{
    // The not-found answer is stored first and stays if the visit ends without a match; -1 cannot
    // be a real coordinate.
    RValue_SetReal(result, what == ESearch::kExists ? 0.0 : -1.0);
    VisitArea(g, a, [&](int32_t x, int32_t y, RValue* cell) {
        if (RValue_Compare(*cell, value, g_DsPrecision, false) != 0) return true;
        RValue_SetReal(result, what == ESearch::kExists ? 1.0 : (what == ESearch::kX ? x : y));
        return false;
    });
}

// Cells are counted in int32 (the text form, the size built-ins); a grid of more is
// reported as the allocation it would need.
RValue* AllocCells(int64_t count)
{
    if (count <= 0) return nullptr;
    if (count > INT32_MAX) Ds_OutOfMemory(uint64_t(count) * sizeof(RValue));
    auto* cells =
        static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * size_t(count), __FILE__, __LINE__, true));
    if (cells == nullptr) Ds_OutOfMemory(sizeof(RValue) * uint64_t(count));
    return cells; // zero bits read as real 0
}

} // namespace

CDS_Grid::CDS_Grid(int32_t width, int32_t height)
{
    // SetSize releases the block m_cells points to, so the member must already be null when this
    // runs.
    SetSize(width, height);
}

CDS_Grid::~CDS_Grid()
{
    Free();
}

// Discards the old contents; Resize is the one that keeps them. The old cells are released one by
// one before their block, because a cell may hold a string or object.
void CDS_Grid::SetSize(int32_t width, int32_t height)
{
    // A size that cannot be had raises before anything changes.
    RValue* cells = width > 0 && height > 0 ? AllocCells(int64_t(width) * height) : nullptr;
    if (m_cells != nullptr) {
        for (int64_t i = 0, n = int64_t(m_width) * m_height; i < n; ++i)
            RValue_Free(&m_cells[i]);
        MemoryManager::Free(m_cells);
    }
    m_cells = cells;
    m_width = width;
    m_height = height;
}

void CDS_Grid::Free()
{
    SetSize(0, 0);
    // Done after the cells are released, so the proxy stays attached for as long as the grid holds
    // values.
    DsProxy_Detach(&m_proxy);
}

void CDS_Grid::Copy(const CDS_Grid* source)
{
    // Copying a grid onto itself would otherwise free its cells in SetSize before they could be
    // read.
    if (source == this) return;
    SetSize(source->m_width, source->m_height);
    // If the source has a proxy, its cells may need one here too, so it is made once for the whole
    // copy and before the bracket takes m_proxy.
    if (source->m_proxy != nullptr) DsProxy_Ensure(&m_proxy, DS_KIND_GRID, this);
    if (m_cells == nullptr) return;
    DsOwnerBracket owner(m_proxy);
    for (int64_t i = 0, n = int64_t(m_width) * m_height; i < n; ++i)
        RValue_Copy(&m_cells[i], &source->m_cells[i]);
}

void CDS_Grid::Resize(int32_t width, int32_t height)
{
    // Allocated while the old block is still intact, as its cells are the source of the copy.
    RValue* fresh = (width > 0 && height > 0) ? AllocCells(int64_t(width) * height) : nullptr;
    {
        // Only the overlap of the old and new sizes is copied; further cells keep their zero bits.
        // The new index uses the new width, since the rows shift: cell (1,2) sits at 9 in a grid 4
        // wide and at 13 in one 6 wide.
        DsOwnerBracket owner(m_proxy);
        for (int32_t y = 0; y < std::min(height, m_height); ++y)
            for (int32_t x = 0; x < std::min(width, m_width); ++x)
                RValue_Copy(&fresh[x + int64_t(y) * width],
                            Cell(x, y)); // a collectable cell already made the proxy
    }
    // Releases the old cells and block; the fresh cells took their own copies above.
    SetSize(0, 0);
    m_cells = fresh;
    m_width = width;
    m_height = height;
}

void CDS_Grid::Clear(const RValue& value)
{
    if (m_cells == nullptr) return;
    DsProxy_EnsureFor(&m_proxy, DS_KIND_GRID, this, value);
    DsOwnerBracket owner(m_proxy);
    for (int64_t i = 0, n = int64_t(m_width) * m_height; i < n; ++i)
        RValue_Copy(&m_cells[i], &value);
}

// Makes no Contains test, where ApplyCell does, so the coordinates must already be in range.
void CDS_Grid::SetCell(int32_t x, int32_t y, const RValue& value)
{
    DsProxy_EnsureFor(&m_proxy, DS_KIND_GRID, this, value);
    DsOwnerBracket owner(m_proxy);
    RValue_Copy(Cell(x, y), &value);
}

// In the switch, break leads to the plain store at the end, while return means the cell is
// finished or stays as it is.
void CDS_Grid::ApplyOp(int32_t mode, RValue* cell, const RValue& value)
{
    uint32_t kc = cell->kind & KIND_MASK, kv = value.kind & KIND_MASK;
    switch (mode) {
    case DS_GRID_SET:
        break;
    case DS_GRID_ADD:
        // Adding two plain strings joins them: "ab" and "cd" give 4 bytes. The length is passed
        // along because the buffer has no terminator.
        if (IsPlainString(*cell) && IsPlainString(value)) {
            const char* a = DsValue_Text(*cell);
            const char* b = DsValue_Text(value);
            size_t la = std::strlen(a), lb = std::strlen(b);
            std::vector<char> joined(la + lb);
            std::memcpy(joined.data(), a, la);
            std::memcpy(joined.data() + la, b, lb);
            RValue s = DsValue_MakeStringN(joined.data(), int32_t(la + lb));
            // Freed only after the joined string exists, so cell and value may be the same cell.
            RValue_Free(cell);
            *cell = s;
            return;
        }
        // An add that involves an object, or just one string, cannot be summed and replaces the
        // cell with the value: 5 plus "a" leaves "a".
        if (kc == VALUE_OBJECT || kv == VALUE_OBJECT || kc == VALUE_STRING || kv == VALUE_STRING) break;
        RValue_SetReal(cell, AsNumber(*cell) + AsNumber(value));
        return;
    case DS_GRID_MULTIPLY:
        // Multiplying by or into a plain string leaves the cell alone, unlike an add, which
        // overwrites it.
        if (IsPlainString(*cell) || IsPlainString(value)) return;
        RValue_SetReal(cell, AsNumber(*cell) * AsNumber(value));
        return;
    default:
        return;
    }
    // The proxy has to exist before the bracket is built, because the bracket is given m_proxy as
    // it stands at that moment.
    DsProxy_EnsureFor(&m_proxy, DS_KIND_GRID, this, value);
    DsOwnerBracket owner(m_proxy);
    RValue_Copy(cell, &value);
}

// A write outside the grid is reported on the console and skipped, without raising a script error.
// The handle is used only for that message.
void CDS_Grid::ApplyCell(int32_t handle, int32_t mode, int32_t x, int32_t y, const RValue& value)
{
    if (!Contains(x, y)) {
        g_OutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", handle, x,
                                y, m_width, m_height);
        return;
    }
    ApplyOp(mode, Cell(x, y), value);
}

void CDS_Grid::ApplyRegion(int32_t mode, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value)
{
    VisitArea(*this, RegionArea(*this, x1, y1, x2, y2), [&](int32_t, int32_t, RValue* cell) {
        ApplyOp(mode, cell, value);
        return true;
    });
}

void CDS_Grid::ApplyDisk(int32_t mode, double xc, double yc, double r, const RValue& value)
{
    VisitArea(*this, DiskArea(*this, xc, yc, r), [&](int32_t, int32_t, RValue* cell) {
        ApplyOp(mode, cell, value);
        return true;
    });
}

// Copies or combines a source region so that its low corner lands on (x, y). The source may be
// this same grid, and parts that fall outside either grid are dropped.
void CDS_Grid::ApplyGridRegion(int32_t mode, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t x, int32_t y)
{
    if (source->m_cells == nullptr || m_cells == nullptr) return;
    int64_t sx0 = std::max(0, std::min(x1, x2)), sx1 = std::min(source->m_width - 1, std::max(x1, x2));
    int64_t sy0 = std::max(0, std::min(y1, y2)), sy1 = std::min(source->m_height - 1, std::max(y1, y2));
    int64_t dx0 = std::max(x, 0), dy0 = std::max(y, 0);
    // A negative target cuts off the source columns that would land left of the grid: with x = -2
    // and a region starting at 1, copying starts at source column 3 and target column 0.
    if (x < 0) sx0 -= x;
    if (y < 0) sy0 -= y;
    if (sx0 > sx1 || sy0 > sy1) return;
    // Moving columns 0 to 3 one to the right walks 3, 2, 1, 0, so column 1 is read before column 0
    // is written over it.
    bool xDown = sx0 < dx0, yDown = sy0 < dy0; // overlapping copies read each cell before it is overwritten
    if (source->m_proxy != nullptr) DsProxy_Ensure(&m_proxy, DS_KIND_GRID, this);
    for (int64_t i = 0; i <= sx1 - sx0; ++i) {
        int64_t sx = xDown ? sx1 - i : sx0 + i;
        int64_t dx = dx0 + sx - sx0;
        // Skips rather than stops, because a downward walk starts with the columns that may lie
        // past the edge and reaches the valid ones later.
        if (dx >= m_width) continue;
        for (int64_t j = 0; j <= sy1 - sy0; ++j) {
            int64_t sy = yDown ? sy1 - j : sy0 + j;
            int64_t dy = dy0 + sy - sy0;
            if (dy >= m_height) continue;
            ApplyOp(mode, Cell(int32_t(dx), int32_t(dy)), *source->Cell(int32_t(sx), int32_t(sy)));
        }
    }
}

void CDS_Grid::GetMax(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    FindExtreme(*this, RegionArea(*this, x1, y1, x2, y2), result, EExtreme::kMax, "ds_grid_get_max");
}

void CDS_Grid::GetMin(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    FindExtreme(*this, RegionArea(*this, x1, y1, x2, y2), result, EExtreme::kMin, "ds_grid_get_min");
}

void CDS_Grid::GetDiskMax(RValue* result, double xc, double yc, double r)
{
    FindExtreme(*this, DiskArea(*this, xc, yc, r), result, EExtreme::kMax, "ds_grid_get_disk_max");
}

void CDS_Grid::GetDiskMin(RValue* result, double xc, double yc, double r)
{
    FindExtreme(*this, DiskArea(*this, xc, yc, r), result, EExtreme::kMin, "ds_grid_get_disk_min");
}

void CDS_Grid::GetMean(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Mean(*this, RegionArea(*this, x1, y1, x2, y2), result);
}

void CDS_Grid::GetDiskMean(RValue* result, double xc, double yc, double r)
{
    Mean(*this, DiskArea(*this, xc, yc, r), result);
}

// Each cell goes through KVGetReal, whatever its kind, whereas GetDiskSum passes over cells that
// are not plain reals.
void CDS_Grid::GetSum(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    double sum = 0;
    VisitArea(*this, RegionArea(*this, x1, y1, x2, y2), [&](int32_t, int32_t, RValue* cell) {
        sum += KVGetReal(cell, 0); // as the running built-in's first argument would be read
        return true;
    });
    RValue_SetReal(result, sum);
}

void CDS_Grid::GetDiskSum(RValue* result, double xc, double yc, double r)
{
    double sum = 0;
    VisitArea(*this, DiskArea(*this, xc, yc, r), [&](int32_t, int32_t, RValue* cell) {
        if (cell->kind == VALUE_REAL) sum += cell->real;
        return true;
    });
    RValue_SetReal(result, sum);
}

void CDS_Grid::ValueExists(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           const RValue& value)
{
    Search(*this, RegionArea(*this, x1, y1, x2, y2), result, value, ESearch::kExists);
}

// Answers -1 when the value is absent, as do the other coordinate searches; the exists forms
// answer 0.
void CDS_Grid::ValueX(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value)
{
    Search(*this, RegionArea(*this, x1, y1, x2, y2), result, value, ESearch::kX);
}

void CDS_Grid::ValueY(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue& value)
{
    Search(*this, RegionArea(*this, x1, y1, x2, y2), result, value, ESearch::kY);
}

void CDS_Grid::ValueDiskExists(RValue* result, double xc, double yc, double r, const RValue& value)
{
    Search(*this, DiskArea(*this, xc, yc, r), result, value, ESearch::kExists);
}

void CDS_Grid::ValueDiskX(RValue* result, double xc, double yc, double r, const RValue& value)
{
    Search(*this, DiskArea(*this, xc, yc, r), result, value, ESearch::kX);
}

void CDS_Grid::ValueDiskY(RValue* result, double xc, double yc, double r, const RValue& value)
{
    Search(*this, DiskArea(*this, xc, yc, r), result, value, ESearch::kY);
}

void CDS_Grid::Shuffle()
{
    if (m_cells == nullptr) return;
    // Eight random exchanges per cell, computed in 64 bits so that large grids do not overflow: a
    // 4 by 4 grid gets 128.
    int64_t rounds = int64_t(8) * m_width * m_height;
    for (int64_t k = 0; k < rounds; ++k) {
        int32_t xa = int32_t(Random_Int(m_width)), xb = int32_t(Random_Int(m_width));
        int32_t ya = int32_t(Random_Int(m_height)), yb = int32_t(Random_Int(m_height));
        // A cell drawn against itself needs no exchange, but the round still counts and has made
        // its four random draws.
        if (xa == xb && ya == yb) continue;
        std::swap(*Cell(xa, ya), *Cell(xb, yb)); // an exchange keeps every reference where it was counted
    }
}

void CDS_Grid::Sort(int32_t column, int32_t sign)
{
    // A negative column has no defined order: treated like one past the width.
    if (m_cells == nullptr || column < 0 || column >= m_width) return;
    std::vector<int32_t> rows(static_cast<size_t>(m_height));
    for (int32_t y = 0; y < m_height; ++y)
        rows[size_t(y)] = y;
    // The row numbers are sorted by their cells in the column, then the rows move into that order.
    auto less = [&](int32_t a, int32_t b) {
        // The sign turns the order round: 3 against 5 compares negative, so sign 1 puts 3 first
        // and sign -1 puts 5 first.
        return RValue_Compare(*Cell(column, a), *Cell(column, b), g_DsPrecision, false) * sign < 0;
    };
    // The bounds are inclusive. Only row numbers move here, so the cells that less reads stay put
    // during the sort. Rows with equal keys may end in either order.
    DsSort_Unstable(rows.data(), 0, m_height - 1, less);
    // A snapshot is needed because a row can be overwritten before it is used as a source: with
    // rows = {2, 0, 1}, row 0 receives old row 2, and row 1 then needs old row 0.
    std::vector<RValue> copy(m_cells, m_cells + int64_t(m_width) * m_height);
    for (int32_t y = 0; y < m_height; ++y) {
        int32_t r = rows[size_t(y)];
        // A row lies in one run of m_width cells, so it moves as a single block; rows already in
        // place are skipped.
        if (r != y)
            std::memcpy(static_cast<void*>(Cell(0, y)), &copy[size_t(r) * size_t(m_width)],
                        sizeof(RValue) * size_t(m_width));
    }
}
