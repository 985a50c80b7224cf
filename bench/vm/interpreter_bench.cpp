// Interpreter speed: bytecode written with the assembler and run through VM_ExecuteCode.
//   BM_AddCompareLoop: 10 million iterations of add-and-compare on a variable.
//   BM_FibRecursive:   recursive fib(27), a script call per step (each call builds a frame).
//   BM_LocalLoop100M and BM_Fib32: the two programs compare_lua.sh runs side by side with
//     lua5.4 (a 100 million iteration loop adding to a local; fib(32)).
#include <benchmark/benchmark.h>

#include "../../tests/vm/code_chunks.h"
#include "program_runner.h"
#include "gamewriter/game_writer.h"
#include "value/object.h"
#include "vm/interpreter.h"
#include "vm/script.h"
#include "vm/variable_ids.h"

namespace {

const char* const kLoop = ".args 1\n push.i.e 0\n pop.v.i argscope.#0\n"
                          "loop:\n push.v argscope.#0\n push.i.e 1\n add.i.v\n pop.v.v argscope.#0\n"
                          " push.v argscope.#0\n push.d 10000000\n set.d.v lt\n bt loop\n"
                          " push.v argscope.#0\n ret.v\n";

// The same loop on a local of the code, the way compiled code keeps a "var".
const char* const kLocalLoop = " push.i.e 0\n conv.i.v\n pop.v.v local.#0\n"
                               "loop:\n push.l.v local.#0\n push.i.e 1\n add.i.v\n pop.v.v local.#0\n"
                               " push.l.v local.#0\n push.i 100000000\n set.i.v lt\n bt loop\n"
                               " push.l.v local.#0\n ret.v\n";

double RunScript(int32_t index, double argument)
{
    RValue arg = RValue_MakeReal(argument);
    RValue result = RValue_MakeUndefined();
    VM_ExecuteCode(Script_Get(index)->GetCode(), nullptr, nullptr, &result, nullptr, 1, &arg);
    return result.real;
}

void BM_AddCompareLoop(benchmark::State& state)
{
    SLoadedCode game;
    game.Load(TestGame().Script("loop", kLoop).Build());
    for (auto _ : state)
        benchmark::DoNotOptimize(RunScript(0, 0));
    state.SetItemsProcessed(state.iterations() * 10000000);
}
BENCHMARK(BM_AddCompareLoop)->Unit(benchmark::kMillisecond);

void BM_FibRecursive(benchmark::State& state)
{
    SLoadedCode game;
    game.Load(TestGame().Script("fib", kFibScript).Build());
    double result = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(result = RunScript(0, 27));
    if (result != 196418)
        state.SkipWithError("fib(27) gave the wrong result");
}
BENCHMARK(BM_FibRecursive)->Unit(benchmark::kMillisecond);

void BM_LocalLoop100M(benchmark::State& state)
{
    SLoadedCode game;
    game.Load(TestGame().Script("loop", kLocalLoop).Build());
    double result = 0;
    for (auto _ : state) {
        RValue value = RValue_MakeUndefined();
        // The locals object the loader's locals count would give (the raw id names slot 0).
        KVObjectBase* locals = VM_CreateLocals(1);
        VM_ExecuteCode(Script_Get(0)->GetCode(), nullptr, nullptr, &value, locals, 0, nullptr);
        result = value.real;
        locals->Collect();
        benchmark::DoNotOptimize(result);
    }
    if (result != 100000000)
        state.SkipWithError("the loop gave the wrong result");
    state.SetItemsProcessed(state.iterations() * 100000000);
}
BENCHMARK(BM_LocalLoop100M)->Unit(benchmark::kMillisecond);

void BM_Fib32(benchmark::State& state)
{
    SLoadedCode game;
    game.Load(TestGame().Script("fib", kFibScript).Build());
    double result = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(result = RunScript(0, 32));
    if (result != 2178309)
        state.SkipWithError("fib(32) gave the wrong result");
}
BENCHMARK(BM_Fib32)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
