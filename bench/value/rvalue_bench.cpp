// Value copy/release, string concatenation and property access. The "heap_blocks" counter
// is the change in live heap blocks across the timed loop: it must stay 0 for reals, ints
// and bools. BM_StringConcat joins two strings of n bytes in all with compiled code's
// add.v.v; its complexity line must read O(N).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "../../tests/vm/code_chunks.h"
#include "gamewriter/game_writer.h"
#include "vm/interpreter.h"

#include "platform/memory_manager.h"
#include "value/object.h"
#include "value/property_storage.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/variable_ids.h"

namespace {

// The source stays the caller's: only the 64 slots are released here, so a caller that passes a
// string must free its own value afterwards.
void CopyLoop(benchmark::State& state, RValue source)
{
    RValue slots[64];
    for (RValue& s : slots)
        s = RValue_MakeUndefined();
    // Read once the slots and the source exist, so their setup is not counted.
    const uint32_t before = MemoryManager::GetStats().blockCount;
    for (auto _ : state) {
        for (RValue& s : slots)
            RValue_Copy(&s, &source);
        benchmark::DoNotOptimize(slots);
    }
    // Both counts are widened to signed before subtracting, so a drop from 12 blocks to 10 reads
    // as -2 instead of wrapping. It is taken before the slots are freed, so blocks they still hold
    // count.
    state.counters["heap_blocks"] = double(int64_t(MemoryManager::GetStats().blockCount) - int64_t(before));
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
    for (RValue& s : slots)
        RValue_Free(&s);
}

// Baseline: the same slots written by a plain 16-byte struct copy.
void BM_PlainStructCopy(benchmark::State& state)
{
    RValue slots[64];
    const RValue source = RValue_MakeReal(1.5);
    for (auto _ : state) {
        for (RValue& s : slots)
            s = source;
        // Keeps the compiler from dropping stores that nothing reads.
        benchmark::DoNotOptimize(slots);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
}

void BM_CopyReal(benchmark::State& state)
{
    CopyLoop(state, RValue_MakeReal(1.5));
}
void BM_CopyInt64(benchmark::State& state)
{
    CopyLoop(state, RValue_MakeInt64(42));
}
void BM_CopyBool(benchmark::State& state)
{
    CopyLoop(state, RValue_MakeBool(true));
}

void BM_CopyString(benchmark::State& state)
{
    RValue s;
    s.str = RefString_Create("shared text");
    s.flags = 0;
    s.kind = VALUE_STRING;
    // CopyLoop frees its slots but not this string, hence the release that follows.
    CopyLoop(state, s);
    RValue_Free(&s);
}

void BM_PropertyGetSet(benchmark::State& state)
{
    KVObjectBase* obj = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    int32_t ids[16];
    char name[16];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(name, sizeof name, "bench_p%d", i);
        // Ids are resolved before timing, so the loop measures slot access by id without the name
        // lookup.
        ids[i] = Variable_FindOrAdd(name);
        obj->AddReal(name, i, RVF_DEFAULT);
    }
    const uint32_t before = MemoryManager::GetStats().blockCount;
    for (auto _ : state) {
        for (int32_t id : ids) {
            RValue* cell = obj->GetOrAddSlot(id);
            // Writing the real field directly relies on AddReal having made every one of these
            // properties a real; after n iterations property i holds i + n.
            cell->real += 1.0;
        }
    }
    state.counters["heap_blocks"] = double(int64_t(MemoryManager::GetStats().blockCount) - int64_t(before));
    state.SetItemsProcessed(int64_t(state.iterations()) * 16);
    obj->Collect();
    KVObject_FreePools();
}

void BM_StringConcat(benchmark::State& state)
{
    SLoadedCode game;
    game.Load(TestGame()
                  .Script("join", ".args 2\n push.v argscope.#0\n push.v argscope.#1\n add.v.v\n ret.v\n")
                  .Build());
    // The range is the joined length: 64 gives two 32-byte strings. Every size used is even, so
    // halving loses nothing.
    const std::string half(size_t(state.range(0) / 2), 'x');
    RValue args[2];
    for (RValue& a : args) {
        a.str = RefString_Create(half.c_str());
        a.flags = 0;
        a.kind = VALUE_STRING;
    }
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        VM_ExecuteCode(Script_Get(0)->GetCode(), nullptr, nullptr, &result, nullptr, 2, args);
        benchmark::DoNotOptimize(result);
        // Each joined string is released within its iteration, so its release is part of the
        // measured time. The two arguments are reused throughout and freed once after the loop.
        RValue_Free(&result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
    for (RValue& a : args)
        RValue_Free(&a);
}

} // namespace

BENCHMARK(BM_PlainStructCopy);
BENCHMARK(BM_CopyReal);
BENCHMARK(BM_CopyInt64);
BENCHMARK(BM_CopyBool);
BENCHMARK(BM_CopyString);
BENCHMARK(BM_PropertyGetSet);
// Runs six sizes, 64, 512, 4096, 32768, 262144 and 2097152 bytes, to fit the linear complexity.
BENCHMARK(BM_StringConcat)->RangeMultiplier(8)->Range(64, 1 << 21)->Complexity(benchmark::oN);
BENCHMARK_MAIN();
