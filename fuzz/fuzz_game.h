// fuzz_game.h: a game started in process the way a -headless run starts it, for the targets
// that run one: the header and chunk passes with the check of every code entry, the global
// initialisers and the first room, all without a window; and the teardown that leaves every
// module ready to be set up again for the next input, as the player's restart loop does.
// A script error that the player would report (and end the process after) ends the stage it
// happens in; a target installs FuzzGame_ThrowReportedEnd so that the end is a throw here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "input/input_lifecycle.h"
#include "platform/memory_manager.h"
#include "runtime/game_file.h"
#include "runtime/main_loop.h"
#include "runtime/room_flow.h"
#include "runtime/startup.h"
#include "vm/interpreter.h"
#include "vm/variable_access.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

// Where the player ends the process after reporting an unhandled script error (exit code 1,
// or the game handler's), a fuzz run throws this, and the input ends there.
struct SReportedEnd
{
    int exitCode;
};

[[noreturn]] inline void FuzzGame_ThrowReportedEnd(int exitCode)
{
    throw SReportedEnd{exitCode};
}

// A game step or a start-up stage: the errors a player reports end it quietly (false).
template <class TStage> bool FuzzGame_Stage(TStage stage)
{
    try {
        stage();
        return true;
    } catch (const KVVXLException&) {
    } catch (const SVMAbandon&) {
    } catch (const SReportedEnd&) {
    }
    return false;
}

// Loads the game from a copy of the bytes and starts its first room; false when a stage
// raised. A file that fails to load returns true with the game not running (g_RunState 0).
inline bool FuzzGame_Start(const uint8_t* data, size_t size)
{
    Lumeno_Init();
    Lumeno_MarkMainThread();
    IO_Init();
    auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
    std::memcpy(image, data, size);
    GameFile_SetImage(image, uint32_t(size));
    return FuzzGame_Stage([&] {
        Code_Load(image, uint32_t(size));
        // Errors are raised to the script (not shown, then exit) even when the file has no
        // variable chunk to say so.
        Error_SetVariableTablesLoaded(true);
        if (GameFile_LoadFailed()) return;
        VM_Init();
        if (!LoadGameData()) return;
        Variable_ResetGlobalDefined();
        if (PrepareGame()) Run_Start();
    });
}

inline void FuzzGame_End()
{
    FuzzGame_Stage(Run_GameEnd);
    Lumeno_EndRun();
    FuzzGame_Stage(Lumeno_Shutdown);
    Run_FreeState();
}
