// rollback_state_game.h: what the rollback_state fuzz target and its seeds program share.
// An input is one game and one saved state of it:
//   uint32 G, G bytes of data file, uint32 L, L bytes of saved-instance id list, the state.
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

struct SRollbackFuzzInput
{
    const uint8_t* game;
    size_t gameSize;
    const uint8_t* ids;
    size_t idsSize;
    const uint8_t* state;
    size_t stateSize;
};

// False when the input has no room for its two lengths or the pieces they announce.
inline bool RollbackFuzz_Split(const uint8_t* data, size_t size, SRollbackFuzzInput* input)
{
    uint32_t length;
    if (size < 4) return false;
    std::memcpy(&length, data, 4);
    if (length > size - 4) return false;
    input->game = data + 4;
    input->gameSize = length;
    size_t at = 4 + size_t(length);
    if (size - at < 4) return false;
    std::memcpy(&length, data + at, 4);
    at += 4;
    if (length > size - at) return false;
    input->ids = data + at;
    input->idsSize = length;
    at += length;
    input->state = data + at;
    input->stateSize = size - at;
    return true;
}

inline std::vector<uint8_t> RollbackFuzz_Join(const std::vector<uint8_t>& game,
                                              const std::vector<int32_t>& ids,
                                              const std::vector<uint8_t>& state)
{
    std::vector<uint8_t> out;
    auto put = [&](const void* p, size_t n) {
        const auto* bytes = static_cast<const uint8_t*>(p);
        out.insert(out.end(), bytes, bytes + n);
    };
    const auto gameSize = uint32_t(game.size());
    const auto idsSize = uint32_t(ids.size() * 4);
    put(&gameSize, 4);
    put(game.data(), game.size());
    put(&idsSize, 4);
    put(ids.data(), idsSize);
    put(state.data(), state.size());
    return out;
}

// Starts the game (fuzz_game.h) and answers whether its first room runs.
inline bool RollbackFuzz_StartGame(const uint8_t* game, size_t size)
{
    g_CommandLine.headless = true;
    g_Headless = true;
    return fuzz_game::StartGame(game, size) && g_RunState == 1 && g_Run.currentRoom != nullptr;
}
