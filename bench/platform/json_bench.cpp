// JSON speed: json_decode and json_encode of a 10.5 MB document (58,000 records of numbers,
// strings, a bool, a list and a nested map), and json_parse plus json_stringify of the same
// text. bench/platform/compare_python.sh runs json_twin.py beside it: the target is
// json_decode + json_encode at most 2 x python3's json.loads + json.dumps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ds/ds_lifecycle.h"
#include "ds/ds_pool.h"
#include "platform/json_builtins.h"
#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/ref_string.h"
#include "vm/vm_services.h"

namespace {

constexpr int kRecords = 58000;

// The document json_twin.py builds too, record for record.
// The player enables the memory manager's pools at start-up.
const bool g_poolsOn = (MemoryManager::Init(), true);

const std::string& Document()
{
    static const std::string text = [] {
        std::string out = "{\"records\": [";
        char record[512];
        for (int i = 0; i < kRecords; ++i) {
            std::snprintf(record, sizeof record,
                          "%s{\"id\": %d, \"name\": \"record_%d\", \"x\": %.2f, \"y\": %.1f, \"active\": %s, "
                          "\"tags\": [\"alpha\", \"beta\", \"gamma\"], \"pos\": {\"a\": %d, \"b\": \"text%d\"}}",
                          i ? ", " : "", i, i, i * 0.25, -i * 1.5, i % 2 == 0 ? "true" : "false", i, i);
            out += record;
        }
        return out + "]}";
    }();
    return text;
}

RValue Text(const std::string& s)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, s.c_str());
    return v;
}

void BM_json_decode_encode(benchmark::State& state)
{
    RValue text = Text(Document());
    size_t encoded = 0;
    for (auto _ : state) {
        RValue map = RValue_MakeUndefined(), out = RValue_MakeUndefined();
        F_JsonDecode(map, nullptr, nullptr, 1, &text);
        F_JsonEncode(out, nullptr, nullptr, 1, &map);
        encoded = out.str && out.str->Text() ? std::strlen(out.str->Text()) : 0;
        state.PauseTiming();
        RValue_Free(&out);
        DsMap_DestroyHandle(int32_t(map.real));
        state.ResumeTiming();
    }
    if (encoded < Document().size() * 9 / 10) state.SkipWithError("json_encode gave too little text");
    state.SetBytesProcessed(state.iterations() * int64_t(Document().size()));
    RValue_Free(&text);
}
BENCHMARK(BM_json_decode_encode)->Unit(benchmark::kMillisecond);

void BM_json_parse_stringify(benchmark::State& state)
{
    RValue text = Text(Document());
    for (auto _ : state) {
        RValue value = RValue_MakeUndefined(), out = RValue_MakeUndefined();
        F_JsonParse(value, nullptr, nullptr, 1, &text);
        F_JsonStringify(out, nullptr, nullptr, 1, &value);
        state.PauseTiming();
        RValue_Free(&out);
        RValue_Free(&value);
        GC_Collect(-1);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(Document().size()));
    RValue_Free(&text);
}
BENCHMARK(BM_json_parse_stringify)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
