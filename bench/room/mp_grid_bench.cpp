// Motion-grid search speed: mp_grid_path on a 256 x 256 grid with 30 % of its cells blocked,
// corner to corner, against a plain breadth-first search over the same byte grid written
// here (four neighbours, a distance array and a queue, nothing else). Target: the grid's
// search (which also writes the path) within 2 x the plain one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "room/mp_grid.h"
#include "room/path.h"

namespace {

constexpr int32_t kSide = 256;
constexpr int32_t kCell = 16;

// One search over the byte grid, four neighbours; true when the last cell is reached from
// the first. The distances are left at 0 for the next search.
bool PlainSearch(const std::vector<int8_t>& cells, std::vector<int32_t>& distance, std::vector<int32_t>& queue)
{
    const int32_t goal = int32_t(cells.size()) - 1;
    size_t read = 0, write = 0;
    distance[0] = 1;
    queue[write++] = 0;
    bool found = false;
    while (read < write) {
        const int32_t cell = queue[read++];
        if (cell == goal) {
            found = true;
            break;
        }
        const int32_t h = cell / kSide, v = cell % kSide, d = distance[size_t(cell)] + 1;
        const int32_t next[4][2] = {{h - 1, v}, {h + 1, v}, {h, v - 1}, {h, v + 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[0] >= kSide || n[1] < 0 || n[1] >= kSide) continue;
            const int32_t i = n[0] * kSide + n[1];
            if (cells[size_t(i)] != 0 || distance[size_t(i)] != 0) continue;
            distance[size_t(i)] = d;
            queue[write++] = i;
        }
    }
    for (size_t i = 0; i < write; ++i)
        distance[size_t(queue[i])] = 0;
    return found;
}

// Column by column, as the grid stores them: the first layout of the seeds in turn whose
// corners are joined, so that both searches cross the grid.
std::vector<int8_t> BlockedCells()
{
    std::vector<int32_t> distance(size_t(kSide) * kSide, 0), queue(size_t(kSide) * kSide);
    for (uint32_t seed = 1;; ++seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> percent(0, 99);
        std::vector<int8_t> cells(size_t(kSide) * kSide, 0);
        for (int8_t& c : cells)
            c = percent(random) < 30 ? -1 : 0;
        cells.front() = 0;
        cells.back() = 0;
        if (PlainSearch(cells, distance, queue)) return cells;
    }
}

void BM_MpGridPath(benchmark::State& state)
{
    const std::vector<int8_t> cells = BlockedCells();
    CGrid grid(0, 0, kSide, kSide, kCell, kCell);
    for (int32_t h = 0; h < kSide; ++h)
        for (int32_t v = 0; v < kSide; ++v)
            grid.Set(h, v, cells[size_t(h) * kSide + size_t(v)]);
    CPath path;
    const int32_t far = kSide * kCell - kCell / 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(grid.FindPath(&path, kCell / 2, kCell / 2, far, far, false));
    }
}
BENCHMARK(BM_MpGridPath)->Unit(benchmark::kMicrosecond);

void BM_PlainBreadthFirst(benchmark::State& state)
{
    const std::vector<int8_t> cells = BlockedCells();
    std::vector<int32_t> distance(cells.size(), 0);
    std::vector<int32_t> queue(cells.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainSearch(cells, distance, queue));
    }
}
BENCHMARK(BM_PlainBreadthFirst)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
