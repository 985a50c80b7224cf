// Data structure speed: map insert and lookup of a million string and number keys, a map
// walk, list append and sort, and making and destroying many maps and lists (linear in their
// number). Whole-number keys added in rising order stay in the map's pairs array; added
// scattered, they take nodes and the dense array; strings walk the look-up index.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "platform/memory_manager.h"
#include "platform/random.h"

namespace {

std::vector<RValue> StringKeys(int64_t n)
{
    std::vector<RValue> keys;
    keys.reserve(size_t(n));
    char text[32];
    for (int64_t i = 0; i < n; ++i) {
        std::snprintf(text, sizeof text, "key_%lld", static_cast<long long>(i));
        keys.push_back(DsValue_MakeString(text));
    }
    return keys;
}

void Release(std::vector<RValue>& values)
{
    for (RValue& v : values)
        RValue_Free(&v);
}

// Keys 0 .. n-1, in rising order or scattered (i * 7919 mod n, a permutation for the sizes
// measured), added and then found in that order.
void MapNumbers(benchmark::State& state, bool scattered)
{
    const int64_t n = state.range(0);
    const int32_t buckets = int32_t(state.range(1));
    auto key = [&](int64_t i) { return RValue_MakeReal(double(scattered ? i * 7919 % n : i)); };
    for (auto _ : state) {
        CDS_Map map(buckets);
        for (int64_t i = 0; i < n; ++i)
            map.Add(key(i), RValue_MakeReal(1));
        double sum = 0;
        for (int64_t i = 0; i < n; ++i)
            sum += map.Find(key(i))->value.real;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
}

void BM_MapInsertLookupNumbers(benchmark::State& state)
{
    MapNumbers(state, false);
}

void BM_MapInsertLookupScattered(benchmark::State& state)
{
    MapNumbers(state, true);
}

// n rising keys, then the map walked key after key as find_first/find_next do (the first
// walk makes the nodes, laid out in bucket order).
void BM_MapWalk(benchmark::State& state)
{
    const int64_t n = state.range(0);
    for (auto _ : state) {
        CDS_Map map;
        for (int64_t i = 0; i < n; ++i)
            map.Add(RValue_MakeReal(double(i)), RValue_MakeReal(double(i)));
        double sum = 0;
        for (CDS_MapPair* pair = map.FindFirst(); pair != nullptr; pair = map.FindNext(pair->key))
            sum += pair->value.real;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_MapInsertLookupStrings(benchmark::State& state)
{
    const int64_t n = state.range(0);
    const int32_t buckets = int32_t(state.range(1));
    std::vector<RValue> keys = StringKeys(n);
    for (auto _ : state) {
        CDS_Map map(buckets);
        for (const RValue& k : keys)
            map.Add(k, RValue_MakeReal(1));
        double sum = 0;
        for (const RValue& k : keys)
            sum += map.Find(k)->value.real;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
    Release(keys);
}

void BM_ListAdd(benchmark::State& state)
{
    const int64_t n = state.range(0);
    for (auto _ : state) {
        CDS_List list;
        for (int64_t i = 0; i < n; ++i)
            list.Add(RValue_MakeReal(double(i)));
        benchmark::DoNotOptimize(list.m_elements);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ListSort(benchmark::State& state)
{
    const int64_t n = state.range(0);
    Random_SetSeed(1);
    CDS_List source;
    for (int64_t i = 0; i < n; ++i)
        source.Add(RValue_MakeReal(Random_Real(1e6)));
    CDS_List list;
    for (auto _ : state) {
        state.PauseTiming();
        list.Copy(&source);
        state.ResumeTiming();
        list.Sort(true);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

// The table never grows: a million keys get a table sized for them, and the 256-bucket
// default is measured at 100,000 keys, where its chains are already ~400 long.
BENCHMARK(BM_MapInsertLookupNumbers)
    ->Args({1000000, 65536})
    ->Args({100000, 256})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapInsertLookupScattered)
    ->Args({1000000, 65536})
    ->Args({100000, 256})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapWalk)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapInsertLookupStrings)
    ->Args({1000000, 65536})
    ->Args({100000, 256})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAdd)->Arg(1000000)->Unit(benchmark::kMillisecond);

// n maps and n lists made through the pools (as json_decode of a big document makes them),
// then destroyed: the time per structure must not grow with n.
void BM_CreateMapsAndLists(benchmark::State& state)
{
    static const bool poolsOn = (MemoryManager::Init(), true); // as the player runs
    benchmark::DoNotOptimize(poolsOn);
    const int64_t n = state.range(0);
    std::vector<int32_t> maps, lists;
    for (auto _ : state) {
        maps.clear();
        lists.clear();
        int32_t slots;
        for (int64_t i = 0; i < n; ++i) {
            int32_t m = DsMap_NewIndex();
            DsMap_GetPool(&slots)[m] = new CDS_Map();
            maps.push_back(m);
            int32_t l = DsList_NewIndex();
            DsList_GetPool(&slots)[l] = new CDS_List();
            lists.push_back(l);
        }
        for (int32_t m : maps)
            DsMap_DestroyHandle(m);
        for (int32_t l : lists)
            DsList_DestroyHandle(l);
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
}
BENCHMARK(BM_CreateMapsAndLists)->Arg(250000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListSort)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
