// Saving and loading a big room: 10,000 instances with ten variables each (eight reals, a
// string and a three-element array) in a room of four layers (instances, a background, a
// few sprites and a 64 x 64 tilemap). BM_SaveBuffer times game_save_buffer into a buffer
// kept between iterations (target: at most 15 ms); BM_Load times the queued load at the
// start of a frame, Game_ProcessQueuedLoad, and beside it the read-and-check step alone
// (targets: at most 40 ms, the read step at most a quarter of it). The figures are the
// game thread's CPU time; the instances a load replaces are collected outside the timing.
#include "../../tests/platform/capture_console.h"
#include "../room/bench_room.h"
#include "../thread_clock.h"
#include "input/virtual_keys.h"
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "room/instance.h"
#include "runtime/event_lists.h"
#include "runtime/game_save.h"
#include "runtime/room_flow.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/vm_services.h"
#include "vm/value_slots.h"
#include "vm/variable_access.h"
#include "vm/variable_ids.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

constexpr int kInstances = 10000;
constexpr int kReals = 8;

std::string VariableNames()
{
    std::string code;
    for (int i = 0; i < kReals; ++i)
        code += "push.v self.r" + std::to_string(i) + "\npopz.v\n";
    return code + "push.v self.text\npopz.v\npush.v self.list\npopz.v\n";
}

TestGame BigGame()
{
    std::mt19937 random(3);
    std::vector<uint32_t> cells(64 * 64);
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = uint32_t(i % 7);
    SRoomOptions room{.width = 2000, .height = 2000};
    room.layers = {{.name = "Instances", .depth = 0},
                   {.name = "Back", .depth = 100, .type = ELayerType::Background, .sprite = 0},
                   {.name = "Assets",
                    .depth = 50,
                    .type = ELayerType::Assets,
                    .sprites = {SLayerAsset{.name = "a", .index = 0}, SLayerAsset{.name = "b", .index = 0, .x = 40}}},
                   {.name = "Map",
                    .depth = 60,
                    .type = ELayerType::Tilemap,
                    .tileset = 0,
                    .mapWidth = 64,
                    .mapHeight = 64,
                    .cells = cells}};
    return TestGame()
        .Script("scr_names", VariableNames())
        .Object("o_thing")
        .Room("r0", BenchRoom_Scatter("o_thing", kInstances, 1900, random), room);
}

void SetVariable(CInstance* instance, const char* name, RValue value)
{
    RValue* slot = instance->GetOrAddSlot(Variable_Find(name));
    CGCOwnerScope owner(instance);
    RValue_Copy(slot, &value);
    RValue_Free(&value);
}

// The game loaded through the chunk pass and started: its room runs, every instance holds
// its ten variables.
class CBigGame
{
  public:
    CBigGame()
    {
        BenchRoom_LoadGame(BigGame());
        CCaptureConsole debug(g_DebugConsole);
        CCaptureConsole output(g_OutputConsole);
        IO_AllocVirtualKeys();
        Run_GameStart();
        int n = 0;
        for (CInstance* i = g_Run.currentRoom->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext, ++n) {
            for (int r = 0; r < kReals; ++r)
                SetVariable(i, ("r" + std::to_string(r)).c_str(), RValue_MakeReal(n * 0.5 + r));
            RValue text = RValue_MakeUndefined();
            RValue_SetString(&text, ("thing " + std::to_string(n)).c_str());
            SetVariable(i, "text", text);
            RValue list = RValue_MakeUndefined();
            RefDynamicArrayOfRValue* array = Array_CreateInSlot(&list, i);
            array->Resize(3);
            for (int32_t e = 0; e < 3; ++e)
                *array->Element(e) = RValue_MakeReal(n + e);
            SetVariable(i, "list", list);
        }
        m_save = Buffer_Create(1 << 20, eBuffer_Grow, 1);
        Game_SaveBuffer(m_save);
    }
    int32_t m_save;
};

CBigGame& Game()
{
    static CBigGame* game = new CBigGame();
    return *game;
}

void BM_SaveBuffer(benchmark::State& state)
{
    const int32_t index = Buffer_Create(1 << 20, eBuffer_Grow, 1);
    IBuffer* buffer = Buffer_Get(index);
    Game();
    double seconds = 0;
    for (auto _ : state) {
        buffer->Seek(0, 0);
        const double start = ThreadCpuSeconds();
        Game_SaveBuffer(index);
        seconds += ThreadCpuSeconds() - start;
    }
    state.counters["cpu_ms"] = seconds * 1000 / double(state.iterations());
    state.counters["bytes"] = buffer->m_usedSize;
    Buffer_Delete(index);
}
BENCHMARK(BM_SaveBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Load(benchmark::State& state)
{
    CBigGame& game = Game();
    IBuffer* buffer = Buffer_Get(game.m_save);
    double readSeconds = 0, loadSeconds = 0;
    for (auto _ : state) {
        buffer->Seek(0, 0);
        double start = ThreadCpuSeconds();
        if (!Game_CheckSave(buffer, false, nullptr)) state.SkipWithError("the save was refused");
        readSeconds += ThreadCpuSeconds() - start;
        Game_LoadBuffer(game.m_save);
        start = ThreadCpuSeconds();
        if (!Game_ProcessQueuedLoad()) state.SkipWithError("the load was refused");
        loadSeconds += ThreadCpuSeconds() - start;
        state.PauseTiming();
        GC_Collect(kGCGenerationCount - 1);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["load_cpu_ms"] = loadSeconds * 1000 / n;
    state.counters["read_cpu_ms"] = readSeconds * 1000 / n;
    state.counters["read_share"] = readSeconds / loadSeconds;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
