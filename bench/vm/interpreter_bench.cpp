// Interpreter speed: bytecode written with the assembler and run through VM_ExecuteCode.
//   BM_AddCompareLoop: 10 million iterations of add-and-compare on a variable.
//   BM_FibRecursive:   recursive fib(27), a script call per step (each call builds a frame).
#include <benchmark/benchmark.h>

#include "../../tests/vm/code_chunks.h"
#include "gamewriter/game_writer.h"
#include "vm/interpreter.h"
#include "vm/script.h"

namespace {

const char* const kLoop = ".args 1\n push.i.e 0\n pop.v.i argscope.#0\n"
                          "loop:\n push.v argscope.#0\n push.i.e 1\n add.i.v\n pop.v.v argscope.#0\n"
                          " push.v argscope.#0\n push.d 10000000\n set.d.v lt\n bt loop\n"
                          " push.v argscope.#0\n ret.v\n";

const char* const kFib = ".args 1\n.flags 4\n"
                         " push.v argscope.#0\n push.i.e 2\n set.i.v lt\n bf recurse\n"
                         " push.v argscope.#0\n ret.v\n"
                         "recurse:\n"
                         " push.v argscope.#0\n push.i.e 1\n sub.i.v\n call.i #100000 1\n"
                         " push.v argscope.#0\n push.i.e 2\n sub.i.v\n call.i #100000 1\n"
                         " add.v.v\n ret.v\n";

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
    game.Load(TestGame().Script("fib", kFib).Build());
    double result = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(result = RunScript(0, 27));
    if (result != 196418)
        state.SkipWithError("fib(27) gave the wrong result");
}
BENCHMARK(BM_FibRecursive)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
