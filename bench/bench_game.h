// bench_game.h: a written game started once for a benchmark program, the way the player
// starts one, under the display.
#pragma once

#include "gamewriter/game_writer.h"
#include "gfx/frame.h"
#include "room/room.h"
#include "runtime/command_line.h"
#include "runtime/run_state.h"
#include "runtime/startup.h"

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
