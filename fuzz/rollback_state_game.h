// rollback_state_game.h: what the rollback_state fuzz target and its seeds program share.
// An input is one game and one saved state of it:
//   uint32 G, G bytes of data file, uint32 L, L bytes of saved-instance id list, the state.
// The game is started in process as a -headless run starts it (no window), up to its first
// room, and torn down afterwards, as the data_file target does it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "input/input_lifecycle.h"
#include "platform/memory_manager.h"
#include "runtime/command_line.h"
#include "runtime/game_file.h"
#include "runtime/main_loop.h"
#include "runtime/room_flow.h"
#include "runtime/run_settings.h"
#include "runtime/startup.h"
#include "runtime/run_state.h"
#include "vm/interpreter.h"
#include "vm/variable_access.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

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

inline std::vector<uint8_t> RollbackFuzz_Join(const std::vector<uint8_t>& game, const std::vector<int32_t>& ids,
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

// Runs a stage; a script error it raises ends the stage (false), as the player's frame
// driver would report it.
template <class TStage> bool RollbackFuzz_Stage(TStage stage)
{
    try {
        stage();
        return true;
    } catch (const KVVXLException&) {
    } catch (const SVMAbandon&) {
    }
    return false;
}

// Loads the game and starts its first room; false when it does not get there.
inline bool RollbackFuzz_StartGame(const uint8_t* game, size_t size)
{
    g_CommandLine.headless = true;
    g_Headless = true;
    Lumeno_Init();
    Lumeno_MarkMainThread();
    IO_Init();
    auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
    std::memcpy(image, game, size);
    GameFile_SetImage(image, uint32_t(size));
    bool started = false;
    RollbackFuzz_Stage([&] {
        Code_Load(image, uint32_t(size));
        Error_SetVariableTablesLoaded(true);
        if (GameFile_LoadFailed()) return;
        VM_Init();
        if (!LoadGameData()) return;
        Variable_ResetGlobalDefined();
        if (!PrepareGame()) return;
        Run_Start();
        started = g_Run.currentRoom != nullptr;
    });
    return started;
}

inline void RollbackFuzz_EndGame()
{
    RollbackFuzz_Stage(Run_GameEnd);
    Lumeno_EndRun();
    RollbackFuzz_Stage(Lumeno_Shutdown);
    Run_FreeState();
}
