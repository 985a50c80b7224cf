// mp_grid.cpp: see mp_grid.h. The search keeps each visited cell's distance (from the start,
// plus one) in a scratch array beside the cells and queues cell indexes in another; both
// are module state kept between searches, so a search allocates only when a grid is larger
// than any searched before. Every cell is queued at most once, so the queue never wraps.
#include "room/mp_grid.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "draw/primitives.h"
#include "draw/sprite.h"
#include "platform/console.h"
#include "room/bounding_box.h"
#include "room/instance.h"
#include "room/path.h"
#include "room/room_lifecycle.h"
#include "runtime/optn.h"

namespace {

// Grids live in a pool whose slot index is the id scripts hold. Cells are marked through Set,
// Fill, SetRectangle or AddInstance; FindPath then floods outwards from the start cell, and
// BuildPath walks back from the goal along falling distances. The distances are shared scratch
// memory that must be all 0 between searches, so FindPath clears what it touched after BuildPath
// has read it. Two searches therefore cannot overlap.
constexpr uint32_t kBlockedColour = 255; // red
constexpr uint32_t kFreeColour = 0x8000; // green

// Growing the vector moves the owning pointers, not the grids, so a CGrid* from MPGrid_Find
// outlives later creations. An id kept after its grid is destroyed may name a newer grid.
std::vector<std::unique_ptr<CGrid>> g_Grids; // null for an empty slot

std::vector<int32_t> g_Distance; // per cell: 0 unvisited, else the distance plus one
// Grown together with g_Distance, so it has room for every cell of the grid being searched.
std::vector<int32_t> g_Queue;

} // namespace

// Both counts must be 0 or more, which MPGrid_Create checks; a negative one would turn into a huge
// size_t. With a count of 0 the grid has no cells and Contains is false everywhere.
CGrid::CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight)
    : m_left(left), m_top(top), m_cellWidth(cellWidth), m_cellHeight(cellHeight), m_hcells(hcells),
      m_vcells(vcells), m_cells(size_t(hcells) * size_t(vcells), 0)
{
}

int32_t CGrid::Get(int32_t h, int32_t v) const
{
    return Contains(h, v) ? m_cells[size_t(Index(h, v))] : -1;
}

void CGrid::Set(int32_t h, int32_t v, int8_t value)
{
    if (Contains(h, v)) m_cells[size_t(Index(h, v))] = value;
}

void CGrid::Fill(int8_t value)
{
    std::fill(m_cells.begin(), m_cells.end(), value);
}

void CGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int8_t value)
{
    // The range is clamped to the grid and includes both ends: with left 0 and cells 32 wide, x
    // from 40 to 100 covers columns 1 to 3. A rectangle beyond the last column gives h1 > h2, and
    // the loops do nothing.
    const int64_t h1 = std::max<int64_t>(Column(std::min(x1, x2)), 0);
    const int64_t h2 = std::min<int64_t>(Column(std::max(x1, x2)), m_hcells - 1);
    const int64_t v1 = std::max<int64_t>(Row(std::min(y1, y2)), 0);
    const int64_t v2 = std::min<int64_t>(Row(std::max(y1, y2)), m_vcells - 1);
    for (int64_t h = h1; h <= h2; ++h)
        for (int64_t v = v1; v <= v2; ++v)
            m_cells[size_t(Index(h, v))] = value;
}

void CGrid::AddInstance(CInstance* instance, bool precise)
{
    // Recomputed first, so the cells match where the instance is now.
    Compute_BoundingBox(instance, true);
    const SBoundingBox& box = instance->m_bbox;
    // Shrinks the box slightly so that an edge lying exactly on a cell border does not block the
    // next cell. With left 0 and width 32, a right edge of 64 gives column 1; in collision
    // compatibility mode it gives column 2.
    const double e = g_Options.collisionCompatibility ? 0.0 : 0.0001;
    // Truncated cell numbers of a box that may lie far outside, kept within the grid's range.
    auto cell = [](double at, int32_t origin, int32_t size, int32_t count) {
        // Clamped while still a double, because converting an out-of-range double to an integer is
        // undefined. The limits lie one cell outside on either side, so a box right of 10 columns
        // gives h1 = 10 and h2 = 9, an empty range.
        return int64_t(std::clamp(std::trunc((at - origin) / size), -1.0, double(count)));
    };
    const int64_t h1 = std::max<int64_t>(cell(box.left + e, m_left, m_cellWidth, m_hcells), 0);
    const int64_t h2 = std::min<int64_t>(cell(box.right - e, m_left, m_cellWidth, m_hcells), m_hcells - 1);
    const int64_t v1 = std::max<int64_t>(cell(box.top + e, m_top, m_cellHeight, m_vcells), 0);
    const int64_t v2 = std::min<int64_t>(cell(box.bottom - e, m_top, m_cellHeight, m_vcells), m_vcells - 1);
    const CSprite* sprite = Sprite_Get(instance->m_spriteIndex);
    const bool whole = !precise && (instance->m_maskIndex >= 0 || sprite == nullptr || !sprite->m_useMask);
    for (int64_t h = h1; h <= h2; ++h) {
        for (int64_t v = v1; v <= v2; ++v) {
            int8_t& c = m_cells[size_t(Index(h, v))];
            if (whole) {
                c = -1;
                continue;
            }
            const float x = float(h * m_cellWidth + m_left), y = float(v * m_cellHeight + m_top);
            // Blocked cells skip the costly test and are never freed here. The rectangle ends on
            // the cell's last pixel: a cell at 64, 32 wide, is tested from 64 to 95.
            if (c == 0 && instance->CollisionRectangle(x, y, x + float(m_cellWidth) - 1,
                                                       y + float(m_cellHeight) - 1, true))
                c = -1;
        }
    }
}

