// Collector churn: a game that makes and drops small structs every frame. One benchmark
// iteration is one frame: 10,000 two-member structs are made and dropped, then the frame's
// collector step runs; 100 frames make a million structs. The timed part is the collector
// step alone ("collect_us_per_frame", "max_collect_us"); argument 1 frees on the collector
// thread, 0 on the main thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "platform/timing.h"
#include "value/gc.h"
#include "value/object.h"

namespace {

constexpr int kStructsPerFrame = 10000;
constexpr int kFrames = 100;

void BM_GcChurn(benchmark::State& state)
{
    const bool threaded = state.range(0) != 0;
    GC_SetMultithreaded(threaded);
    if (threaded) GC_StartThread();
    GC_SetEnabled(true);
    KVObjectBase* keeper = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    GC_AddRoot(keeper); // a live object for marking to find every cycle
    double total = 0.0, worst = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kStructsPerFrame; ++i) {
            KVObjectBase* obj = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
            obj->AddReal("x", i, RVF_DEFAULT);
            obj->AddReal("y", -i, RVF_DEFAULT);
            if (i == 0) keeper->AddObject("latest", obj, RVF_DEFAULT);
        }
        const auto start = std::chrono::steady_clock::now();
        GC_Collect(-1);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        worst = std::max(worst, seconds);
    }
    state.counters["collect_us_per_frame"] = total * 1e6 / double(state.iterations());
    state.counters["max_collect_us"] = worst * 1e6;
    state.counters["structs_per_frame"] = kStructsPerFrame;
    GC_RemoveRoot(keeper);
    GC_CollectAll();
    GC_CollectAll();
}

} // namespace

BENCHMARK(BM_GcChurn)->Arg(0)->Arg(1)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    Timing_Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GC_FreeAll();
    return 0;
}
