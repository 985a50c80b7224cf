// global_init.cpp: see global_init.h. Each index becomes a code object that the script table
// keeps until shutdown, as it keeps the scripts'.
#include "runtime/global_init.h"

#include "platform/console.h"
#include "runtime/code_chunks.h"
#include "runtime/game_file.h"
#include "runtime/room_flow.h"
#include "vm/code.h"
#include "vm/script.h"
#include "vm/variable_access.h"

#include <memory>

bool GlobalInit_Run()
{
    const SCodeIndexList& list = g_GlobalInitList;
    // Global code runs on the global object: "self.x" there is "global.x".
    auto* global = reinterpret_cast<CInstance*>(Variable_GetGlobalObject());
    for (int32_t i = 0; i < list.count; ++i) {
        // game_end called by earlier global code: the rest does not run.
        if (g_NewRoom == kRoomEndGame) break;
        const int32_t index = GameFile_I32(list.indices + 4 * i);
        if (index < 0 || static_cast<uint32_t>(index) >= CodeChunk_Count()) {
            g_DebugConsole->Output("GLOB names code entry %d of %u\n", index, CodeChunk_Count());
            return false;
        }
        // The script table keeps it to shutdown, also when its run raises.
        auto owned = std::make_unique<CCode>(index, 0);
        CCode* code = owned.get();
        Script_AddGlobalCode(std::move(owned));
        RValue result = RValue_MakeUndefined();
        try {
            Code_Execute(global, global, code, &result, 0);
        } catch (...) {
            RValue_Free(&result);
            throw;
        }
        RValue_Free(&result);
    }
    return true;
}