bool CGrid::FindPath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonals)
{
    const int64_t hs = Column(xs), vs = Row(ys), hg = Column(xg), vg = Row(yg);
    if (path == nullptr || !Contains(hs, vs) || !Contains(hg, vg)) return false;
    const int32_t start = Index(hs, vs), goal = Index(hg, vg);
    if (m_cells[size_t(start)] != 0 || m_cells[size_t(goal)] != 0) return false;

    // Only ever grows. New entries are 0 and old ones were reset by the previous search, so every
    // cell starts unvisited.
    if (g_Distance.size() < m_cells.size()) {
        g_Distance.resize(m_cells.size(), 0);
        g_Queue.resize(m_cells.size());
    }
    int32_t* distance = g_Distance.data();
    int32_t* queue = g_Queue.data();
    const int8_t* cells = m_cells.data();
    const int32_t vcells = m_vcells;
    size_t read = 0, write = 0;
    distance[start] = 1;
    queue[write++] = start;
    // Free: inside the grid, not blocked, not visited.
    const auto isFree = [&](int64_t h, int64_t v) {
        if (!Contains(h, v)) return false;
        const int32_t i = Index(h, v);
        return cells[i] == 0 && distance[i] == 0;
    };
    bool found = false;
    while (read < write) {
        const int32_t cell = queue[read++];
        if (cell == goal) {
            found = true;
            break;
        }
        const int32_t d = distance[cell] + 1;
        const int64_t h = cell / vcells, v = cell % vcells;
        // All four sides are read before any visit marks them, since the diagonal tests below rely
        // on these values. A diagonal step needs both side cells free, so a path never cuts the
        // corner of a blocked cell.
        const bool left = isFree(h - 1, v), right = isFree(h + 1, v);
        const bool up = isFree(h, v - 1), down = isFree(h, v + 1);
        // The cell is marked when queued, not when taken out, which keeps a second neighbour from
        // queueing it again.
        const auto visit = [&](int64_t ch, int64_t cv) {
            const int32_t i = Index(ch, cv);
            distance[i] = d;
            queue[write++] = i;
        };
        if (left) visit(h - 1, v);
        if (right) visit(h + 1, v);
        if (up) visit(h, v - 1);
        if (down) visit(h, v + 1);
        if (diagonals) {
            if (down && left && isFree(h - 1, v + 1)) visit(h - 1, v + 1);
            if (up && left && isFree(h - 1, v - 1)) visit(h - 1, v - 1);
            if (down && right && isFree(h + 1, v + 1)) visit(h + 1, v + 1);
            if (up && right && isFree(h + 1, v - 1)) visit(h + 1, v - 1);
        }
    }
    // Must run before the reset below, because it reads the distances. The reset also runs after a
    // failed search and touches just the queued cells, so its cost follows the area searched.
    if (found) BuildPath(path, start, goal, xs, ys, xg, yg, diagonals);
    // Every visited cell was queued exactly once.
    for (size_t i = 0; i < write; ++i)
        distance[queue[i]] = 0;
    return found;
}

