// Data structures and array growth as game code uses them, each with a twin in
// bench/vm/lua_data/ that compare_lua.sh runs side by side with lua5.4:
//   map_keys_sized    1M integer keys added to ds_map_create(1048576), then each found
//   map_keys_default  the same with the default bucket count
//   map_iterate       100k keys, then the whole map walked with ds_map_find_first/_next
//   array_append      1M elements appended to an array from empty (a[i] = i)
//   array_presized    1M elements written into array_create(1000000)
// Targets: the map programs at most 1.5 x a Lua table, the walk linear, and array_append at
// most 2 x array_presized (ours against ours).
#include "program_runner.h"

namespace {

const char* const kAddAndFind = " push.v local.{i}\n push.v local.{i}\n push.v local.{m}\n"
                                " call.i {f:ds_map_add} 3\n popz.v\n";
const char* const kFindSum = " push.v local.{sum}\n push.v local.{i}\n push.v local.{m}\n"
                             " call.i {f:ds_map_find_value} 2\n add.v.v\n pop.v.v local.{sum}\n";

// Adds keys 0 .. n-1 (value = key) to the map made by `create`, then sums the found values.
std::string MapKeys(const std::string& create, const std::string& n)
{
    return create + " pop.v.v local.{m}\n" + WhileLoop(n, kAddAndFind) + " push.i.e 0\n pop.v.i local.{sum}\n" +
           WhileLoop(n, kFindSum, "2") +
           " push.v local.{m}\n call.i {f:ds_map_destroy} 1\n popz.v\n push.v local.{sum}\n ret.v\n";
}

void BM_map_keys_sized(benchmark::State& state)
{
    RunProgram(state, {{MapKeys(" push.i 1048576\n conv.i.v\n call.i {f:ds_map_create} 1\n", "1000000")}, {}},
               1000000.0 * 999999.0 / 2);
}
BENCHMARK(BM_map_keys_sized)->Unit(benchmark::kMillisecond);

void BM_map_keys_default(benchmark::State& state)
{
    RunProgram(state, {{MapKeys(" call.i {f:ds_map_create} 0\n", "1000000")}, {}}, 1000000.0 * 999999.0 / 2);
}
BENCHMARK(BM_map_keys_default)->Unit(benchmark::kMillisecond);

void BM_map_iterate(benchmark::State& state)
{
    // k = ds_map_find_first(m); while (!is_undefined(k)) { sum += m[? k]; k = ds_map_find_next(m, k) }
    const std::string walk = " push.v local.{m}\n call.i {f:ds_map_find_first} 1\n pop.v.v local.{k}\n"
                             "walk:\n push.v local.{k}\n call.i {f:is_undefined} 1\n conv.v.b\n bt done\n"
                             " push.v local.{sum}\n push.v local.{k}\n push.v local.{m}\n"
                             " call.i {f:ds_map_find_value} 2\n add.v.v\n pop.v.v local.{sum}\n"
                             " push.v local.{k}\n push.v local.{m}\n call.i {f:ds_map_find_next} 2\n"
                             " pop.v.v local.{k}\n b walk\ndone:\n";
    const std::string code = " call.i {f:ds_map_create} 0\n pop.v.v local.{m}\n" + WhileLoop("100000", kAddAndFind) +
                             " push.i.e 0\n pop.v.i local.{sum}\n" + walk +
                             " push.v local.{m}\n call.i {f:ds_map_destroy} 1\n popz.v\n push.v local.{sum}\n ret.v\n";
    RunProgram(state, {{code}, {}}, 100000.0 * 99999.0 / 2);
}
BENCHMARK(BM_map_iterate)->Unit(benchmark::kMillisecond);

const char* const kWrite = " push.v local.{i}\n push.v local.{i}\n conv.v.i\n pop.v.v local.{a}[]\n";
const char* const kSum = " push.v local.{sum}\n push.v local.{i}\n conv.v.i\n push.v local.{a}[]\n add.v.v\n"
                         " pop.v.v local.{sum}\n";

std::string FillThenSum(const std::string& create)
{
    return create + " pop.v.v local.{a}\n" + WhileLoop("1000000", kWrite) + " push.i.e 0\n pop.v.i local.{sum}\n" +
           WhileLoop("1000000", kSum, "2") + " push.v local.{sum}\n ret.v\n";
}

void BM_array_append(benchmark::State& state)
{
    RunProgram(state, {{FillThenSum(" push.i.e 0\n conv.i.v\n call.i {f:array_create} 1\n")}, {}},
               1000000.0 * 999999.0 / 2);
}
BENCHMARK(BM_array_append)->Unit(benchmark::kMillisecond);

void BM_array_presized(benchmark::State& state)
{
    RunProgram(state, {{FillThenSum(" push.i 1000000\n conv.i.v\n call.i {f:array_create} 1\n")}, {}},
               1000000.0 * 999999.0 / 2);
}
BENCHMARK(BM_array_presized)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
