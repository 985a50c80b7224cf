// Programs in shapes the interpreter suite does not have, to check that its speed holds for
// code it was not tuned on; each has a twin in bench/vm/lua_shapes/ that compare_lua.sh runs
// side by side with lua5.4:
//   grid_neighbours  a 200 x 200 grid of nested arrays filled with (7i + 3j) mod 10, then 10
//                    passes summing the four neighbours of every inner cell
//   hash_mix         3M rounds of h = (31h + i) mod 1000003 and ((h xor i) and 1023) div 3
//   others_round     2M o.hp += 1 over 8 instances in turn, o named by its id, then the sum
//   struct_methods   1M rounds of p.move(0.5) and acc += p.dist2() on a struct (fields px,
//                    py) whose methods are bound to it, as a struct literal's are
// Each program checks its result.
#include "program_runner.h"

#include "value/object_calls.h"
#include "vm/vm_services.h"

namespace {

// for (v = from; v < to; v++) body, with labels named by tag.
std::string For(const std::string& v, const std::string& from, const std::string& to, const std::string& body,
                const std::string& tag)
{
    return " push.i " + from + "\n pop.v.i local.{" + v + "}\n" + tag + "t:\n push.v local.{" + v + "}\n push.i " + to +
           "\n set.i.v lt\n bf " + tag + "e\n" + body + " push.v local.{" + v +
           "}\n push.i.e 1\n add.i.v\n pop.v.v local.{" + v + "}\n b " + tag + "t\n" + tag + "e:\n";
}

// g[a][b] pushed, a and b pushing the indices as values.
std::string Cell(const std::string& a, const std::string& b)
{
    return " push.v local.{g}\n" + a + " conv.v.i\n pushaf\n" + b + " conv.v.i\n pushaf\n";
}

void BM_grid_neighbours(benchmark::State& state)
{
    constexpr int n = 200, passes = 10;
    const std::string i = " push.v local.{i}\n", j = " push.v local.{j}\n";
    const std::string im = " push.v local.{i}\n push.i.e 1\n sub.i.v\n", ip = " push.v local.{i}\n push.i.e 1\n add.i.v\n";
    const std::string jm = " push.v local.{j}\n push.i.e 1\n sub.i.v\n", jp = " push.v local.{j}\n push.i.e 1\n add.i.v\n";
    const std::string fill = " push.v local.{i}\n push.i.e 7\n mul.i.v\n push.v local.{j}\n push.i.e 3\n mul.i.v\n"
                             " add.v.v\n push.i.e 10\n mod.i.v\n push.v local.{g}\n push.v local.{i}\n conv.v.i\n"
                             " pushac\n push.v local.{j}\n conv.v.i\n popaf\n";
    const std::string sum = " push.v local.{sum}\n" + Cell(im, j) + " add.v.v\n" + Cell(ip, j) + " add.v.v\n" +
                            Cell(i, jm) + " add.v.v\n" + Cell(i, jp) + " add.v.v\n pop.v.v local.{sum}\n";
    const std::string last = std::to_string(n - 1);
    const std::string code = " push.i " + std::to_string(n) + "\n conv.i.v\n call.i {f:array_create} 1\n pop.v.v local.{g}\n" +
                             For("i", "0", std::to_string(n), For("j", "0", std::to_string(n), fill, "fj"), "fi") +
                             " push.i.e 0\n pop.v.i local.{sum}\n" +
                             For("p", "0", std::to_string(passes),
                                 For("i", "1", last, For("j", "1", last, sum, "sj"), "si"), "sp") +
                             " push.v local.{sum}\n ret.v\n";
    double want = 0;
    auto g = [](int a, int b) { return (a * 7 + b * 3) % 10; };
    for (int p = 0; p < passes; ++p)
        for (int a = 1; a < n - 1; ++a)
            for (int b = 1; b < n - 1; ++b)
                want += g(a - 1, b) + g(a + 1, b) + g(a, b - 1) + g(a, b + 1);
    RunProgram(state, {{code}, {}}, want);
}
BENCHMARK(BM_grid_neighbours)->Unit(benchmark::kMillisecond);

void BM_hash_mix(benchmark::State& state)
{
    const std::string body = " push.v local.{h}\n push.i.e 31\n mul.i.v\n push.v local.{i}\n add.v.v\n"
                             " push.i 1000003\n mod.i.v\n pop.v.v local.{h}\n"
                             " push.v local.{acc}\n push.v local.{h}\n push.v local.{i}\n xor.v.v\n push.i 1023\n"
                             " and.i.v\n push.i.e 3\n rem.i.v\n add.v.v\n pop.v.v local.{acc}\n";
    const std::string code = " push.i.e 0\n pop.v.i local.{h}\n push.i.e 0\n pop.v.i local.{acc}\n" +
                             WhileLoop("3000000", body) + " push.v local.{acc}\n ret.v\n";
    int64_t h = 0, want = 0;
    for (int64_t k = 0; k < 3000000; ++k) {
        h = (h * 31 + k) % 1000003;
        want += ((h ^ k) & 1023) / 3;
    }
    RunProgram(state, {{code}, {}}, double(want));
}
BENCHMARK(BM_hash_mix)->Unit(benchmark::kMillisecond);

void BM_others_round(benchmark::State& state)
{
    SInstances instances(8);
    const std::string id = " push.v local.{k}\n push.i " + std::to_string(kInstanceIdBase + 1) + "\n add.i.v\n";
    const std::string reset = id + " push.i.e 0\n conv.i.v\n pop.v.v stacktop.{hp}\n";
    const std::string step = " push.v local.{i}\n push.i.e 8\n mod.i.v\n push.i " + std::to_string(kInstanceIdBase + 1) +
                             "\n add.i.v\n pop.v.v local.{o}\n"
                             " push.v local.{o}\n dup.v 0\n push.v stacktop.{hp}\n push.i.e 1\n add.i.v\n"
                             " pop.v.v stacktop.{hp}\n";
    const std::string total = " push.v local.{sum}\n" + id + " push.v stacktop.{hp}\n add.v.v\n pop.v.v local.{sum}\n";
    const std::string code = For("k", "0", "8", reset, "r") + WhileLoop("2000000", step) +
                             " push.i.e 0\n pop.v.i local.{sum}\n" + For("k", "0", "8", total, "s") +
                             " push.v local.{sum}\n ret.v\n";
    RunProgram(state, {{code}, {}}, 2000000);
}
BENCHMARK(BM_others_round)->Unit(benchmark::kMillisecond);

void BM_struct_methods(benchmark::State& state)
{
    RValue point = RValue_MakeUndefined();
    auto makePoint = [&point] {
        JS_NewObject(&point);
        GC_AddRoot(point.obj);
        point.obj->AddReal("py", 1, RVF_DEFAULT);
        for (auto [name, script] : {std::pair{"move", 1}, std::pair{"dist2", 2}}) {
            RValue method = RValue_MakeUndefined();
            Method_FromFunctionId(&method, kScriptIdBase + script);
            static_cast<CScriptRef*>(method.obj)->m_boundSelf = point;
            GC_WriteBarrier(method.obj, point.obj);
            point.obj->AddRValue(name, &method, RVF_DEFAULT);
            RValue_Free(&method);
        }
        return std::vector<RValue>{point};
    };
    const std::string body = " push.d 0.5\n conv.d.v\n push.v local.{p}\n dup.v 0\n push.v stacktop.{move}\n"
                             " call.v 1\n popz.v\n"
                             " push.v local.{acc}\n push.v local.{p}\n dup.v 0\n push.v stacktop.{dist2}\n"
                             " call.v 0\n add.v.v\n pop.v.v local.{acc}\n";
    // p.px = 0 first: every run starts where the check expects.
    const std::string code = ".args 1\n push.v argscope.#0\n pop.v.v local.{p}\n"
                             " push.v local.{p}\n push.d 0\n conv.d.v\n pop.v.v stacktop.{px}\n"
                             " push.i.e 0\n pop.v.i local.{acc}\n" +
                             WhileLoop("1000000", body) + " push.v local.{acc}\n ret.v\n";
    const std::string move =
        ".args 1\n push.v self.{px}\n push.v argscope.#0\n add.v.v\n pop.v.v self.{px}\n";
    const std::string dist2 =
        " push.v self.{px}\n push.v self.{px}\n mul.v.v\n push.v self.{py}\n push.v self.{py}\n"
        " mul.v.v\n add.v.v\n ret.v\n";
    double want = 0, x = 0;
    for (int i = 0; i < 1000000; ++i) {
        x += 0.5;
        want += x * x + 1.0 * 1.0;
    }
    RunProgram(state, {{code, move, dist2}, {}, makePoint}, want);
    GC_RemoveRoot(point.obj);
}
BENCHMARK(BM_struct_methods)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