void CGrid::BuildPath(CPath* path, int32_t start, int32_t goal, int32_t xs, int32_t ys, int32_t xg,
                      int32_t yg, bool diagonals) const
{
    const int32_t* distance = g_Distance.data();
    // The wanted distance is at least 1 here, so neither -2 for outside nor 0 for unvisited can
    // match it.
    const auto value = [&](int64_t h, int64_t v) { return Contains(h, v) ? distance[Index(h, v)] : -2; };
    const auto blocked = [&](int64_t h, int64_t v) {
        return Contains(h, v) && m_cells[size_t(Index(h, v))] != 0;
    };
    path->Free();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(float(xg), float(yg), 100.0f);
    int64_t h = goal / m_vcells, v = goal % m_vcells;
    while (Index(h, v) != start) {
        // From a goal at distance 4 the walk goes to 3, 2 and 1, the start. Straight neighbours
        // are tried before diagonals, in the order left, right, up, down.
        const int32_t want = distance[Index(h, v)] - 1;
        int64_t nh = h, nv = v;
        if (value(h - 1, v) == want) {
            nh = h - 1;
        } else if (value(h + 1, v) == want) {
            nh = h + 1;
        } else if (value(h, v - 1) == want) {
            nv = v - 1;
        } else if (value(h, v + 1) == want) {
            nv = v + 1;
        } else if (diagonals) {
            // A diagonal neighbour can hold the wanted distance although the search could not step
            // between the two cells, so the side cells are tested for blocks again.
            const int dirs[4][2] = {
                {-1, 1}, {1, 1}, {-1, -1}, {1, -1}}; // down-left, down-right, up-left, up-right
            for (const auto& dir : dirs) {
                if (value(h + dir[0], v + dir[1]) == want && !blocked(h + dir[0], v) &&
                    !blocked(h, v + dir[1])) {
                    nh = h + dir[0];
                    nv = v + dir[1];
                    break;
                }
            }
        }
        if (nh == h && nv == v) break; // cannot happen with distances from the search
        h = nh;
        v = nv;
        // The start cell's centre is left out because the exact start position follows. If start
        // and goal share a cell, the path is just the two given points.
        if (Index(h, v) != start)
            path->AddPoint(float(h * m_cellWidth + m_left + m_cellWidth / 2),
                           float(v * m_cellHeight + m_top + m_cellHeight / 2), 100.0f);
    }
    path->AddPoint(float(xs), float(ys), 100.0f);
    // The points were added from goal to start, so the order is turned round.
    path->Reverse();
}

void CGrid::Draw() const
{
    for (int64_t h = 0; h < m_hcells; ++h) {
        for (int64_t v = 0; v < m_vcells; ++v) {
            // Any non-zero value counts as blocked, as in FindPath, so the picture shows what a
            // search would avoid.
            const uint32_t colour = m_cells[size_t(Index(h, v))] != 0 ? kBlockedColour : kFreeColour;
            const float x = float(h * m_cellWidth + m_left), y = float(v * m_cellHeight + m_top);
            GR_Draw_Rectangle(x, y, x + float(m_cellWidth) - 1.0f, y + float(m_cellHeight) - 1.0f, colour,
                              colour, colour, colour, false);
        }
    }
}

int32_t MPGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                      int32_t cellHeight)
{
    // A cell size of 0 would divide by zero in Column and Row. The product is taken in 64 bits
    // because Index returns 32: 65536 x 65536 cells would be 4294967296, beyond INT32_MAX, and are
    // refused.
    if (cellWidth == 0 || cellHeight == 0 || hcells < 0 || vcells < 0 ||
        int64_t(hcells) * int64_t(vcells) > INT32_MAX) {
        g_DebugConsole->Output("mp_grid_create: cannot make a grid of %d x %d cells of %d x %d pixels\n",
                               hcells, vcells, cellWidth, cellHeight);
        return -1;
    }
    auto grid = std::make_unique<CGrid>(left, top, hcells, vcells, cellWidth, cellHeight);
    // The lowest empty slot is taken first: after grid 1 of 0, 1 and 2 is destroyed, the next grid
    // gets id 1.
    for (size_t i = 0; i < g_Grids.size(); ++i) {
        if (g_Grids[i] == nullptr) {
            g_Grids[i] = std::move(grid);
            return int32_t(i);
        }
    }
    g_Grids.push_back(std::move(grid));
    return int32_t(g_Grids.size() - 1);
}

void MPGrid_Destroy(int32_t id)
{
    // The slot itself stays, so higher ids keep their meaning. An unknown id is ignored.
    if (MPGrid_Find(id) != nullptr) g_Grids[size_t(id)].reset();
}

int32_t MPGrid_Count(int32_t* maxIndex, int32_t* allocated)
{
    // With slots live, empty, live, empty, the return value is 2, the highest id 2 and the slot
    // count 4.
    int32_t count = 0;
    *maxIndex = -1;
    for (size_t i = 0; i < g_Grids.size(); ++i) {
        if (g_Grids[i] == nullptr) continue;
        ++count;
        *maxIndex = int32_t(i);
    }
    *allocated = int32_t(g_Grids.size());
    return count;
}

CGrid* MPGrid_Find(int32_t id)
{
    // The pool keeps ownership; the pointer is good until the grid is destroyed.
    return id >= 0 && size_t(id) < g_Grids.size() ? g_Grids[size_t(id)].get() : nullptr;
}

void MPGrid_FreeAll()
{
    // Swapping with an empty vector releases the slot storage as well as the grids, and ids start
    // from 0 again.
    std::vector<std::unique_ptr<CGrid>>().swap(g_Grids);
}
