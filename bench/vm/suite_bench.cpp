// The interpreter suite: one program per instruction form that compiled game code uses, each
// with a twin in bench/vm/lua/ that compare_lua.sh runs side by side with lua5.4.
//   fib_arg         fib(30), arguments read through the argument target, a locals object per call
//   fib_argscope    fib(30), arguments read through the argument scope, no locals object
//   argument_index  argument[0] + argument[1] + argument[2], 1M times
//   while_local     top-tested while loop, 10M iterations, push/pop of locals
//   for_int         bottom-tested for loop, 20M iterations, pushloc, integer step
//   for_real        bottom-tested for loop, 10M iterations, real counter stepped by 0.5
//   globals         5M iterations on global variables (pushglb and pop)
//   self_vars       5M iterations on two variables of the running instance
//   other_vars      5M o.hp += 1 on another instance named by its id
//   struct_field    5M s.v = s.v + 1 on a struct
//   array_1d        2M element writes into a pre-sized array, then a 2M sum
//   array_2d        1000 x 1000 writes into nested arrays (pushac/popaf), then reads (pushaf)
//   arith_int       5M rounds of mod, div and bitwise and on a counter
//   arith_real      5M rounds of real multiply, add and divide by real constants
//   arith_mixed     5M rounds of real variables with int constants, and comparisons
//   script_call     2M calls of a two-argument script
//   method_call     2M calls s.f(acc) of a struct's method
//   builtin_call    2M rounds of abs, floor and max
//   string_concat   1M strings "item" + string(i), their lengths summed
//   with_loop       2000 passes of with (all) over 1000 instances
// Each program checks its result; a wrong one stops the benchmark with an error. Variables,
// functions and scripts are named by raw id ("#n"), so the code needs no linking pass.
#include "program_runner.h"

#include "room/with_iterator.h"
#include "value/method_call.h"
#include "value/object_calls.h"
#include "vm/vm_services.h"

