// Operator speed, as game code meets it.
//   BM_MixedArithmeticLoop: 1 million iterations of acc = ((acc + i) * 3) mod 1000 on real
//     values, an int32 constant and an int64 constant: the two-real fast path next to the
//     mixed-pair path, plus the compare and the loop counter.
//   BM_RealOnlyLoop: the same loop shape with real operands only (the inline path).
//   BM_MethodCallThroughStruct: a struct's member read and its method called with the struct
//     as self; the method's body is compiled code.
#include <benchmark/benchmark.h>

#include "../../tests/vm/code_chunks.h"
#include "gamewriter/game_writer.h"
#include "value/method_call.h"
#include "value/object.h"
#include "value/object_calls.h"
#include "vm/interpreter.h"
#include "vm/script.h"
#include "vm/vm_services.h"

namespace {

constexpr int kIterations = 1000000;

const char* const kMixed = ".args 2\n push.i.e 0\n pop.v.i argscope.#0\n push.d 1.5\n pop.v.d argscope.#1\n"
                           "loop:\n push.v argscope.#1\n push.v argscope.#0\n add.v.v\n"
                           " push.i 3\n mul.i.v\n push.l 1000\n mod.l.v\n pop.v.v argscope.#1\n"
                           " push.v argscope.#0\n push.i.e 1\n add.i.v\n pop.v.v argscope.#0\n"
                           " push.v argscope.#0\n push.d 1000000\n set.d.v lt\n bt loop\n"
                           " push.v argscope.#1\n ret.v\n";

const char* const kReal = ".args 2\n push.i.e 0\n pop.v.i argscope.#0\n push.d 1.5\n pop.v.d argscope.#1\n"
                          "loop:\n push.v argscope.#1\n push.v argscope.#0\n add.v.v\n"
                          " push.d 0.5\n conv.d.v\n mul.v.v\n pop.v.v argscope.#1\n"
                          " push.v argscope.#0\n push.i.e 1\n add.i.v\n pop.v.v argscope.#0\n"
                          " push.v argscope.#0\n push.d 1000000\n set.d.v lt\n bt loop\n"
                          " push.v argscope.#1\n ret.v\n";

// The method body: twice its argument.
const char* const kTwice = ".args 1\n.flags 4\n push.v argscope.#0\n push.i.e 2\n mul.i.v\n ret.v\n";

double RunLoop(int32_t index)
{
    RValue args[2] = {RValue_MakeUndefined(), RValue_MakeUndefined()};
    RValue result = RValue_MakeUndefined();
    VM_ExecuteCode(Script_Get(index)->GetCode(), nullptr, nullptr, &result, nullptr, 2, args);
    return result.real;
}

void BM_MixedArithmeticLoop(benchmark::State& state)
{
    SLoadedCode game;
    game.Load(TestGame().Script("mixed", kMixed).Build());
    for (auto _ : state)
        benchmark::DoNotOptimize(RunLoop(0));
    state.SetItemsProcessed(state.iterations() * kIterations);
}
BENCHMARK(BM_MixedArithmeticLoop)->Unit(benchmark::kMillisecond);

void BM_RealOnlyLoop(benchmark::State& state)
{
    SLoadedCode game;
    game.Load(TestGame().Script("real", kReal).Build());
    for (auto _ : state)
        benchmark::DoNotOptimize(RunLoop(0));
    state.SetItemsProcessed(state.iterations() * kIterations);
}
BENCHMARK(BM_RealOnlyLoop)->Unit(benchmark::kMillisecond);

void BM_MethodCallThroughStruct(benchmark::State& state)
{
    SLoadedCode game;
    game.Load(TestGame().Script("twice", kTwice).Build());
    RValue method = RValue_MakeUndefined();
    Method_FromFunctionId(&method, 100000);
    RValue strct = RValue_MakeUndefined();
    JS_NewObject(&strct);
    strct.obj->AddRValue("twice", &method, RVF_DEFAULT);
    double sum = 0;
    for (auto _ : state) {
        RValue member = RValue_MakeUndefined();
        JS_Get(strct.obj, &member, "twice");
        RValue arg = RValue_MakeReal(21);
        RValue result = RValue_MakeUndefined();
        Method_Call(strct.obj, &result, member, 1, &arg);
        sum += result.real;
        RValue_Free(&member);
    }
    if (sum != 42.0 * double(state.iterations())) state.SkipWithError("the method gave the wrong result");
    state.SetItemsProcessed(state.iterations());
    RValue_Free(&method);
    RValue_Free(&strct);
}
BENCHMARK(BM_MethodCallThroughStruct);

} // namespace

BENCHMARK_MAIN();
