// Loading a data file with a large code chunk: 50,000 scripts, each with variables (VARI
// chains), calls of the script before it (FUNC chains), a branch and a loop.
//   BM_LoadLargeCodeChunk: the header pre-pass and the chunk pass of the file in memory, the
//     linking and the check of every code entry included. Its counter verify_share is the
//     part of that time the check of the code entries takes (kept below 10%).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "gamewriter/game_writer.h"
#include "platform/memory_manager.h"
#include "runtime/code_chunks.h"
#include "runtime/game_file.h"
#include "runtime/run_settings.h"
#include "runtime/startup.h"
#include "vm/vm_services.h"

namespace {

constexpr int kScripts = 50000;

std::string ScriptCode(int i)
{
    std::string previous = i > 0 ? "scr_" + std::to_string(i - 1) : "scr_0";
    return ".args 2\n"
           " push.v argscope.#0\n push.v argscope.#1\n add.v.v\n pop.v.v local.total\n"
           " push.i.e 0\n conv.i.v\n pop.v.v local.i\n"
           "loop:\n push.l.v local.i\n push.i.e 4\n set.i.v lt\n bf done\n"
           " push.l.v local.total\n push.v self.speed\n mul.v.v\n pop.v.v local.total\n"
           " push.l.v local.i\n push.i.e 1\n add.i.v\n pop.v.v local.i\n b loop\n"
           "done:\n push.l.v local.total\n push.v global.limit\n set.v.v gt\n bf small\n"
           " push.v global.limit\n conv.v.v\n push.i.e 1\n conv.i.v\n call.i " +
           previous +
           " 2\n ret.v\n"
           "small:\n push.s \"small\"\n conv.s.v\n push.l.v local.total\n add.v.v\n ret.v\n";
}

const std::vector<uint8_t>& LargeGame()
{
    static const std::vector<uint8_t> bytes = [] {
        TestGame game;
        for (int i = 0; i < kScripts; ++i)
            game.Script("scr_" + std::to_string(i), ScriptCode(i));
        return game.Build();
    }();
    return bytes;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_LoadLargeCodeChunk(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = LargeGame();
    g_Headless = true;
    double loadTotal = 0, verifyTotal = 0;
    for (auto _ : state) {
        Lumeno_Init();
        auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(bytes.size(), __FILE__, __LINE__, false));
        std::memcpy(image, bytes.data(), bytes.size());
        GameFile_SetImage(image, uint32_t(bytes.size()));

        auto start = std::chrono::steady_clock::now();
        Code_Load(image, uint32_t(bytes.size()));
        VM_Init();
        bool loaded = LoadGameData();
        auto loadedAt = std::chrono::steady_clock::now();
        // The check again, alone: the same work the load did at its end.
        CodeChunks_Verify();
        auto checkedAt = std::chrono::steady_clock::now();
        if (!loaded) state.SkipWithError("the game did not load");

        double load = Seconds(loadedAt - start);
        state.SetIterationTime(load);
        loadTotal += load;
        verifyTotal += Seconds(checkedAt - loadedAt);
        Lumeno_Shutdown();
        Run_FreeState();
    }
    state.counters["verify_share"] = loadTotal > 0 ? verifyTotal / loadTotal : 0;
    state.counters["verify_ms"] = benchmark::Counter(verifyTotal * 1000 / double(state.iterations()));
    state.SetItemsProcessed(state.iterations() * kScripts);
}
BENCHMARK(BM_LoadLargeCodeChunk)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
