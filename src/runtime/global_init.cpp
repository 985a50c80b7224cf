// global_init.cpp: see global_init.h. Each index becomes a code object that lives until
// shutdown frees the code table, as script code objects do.
#include "runtime/global_init.h"

#include "platform/console.h"
#include "runtime/code_chunks.h"
#include "runtime/game_file.h"
#include "runtime/room_flow.h"
#include "vm/code.h"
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
        // Freed on the way out too: a script error leaves through here as an exception.
        const std::unique_ptr<CCode> code = std::make_unique<CCode>(index, 0);
        RValue result = RValue_MakeUndefined();
        try {
            Code_Execute(global, global, code.get(), &result, 0);
        } catch (...) {
            RValue_Free(&result);
            throw;
        }
        RValue_Free(&result);
    }
    return true;
}