namespace {

// Naive recursion: n below 2 returns n, otherwise the result of fib(n - 1) stays on the stack
// while fib(n - 2) runs, and add.v.v joins the two. Ids turns {s:0} into kScriptIdBase + 0, so the
// text calls itself only while it is loaded as script 0.
const char* const kFibArg = ".args 1\n"
                            " push.v argument.{b:argument0}\n push.i.e 2\n set.i.v lt\n bf recurse\n"
                            " push.v argument.{b:argument0}\n ret.v\n"
                            "recurse:\n"
                            " push.v argument.{b:argument0}\n push.i.e 1\n sub.i.v\n call.i {s:0} 1\n"
                            " push.v argument.{b:argument0}\n push.i.e 2\n sub.i.v\n call.i {s:0} 1\n"
                            " add.v.v\n ret.v\n";

// The same call tree as kFibArg, so the difference in time comes from how arguments are reached
// and frames are set up. argscope.#0 is already a raw slot number and has no braces, so Ids leaves
// it as it is.
const char* const kFibArgScope = ".args 1\n.flags 4\n"
                                 " push.v argscope.#0\n push.i.e 2\n set.i.v lt\n bf recurse\n"
                                 " push.v argscope.#0\n ret.v\n"
                                 "recurse:\n"
                                 " push.v argscope.#0\n push.i.e 1\n sub.i.v\n call.i {s:0} 1\n"
                                 " push.v argscope.#0\n push.i.e 2\n sub.i.v\n call.i {s:0} 1\n"
                                 " add.v.v\n ret.v\n";

void BM_fib_arg(benchmark::State& state)
{
    // Computing fib(30) this way takes 2 * fib(31) - 1 = 2692537 script calls, counting the outer
    // one, so call cost outweighs the arithmetic.
    RunProgram(state, {{kFibArg}, {RValue_MakeReal(30)}}, 832040);
}
// Registration happens during static initialisation, before main runs. The unit only changes how
// times are printed, not how long the benchmark runs.
BENCHMARK(BM_fib_arg)->Unit(benchmark::kMillisecond);

void BM_fib_argscope(benchmark::State& state)
{
    RunProgram(state, {{kFibArgScope}, {RValue_MakeReal(30)}}, 832040);
}
BENCHMARK(BM_fib_argscope)->Unit(benchmark::kMillisecond);

void BM_argument_index(benchmark::State& state)
{
    // acc is pushed first and stays at the bottom while each element is added onto it. The index
    // goes on the stack before the [] read that consumes it.
    const std::string body = " push.v local.{acc}\n"
                             " push.i.e 0\n push.v argument.{b:argument}[]\n add.v.v\n"
                             " push.i.e 1\n push.v argument.{b:argument}[]\n add.v.v\n"
                             " push.i.e 2\n push.v argument.{b:argument}[]\n add.v.v\n"
                             " pop.v.v local.{acc}\n";
    const std::string code =
        ".args 3\n push.i.e 0\n pop.v.i local.{acc}\n" + WhileLoop("1000000", body) + " push.v local.{acc}\n ret.v\n";
    // Each round adds 1 + 2 + 3 = 6, so a million rounds give 6000000. Three different values make
    // a read of the wrong index show up in the sum, unless the mistakes cancel out.
    RunProgram(state, {{code}, {RValue_MakeReal(1), RValue_MakeReal(2), RValue_MakeReal(3)}}, 6000000);
}
BENCHMARK(BM_argument_index)->Unit(benchmark::kMillisecond);

void BM_while_local(benchmark::State& state)
{
    const std::string body = " push.v local.{x}\n push.v local.{i}\n add.v.v\n pop.v.v local.{x}\n";
    const std::string code =
        " push.d 0.5\n pop.v.d local.{x}\n" + WhileLoop("10000000", body) + " push.v local.{x}\n ret.v\n";
    // The sum of 0 to 9999999 plus the starting 0.5. All partial sums are multiples of 0.5 far
    // below 2^52, so no addition rounds and RunProgram's exact comparison holds.
    RunProgram(state, {{code}, {}}, 0.5 + 10000000.0 * 9999999.0 / 2);
}
BENCHMARK(BM_while_local)->Unit(benchmark::kMillisecond);

void BM_for_int(benchmark::State& state)
{
    // The jump to test comes first, so the condition is checked before the first pass. After that
    // each pass takes one conditional branch back, where WhileLoop needs a test at the top and a
    // jump at the bottom. s grows by 3 a pass: 20000000 * 3 = 60000000.
    const std::string code = " push.i.e 0\n pop.v.i local.{s}\n push.i.e 0\n pop.v.i local.{i}\n b test\n"
                             "body:\n push.l.v local.{s}\n push.i.e 3\n add.i.v\n pop.v.v local.{s}\n"
                             " push.l.v local.{i}\n push.i.e 1\n add.i.v\n pop.v.v local.{i}\n"
                             "test:\n push.l.v local.{i}\n push.i 20000000\n set.i.v lt\n bt body\n"
                             " push.l.v local.{s}\n ret.v\n";
    RunProgram(state, {{code}, {}}, 60000000);
}
BENCHMARK(BM_for_int)->Unit(benchmark::kMillisecond);

void BM_for_real(benchmark::State& state)
{
    // t runs 0, 0.5, 1 and so on up to 4999999.5, which is 10 million passes below the limit of
    // 5000000. A step of 0.5 is exact in binary, so t never drifts and the pass count is certain;
    // a step such as 0.1 would not give that.
    const std::string code = " push.i.e 0\n pop.v.i local.{acc}\n push.i.e 0\n pop.v.i local.{t}\n b test\n"
                             "body:\n push.l.v local.{acc}\n push.l.v local.{t}\n add.v.v\n pop.v.v local.{acc}\n"
                             " push.l.v local.{t}\n push.d 0.5\n add.d.v\n pop.v.v local.{t}\n"
                             "test:\n push.l.v local.{t}\n push.d 5000000\n set.d.v lt\n bt body\n"
                             " push.l.v local.{acc}\n ret.v\n";
    RunProgram(state, {{code}, {}}, 0.5 * 10000000.0 * 9999999.0 / 2);
}
BENCHMARK(BM_for_real)->Unit(benchmark::kMillisecond);

void BM_globals(benchmark::State& state)
{
    // The loop is written out because WhileLoop keeps its counter in a local. Both globals are
    // zeroed first since VM() sets up one global object for the whole process, and their values
    // outlive a benchmark iteration.
    const std::string code = " push.i.e 0\n pop.v.i global.{gi}\n push.i.e 0\n pop.v.i global.{gtotal}\n"
                             "loop:\n push.g.v global.{gi}\n push.i 5000000\n set.i.v lt\n bf end\n"
                             " push.g.v global.{gtotal}\n push.g.v global.{gi}\n add.v.v\n pop.v.v global.{gtotal}\n"
                             " push.g.v global.{gi}\n push.i.e 1\n add.i.v\n pop.v.v global.{gi}\n b loop\n"
                             "end:\n push.g.v global.{gtotal}\n ret.v\n";
    RunProgram(state, {{code}, {}}, 5000000.0 * 4999999.0 / 2);
}
BENCHMARK(BM_globals)->Unit(benchmark::kMillisecond);

void BM_self_vars(benchmark::State& state)
{
    SInstances instances(1);
    // px is raised before py reads it, so the rounds add 0.5 * 1, 0.5 * 2 and so on. After two
    // rounds py is 1.5, which matches 0.25 * 2 * 3; that is why the expected value uses N * (N +
    // 1) and not N * (N - 1).
    const std::string body = " push.v self.{px}\n push.i.e 1\n add.i.v\n pop.v.v self.{px}\n"
                             " push.v self.{py}\n push.v self.{px}\n push.d 0.5\n mul.d.v\n add.v.v\n pop.v.v self.{py}\n";
    // The same instance serves all iterations, so both variables must start from zero inside the
    // program. Without the reset a second iteration would carry on from the first one's totals.
    const std::string code = " push.i.e 0\n pop.v.i self.{px}\n push.i.e 0\n pop.v.i self.{py}\n" +
                             WhileLoop("5000000", body) + " push.v self.{py}\n ret.v\n";
    RunProgram(state, {{code}, {}}, 0.25 * 5000000.0 * 5000001.0, instances.list[0]);
}
BENCHMARK(BM_self_vars)->Unit(benchmark::kMillisecond);

void BM_other_vars(benchmark::State& state)
{
    SInstances instances(1);
    // dup.v 0 leaves two copies of the id: the stacktop read uses up the upper one, and the lower
    // one stays under the new value as the target of the write. Without the dup the write would
    // have no target.
    const std::string body = " push.v local.{o}\n dup.v 0\n push.v stacktop.{hp}\n push.i.e 1\n add.i.v\n"
                             " pop.v.v stacktop.{hp}\n";
    const std::string code = ".args 1\n push.v argscope.#0\n pop.v.v local.{o}\n"
                             " push.v local.{o}\n push.i.e 0\n pop.v.i stacktop.{hp}\n" +
                             WhileLoop("5000000", body) + " push.v local.{o}\n push.v stacktop.{hp}\n ret.v\n";
    // The instance is named by its id, passed as a real, and no self is given, so reads and writes
    // of hp have to go through the id lookup. The first instance gets kInstanceIdBase + 1.
    RunProgram(state, {{code}, {RValue_MakeReal(kInstanceIdBase + 1)}}, 5000000);
}
BENCHMARK(BM_other_vars)->Unit(benchmark::kMillisecond);

void BM_struct_field(benchmark::State& state)
{
    const std::string body = " push.v local.{s}\n dup.v 0\n push.v stacktop.{v}\n push.i.e 1\n add.i.v\n"
                             " pop.v.v stacktop.{v}\n";
    // Arguments are pushed last first, so the initial value 0 goes on the stack before the name
    // "v". The struct is made anew in each run, so the field needs no separate reset.
    const std::string code = " push.d 0\n conv.d.v\n push.s \"v\"\n conv.s.v\n call.i {f:@@NewObject@@} 2\n"
                             " pop.v.v local.{s}\n" +
                             WhileLoop("5000000", body) + " push.v local.{s}\n push.v stacktop.{v}\n ret.v\n";
    RunProgram(state, {{code}, {}}, 5000000);
}
BENCHMARK(BM_struct_field)->Unit(benchmark::kMillisecond);

void BM_array_1d(benchmark::State& state)
{
    // A write pushes the value first and the index second, and the index must be made an integer
    // by conv.v.i. Here both are i, so element i holds i.
    const std::string write = " push.v local.{i}\n push.v local.{i}\n conv.v.i\n pop.v.v local.{a}[]\n";
    const std::string read =
        " push.v local.{sum}\n push.v local.{i}\n conv.v.i\n push.v local.{a}[]\n add.v.v\n pop.v.v local.{sum}\n";
    // The array is created at its full length, so no write has to grow it. The second loop needs
    // the tag "2", because two untagged loops in one program would both define the labels loop and
    // end.
    const std::string code = " push.i 2000000\n conv.i.v\n call.i {f:array_create} 1\n pop.v.v local.{a}\n" +
                             WhileLoop("2000000", write) + " push.i.e 0\n pop.v.i local.{sum}\n" + WhileLoop("2000000", read, "2") +
                             " push.v local.{sum}\n ret.v\n";
    RunProgram(state, {{code}, {}}, 2000000.0 * 1999999.0 / 2);
}
BENCHMARK(BM_array_1d)->Unit(benchmark::kMillisecond);

// for (i = 0; i < n; i++) for (j = 0; j < n; j++) body, with labels named by tag.
std::string Nested(const std::string& tag, const std::string& n, const std::string& body)
{
    // Both loops are bottom-tested and entered through their test. j is set to zero after the
    // outer body label, so it restarts for each i. The counters are always the locals i and j, so
    // a body may read them but must not change them, and one Nested cannot sit inside another. Tag
    // "w" gives the labels wti, wbi, wtj and wbj.
    return " push.i.e 0\n pop.v.i local.{i}\n b " + tag + "ti\n" + tag + "bi:\n" +
           " push.i.e 0\n pop.v.i local.{j}\n b " + tag + "tj\n" + tag + "bj:\n" + body +
           " push.l.v local.{j}\n push.i.e 1\n add.i.v\n pop.v.v local.{j}\n" + tag +
           "tj:\n push.l.v local.{j}\n push.i " + n + "\n set.i.v lt\n bt " + tag + "bj\n" +
           " push.l.v local.{i}\n push.i.e 1\n add.i.v\n pop.v.v local.{i}\n" + tag +
           "ti:\n push.l.v local.{i}\n push.i " + n + "\n set.i.v lt\n bt " + tag + "bi\n";
}

void BM_array_2d(benchmark::State& state)
{
    // g[i][j] = i + j, then sum += g[i][j]
    const std::string write = " push.l.v local.{i}\n push.l.v local.{j}\n add.v.v\n push.l.v local.{g}\n"
                              " push.l.v local.{i}\n conv.v.i\n pushac\n push.l.v local.{j}\n conv.v.i\n popaf\n";
    const std::string read = " push.l.v local.{sum}\n push.l.v local.{g}\n push.l.v local.{i}\n conv.v.i\n pushaf\n"
                             " push.l.v local.{j}\n conv.v.i\n pushaf\n add.v.v\n pop.v.v local.{sum}\n";
    // Only the outer array is created here. No step makes or sizes the rows, so the fill also pays
    // for creating and growing them, while the second pass measures reads alone.
    const std::string code = " push.i 1000\n conv.i.v\n call.i {f:array_create} 1\n pop.v.v local.{g}\n" +
                             Nested("w", "1000", write) + " push.i.e 0\n pop.v.i local.{sum}\n" +
                             Nested("r", "1000", read) + " push.l.v local.{sum}\n ret.v\n";
    // Each index contributes 1000 * 499500 over the grid, so i and j together give 999000000.
    RunProgram(state, {{code}, {}}, 999000000);
}
BENCHMARK(BM_array_2d)->Unit(benchmark::kMillisecond);

void BM_arith_int(benchmark::State& state)
{
    // acc += ((i mod 7) + (i div 3)) & 255
    const std::string body = " push.v local.{acc}\n push.v local.{i}\n push.i.e 7\n mod.i.v\n"
                             " push.v local.{i}\n push.i.e 3\n rem.i.v\n add.v.v\n push.i 255\n and.i.v\n"
                             " add.v.v\n pop.v.v local.{acc}\n";
    const std::string code =
        " push.i.e 0\n pop.v.i local.{acc}\n" + WhileLoop("5000000", body) + " push.v local.{acc}\n ret.v\n";
    int64_t want = 0;
    // In the bytecode mod.i.v is the remainder and rem.i.v the whole-number division, so they pair
    // with % and / here. For i = 1000 the round adds (6 + 333) & 255 = 339 & 255 = 83. i is never
    // negative, so the direction of rounding in the division does not matter.
    for (int64_t i = 0; i < 5000000; ++i)
        want += ((i % 7) + (i / 3)) & 255;
    RunProgram(state, {{code}, {}}, double(want));
}
BENCHMARK(BM_arith_int)->Unit(benchmark::kMillisecond);

void BM_arith_real(benchmark::State& state)
{
    // x = x * 0.999 + 0.5; y = y + x / 3
    const std::string body = " push.v local.{x}\n push.d 0.999\n mul.d.v\n push.d 0.5\n add.d.v\n pop.v.v local.{x}\n"
                             " push.v local.{y}\n push.v local.{x}\n push.d 3\n div.d.v\n add.v.v\n pop.v.v local.{y}\n";
    const std::string code = " push.d 1\n pop.v.d local.{x}\n push.d 0\n pop.v.d local.{y}\n" +
                             WhileLoop("5000000", body) + " push.v local.{y}\n ret.v\n";
    // The expected value is computed by the same double operations in the same order as the
    // bytecode, because RunProgram compares with != and allows no tolerance. Regrouping the terms,
    // or multiplying by a third instead of dividing by 3, could change the last bits and fail the
    // check.
    double x = 1, y = 0;
    for (int i = 0; i < 5000000; ++i) {
        x = x * 0.999 + 0.5;
        y = y + x / 3;
    }
    RunProgram(state, {{code}, {}}, y);
}
BENCHMARK(BM_arith_real)->Unit(benchmark::kMillisecond);

void BM_arith_mixed(benchmark::State& state)
{
    // x = x + i * 2; if (x > 1000000) x = x - 1000000; y = i * 0.5; if (x < y) c = c + 1
    const std::string body = " push.v local.{x}\n push.v local.{i}\n push.i.e 2\n mul.i.v\n add.v.v\n pop.v.v local.{x}\n"
                             " push.v local.{x}\n push.i 1000000\n set.i.v gt\n bf skip\n"
                             " push.v local.{x}\n push.i 1000000\n sub.i.v\n pop.v.v local.{x}\n"
                             "skip:\n push.v local.{i}\n push.d 0.5\n mul.d.v\n pop.v.v local.{y}\n"
                             " push.v local.{x}\n push.v local.{y}\n set.v.v lt\n bf skip2\n"
                             " push.v local.{c}\n push.i.e 1\n add.i.v\n pop.v.v local.{c}\n"
                             "skip2:\n";
    // Returning c * 1000000000 + x puts the branch count and the running sum into one number, so
    // the single comparison covers both.
    const std::string code = " push.i.e 0\n pop.v.i local.{x}\n push.i.e 0\n pop.v.i local.{c}\n" +
                             WhileLoop("5000000", body) + " push.v local.{c}\n push.i 1000000000\n mul.i.v\n"
                             " push.v local.{x}\n add.v.v\n ret.v\n";
    // Until the first subtraction x is i * (i + 1) after round i. At i = 1000 it reaches 1001000,
    // passes the limit and drops to 1000; y is then 500, so c does not change.
    double x = 0, c = 0;
    for (int i = 0; i < 5000000; ++i) {
        x = x + i * 2.0;
        // The margin of 1e-5 stands for the tolerance the VM applies when it compares reals. x is
        // always whole and y a multiple of 0.5, so differences are either zero or at least 0.5,
        // and the margin does not change any outcome with these numbers.
        if (x - 1000000 > 1e-5)
            x = x - 1000000;
        double y = i * 0.5;
        if (x - y < -1e-5)
            c = c + 1;
    }
    RunProgram(state, {{code}, {}}, c * 1000000000 + x);
}
BENCHMARK(BM_arith_mixed)->Unit(benchmark::kMillisecond);

void BM_script_call(benchmark::State& state)
{
    // acc is pushed last and so becomes argument 0, with i as argument 1. The script's return
    // value is left on the stack and goes straight back into acc.
    const std::string body = " push.v local.{i}\n push.v local.{acc}\n call.i {s:1} 2\n pop.v.v local.{acc}\n";
    const std::string code =
        " push.i.e 0\n pop.v.i local.{acc}\n" + WhileLoop("2000000", body) + " push.v local.{acc}\n ret.v\n";
    const std::string add = ".args 2\n push.v argscope.#0\n push.v argscope.#1\n add.v.v\n ret.v\n";
    // The position in the list decides the script id: add comes second, so it is the script that
    // {s:1} names.
    RunProgram(state, {{code, add}, {}}, 2000000.0 * 1999999.0 / 2);
}
BENCHMARK(BM_script_call)->Unit(benchmark::kMillisecond);

void BM_method_call(benchmark::State& state)
{
    // Declared outside the lambda and captured by reference so that the root can be removed from
    // the same object after the run.
    RValue strct = RValue_MakeUndefined();
    // RunProgram calls this once, after the scripts are loaded, since the method refers to script
    // 1. One call also means that one GC_AddRoot is matched by the one GC_RemoveRoot below.
    auto makeStruct = [&] {
        RValue method = RValue_MakeUndefined();
        Method_FromFunctionId(&method, kScriptIdBase + 1);
        JS_NewObject(&strct);
        strct.obj->AddRValue("f", &method, RVF_DEFAULT);
        RValue_Free(&method);
        // The same struct is passed in every iteration, and between them only C++ variables refer
        // to it. The root keeps the collector from freeing it until the benchmark is over.
        GC_AddRoot(strct.obj);
        return std::vector<RValue>{strct};
    };
    // Below the call lie the argument acc, then the struct as self, then the method on top. The
    // dup supplies the second copy of the struct, since reading f through stacktop uses one up.
    const std::string body = " push.v local.{acc}\n push.v local.{s}\n dup.v 0\n push.v stacktop.{f}\n call.v 1\n"
                             " pop.v.v local.{acc}\n";
    const std::string code = ".args 1\n push.v argscope.#0\n pop.v.v local.{s}\n push.i.e 0\n pop.v.i local.{acc}\n" +
                             WhileLoop("2000000", body) + " push.v local.{acc}\n ret.v\n";
    const std::string f = ".args 1\n push.v argscope.#0\n push.i.e 1\n add.i.v\n ret.v\n";
    RunProgram(state, {{code, f}, {}, makeStruct}, 2000000);
    GC_RemoveRoot(strct.obj);
}
BENCHMARK(BM_method_call)->Unit(benchmark::kMillisecond);

void BM_builtin_call(benchmark::State& state)
{
    // acc += abs(-i) + floor(i * 0.5) + max(i, 10)
    const std::string body = " push.v local.{acc}\n push.v local.{i}\n neg.v.v\n call.i {f:abs} 1\n add.v.v\n"
                             " push.v local.{i}\n push.d 0.5\n mul.d.v\n call.i {f:floor} 1\n add.v.v\n"
                             " push.i.e 10\n conv.i.v\n push.v local.{i}\n call.i {f:max} 2\n add.v.v\n"
                             " pop.v.v local.{acc}\n";
    const std::string code =
        " push.i.e 0\n pop.v.i local.{acc}\n" + WhileLoop("2000000", body) + " push.v local.{acc}\n ret.v\n";
    double want = 0;
    // While i is below 10 the max term gives 10: i = 3 adds 3 + 1 + 10 = 14, whereas i = 20 adds
    // 20 + 10 + 20 = 50. All terms are whole numbers, so the sum is exact.
    for (int i = 0; i < 2000000; ++i)
        want += i + std::floor(i * 0.5) + std::max(i, 10);
    RunProgram(state, {{code}, {}}, want);
}
BENCHMARK(BM_builtin_call)->Unit(benchmark::kMillisecond);

void BM_string_concat(benchmark::State& state)
{
    // n waits at the bottom of the stack while the string is built and measured, so the last
    // add.v.v adds the length to it. A new string is made each round and only its length is kept.
    const std::string body = " push.v local.{n}\n push.s \"item\"\n conv.s.v\n push.v local.{i}\n"
                             " call.i {f:string} 1\n add.v.v\n call.i {f:string_length} 1\n add.v.v\n"
                             " pop.v.v local.{n}\n";
    const std::string code =
        " push.i.e 0\n pop.v.i local.{n}\n" + WhileLoop("1000000", body) + " push.v local.{n}\n ret.v\n";
    double want = 0;
    // "item" counts 4 and the digits of i the rest, so "item42" adds 6 and the total is 9888890.
    // This relies on string() printing a whole real without decimals, as std::to_string does for
    // an int.
    for (int i = 0; i < 1000000; ++i)
        want += 4 + double(std::to_string(i).size());
    RunProgram(state, {{code}, {}}, want);
}
BENCHMARK(BM_string_concat)->Unit(benchmark::kMillisecond);

void BM_with_loop(benchmark::State& state)
{
    SInstances instances(1000);
    instances.EnterRoom();
    // with (all) x += 1, 2000 times; then the sum of x over all
    const std::string body = " push.i.e -3\n pushenv wend\nwbody:\n"
                             " push.v self.{px}\n push.i.e 1\n add.i.v\n pop.v.v self.{px}\n"
                             "wend:\n popenv wbody\n";
    // Inside the with block self is the instance being visited and other is the one that ran the
    // with, so the total gathers on the outer self. popenv jumps back to the body label while
    // instances remain.
    const std::string sum = " push.i.e -3\n pushenv send\nsbody:\n"
                            " push.v other.{total}\n push.v self.{px}\n add.v.v\n pop.v.v other.{total}\n"
                            "send:\n popenv sbody\n";
    // The instances outlive a benchmark iteration, so px is zeroed on all of them first. The three
    // with loops use different label prefixes because they share one program's label space.
    const std::string code = " push.i.e -3\n pushenv zend\nzbody:\n push.i.e 0\n pop.v.i self.{px}\nzend:\n popenv zbody\n" +
                             WhileLoop("2000", body) + " push.i.e 0\n pop.v.i self.{total}\n" + sum +
                             " push.v self.{total}\n ret.v\n";
    // The caller is made separately from the 1000 instances and holds total. The expected 2000 *
    // 1000 = 2000000 depends on with (all) not visiting it; if it did, the sum would be 2000
    // higher.
    auto* self = new CInstance(0, 0, kInstanceIdBase, 0, false);
    RunProgram(state, {{code}, {}}, 2000000, self, self);
    self->Collect();
}
BENCHMARK(BM_with_loop)->Unit(benchmark::kMillisecond);

} // namespace

// This expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
