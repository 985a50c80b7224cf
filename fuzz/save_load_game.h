// save_load_game.h: what the save_load fuzz target and its seeds program share. An input is
// one game and one save of it:
//   uint32 G, G bytes of data file, the save.
// The game is started in process up to its first room (fuzz_game.h) and ended afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_game.h"
#include "runtime/command_line.h"
#include "runtime/run_settings.h"
#include "runtime/run_state.h"

struct SSaveFuzzInput
{
    const uint8_t* game;
    size_t gameSize;
    const uint8_t* save;
    size_t saveSize;
};

// False when the input has no room for the game it announces.
inline bool SaveFuzz_Split(const uint8_t* data, size_t size, SSaveFuzzInput* input)
{
    uint32_t length;
    if (size < 4) return false;
    std::memcpy(&length, data, 4);
    if (length > size - 4) return false;
    input->game = data + 4;
    input->gameSize = length;
    input->save = data + 4 + length;
    input->saveSize = size - 4 - length;
    return true;
}

inline std::vector<uint8_t> SaveFuzz_Join(const std::vector<uint8_t>& game, const std::vector<uint8_t>& save)
{
    std::vector<uint8_t> out(4);
    const auto gameSize = uint32_t(game.size());
    std::memcpy(out.data(), &gameSize, 4);
    out.insert(out.end(), game.begin(), game.end());
    out.insert(out.end(), save.begin(), save.end());
    return out;
}

// Starts the game (fuzz_game.h) and answers whether its first room runs.
inline bool SaveFuzz_StartGame(const uint8_t* game, size_t size)
{
    g_CommandLine.headless = true;
    g_Headless = true;
    return fuzz_game::StartGame(game, size) && g_RunState == 1 && g_Run.currentRoom != nullptr;
}
