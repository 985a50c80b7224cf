// global_init.cpp: see global_init.h. Each index becomes a code object that lives until
// shutdown frees the code table, as script code objects do.
#include "runtime/global_init.h"

#include "platform/console.h"
#include "runtime/code_chunks.h"
#include "runtime/game_file.h"
#include "vm/code.h"

bool GlobalInit_Run()
{
    const SCodeIndexList& list = g_GlobalInitList;
    for (int32_t i = 0; i < list.count; ++i) {
        const int32_t index = GameFile_I32(list.indices + 4 * i);
        if (index < 0 || static_cast<uint32_t>(index) >= CodeChunk_Count()) {
            g_DebugConsole->Output("GLOB names code entry %d of %u\n", index, CodeChunk_Count());
            return false;
        }
        CCode* code = new CCode(index, 0);
        RValue result = RValue_MakeUndefined();
        Code_Execute(nullptr, nullptr, code, &result, 0);
        RValue_Free(&result);
        delete code;
    }
    return true;
}
