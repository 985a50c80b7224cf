// bench_game.h: a written game started once for a benchmark program, the way the player
// starts one, under the display.
#pragma once

#include "thread_clock.h"
#include "gamewriter/game_writer.h"
#include "gfx/frame.h"
#include "room/room.h"
#include "runtime/command_line.h"
#include "runtime/main_loop.h"
#include "runtime/run_state.h"
#include "runtime/startup.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

// Writes `game` into a fresh temporary save area and starts it; true when its first room
// runs with `instances` active instances. False without a display.
inline bool BenchGame_Start(const TestGame& game, const std::string& tag, int instances)
{
    std::string pattern = (std::filesystem::temp_directory_path() / ("lumeno_" + tag + "_bench_XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return false;
    setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    const std::string path = game.Write(pattern + "/game.win");
    g_CommandLine = SCommandLine{};
    Lumeno_ParseCommandLine(("lumeno -game " + path).c_str());
    if (!Lumeno_Init()) return false;
    Lumeno_StartUp();
    GR_D3D_EndScene();
    return g_RunState == 1 && g_Run.currentRoom != nullptr && g_Run.currentRoom->m_active.m_count == instances;
}

// One frame of the running game: the step, the drawing (vertices submitted, not waited for)
// and the collection; `step` and `draw` gain its two parts' processor time. Not inlined, so
// that callgrind can count the timed frames alone (--toggle-collect='*TimedFrame*').
[[gnu::noinline]] inline void BenchGame_TimedFrame(double* step, double* draw)
{
    const double start = ThreadCpuSeconds();
    Start_Frame();
    Run_DoStep();
    const double stepped = ThreadCpuSeconds();
    Run_DrawFrame();
    Run_CollectGarbage();
    GR_D3D_EndScene();
    const double end = ThreadCpuSeconds();
    *step += stepped - start;
    *draw += end - stepped;
}

// Times the benchmark's iterations as frames of the running game, each in the thread's
// processor time; reports "step_ms" and "draw_ms" a frame and `instances` items a frame, and
// returns the seconds of a frame.
inline double BenchGame_TimeFrames(benchmark::State& state, int instances)
{
    double step = 0.0, draw = 0.0;
    for (auto _ : state) {
        const double before = step + draw;
        BenchGame_TimedFrame(&step, &draw);
        state.SetIterationTime(step + draw - before);
    }
    const double frames = double(std::max<int64_t>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations() * int64_t(instances));
    state.counters["step_ms"] = step / frames * 1e3;
    state.counters["draw_ms"] = draw / frames * 1e3;
    return (step + draw) / frames;
}
