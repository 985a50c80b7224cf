// alloc_bench.cpp: small blocks (up to 512 bytes) allocated and freed from 8 threads,
// through MemoryManager and through the C library's malloc/free, side by side.
// Each round takes a burst of blocks of mixed sizes and frees them in a shuffled order, the
// way engine code holds short-lived strings and records across a call.
#include "platform/memory_manager.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kBurst = 64;

struct SPattern
{
    std::array<size_t, kBurst> sizes;
    std::array<int, kBurst> freeOrder;
};

SPattern MakePattern()
{
    SPattern pattern{};
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < kBurst; ++i) {
        pattern.sizes[i] = 8 + next() % 505; // 8..512
        pattern.freeOrder[i] = i;
    }
    for (int i = kBurst - 1; i > 0; --i)
        std::swap(pattern.freeOrder[i], pattern.freeOrder[next() % (i + 1)]);
    return pattern;
}

const SPattern g_pattern = MakePattern();
const bool g_poolsOn = (MemoryManager::Init(), true); // before any benchmark thread runs

template <class Alloc, class Free> void RunBursts(benchmark::State& state, Alloc alloc, Free free)
{
    void* blocks[kBurst];
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) {
            blocks[i] = alloc(g_pattern.sizes[i]);
            static_cast<char*>(blocks[i])[0] = char(i); // touch it, as a caller would
        }
        benchmark::DoNotOptimize(blocks);
        for (int i : g_pattern.freeOrder)
            free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_MemoryManager(benchmark::State& state)
{
    RunBursts(
        state, [](size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, false); },
        [](void* block) { MemoryManager::Free(block); });
}

void BM_Malloc(benchmark::State& state)
{
    RunBursts(
        state, [](size_t size) { return std::malloc(size); }, [](void* block) { std::free(block); });
}

} // namespace

BENCHMARK(BM_MemoryManager)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Malloc)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
