// What the remote debugger and the profiler cost the game while nobody looks:
//   BM_FibDebugLoop, BM_FibDebugLoopWithServer: recursive fib(27) in the debug loop, without a
//     debug server and with one listening on loopback but no debugger attached (its poll every
//     20000 instructions); the target is within 1.3 times.
//   BM_BuiltinCalls, BM_BuiltinCallsProfiled: a million calls of a built-in with the profiler
//     idle and with it sampling every call; the target is at most 2 times.
#include "program_runner.h"

#include "vm/debug_network_interface.h"
#include "vm/profiler.h"

namespace {

void RunFibInDebugLoop(benchmark::State& state)
{
    VM();
    SLoadedCode game;
    game.Load(TestGame().Script("fib", kFibScript).Build());
    g_VMUseDebugLoop = true;
    double result = 0;
    for (auto _ : state) {
        RValue arg = RValue_MakeReal(27);
        RValue value = RValue_MakeUndefined();
        VM_ExecuteCode(Script_Get(0)->GetCode(), nullptr, nullptr, &value, nullptr, 1, &arg);
        benchmark::DoNotOptimize(result = RValue_Kind(value) == VALUE_REAL ? value.real
                                                                           : -double(RValue_Kind(value)));
    }
    g_VMUseDebugLoop = false;
    if (result != 196418) state.SkipWithError(("fib(27) gave " + std::to_string(result)).c_str());
}

void BM_FibDebugLoop(benchmark::State& state)
{
    RunFibInDebugLoop(state);
}
BENCHMARK(BM_FibDebugLoop)->Unit(benchmark::kMillisecond);

void BM_FibDebugLoopWithServer(benchmark::State& state)
{
    g_pDebugServer = new DebugServer;
    DebugServer_Create(g_pDebugServer, 0);
    g_Debugger.configuredPort = 0; // the kernel's pick: runs side by side never collide
    if (!DebugServer_Listen(g_pDebugServer)) {
        DebugServer_Free();
        state.SkipWithError("no debug server could listen");
        return;
    }
    RunFibInDebugLoop(state);
    DebugServer_Free();
}
BENCHMARK(BM_FibDebugLoopWithServer)->Unit(benchmark::kMillisecond);

const SProgram kBuiltinCalls = {{WhileLoop("1000000", " push.d -2\n conv.d.v\n call.i {f:abs} 1\n popz.v\n") +
                                 " push.v local.{i}\n ret.v\n"},
                                {}};

void BM_BuiltinCalls(benchmark::State& state)
{
    RunProgram(state, kBuiltinCalls, 1000000);
}
BENCHMARK(BM_BuiltinCalls)->Unit(benchmark::kMillisecond);

void BM_BuiltinCallsProfiled(benchmark::State& state)
{
    CProfiler::Init(nullptr, 0, true);
    CProfiler::SetEnabled(true);
    CProfiler::BeginFrame();
    if (!g_ProfilerSampling) state.SkipWithError("the profiler does not sample");
    RunProgram(state, kBuiltinCalls, 1000000);
    CProfiler::EndFrame();
    CProfiler::Free();
}
BENCHMARK(BM_BuiltinCallsProfiled)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
