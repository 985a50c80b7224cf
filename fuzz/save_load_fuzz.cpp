// save_load_fuzz.cpp: saves that are not the writer's own go through the read step of a load,
// which must refuse what it cannot use without touching the game. A save it accepts is then
// loaded into the running game, saved again and followed by game steps, so that anything the
// apply step left half linked shows. The mutator changes only the save (the seeds' games,
// written by save_load_seeds, stay loadable). A sanitizer report, a crash or an exit is a
// finding; a script error that the loaded game's code raises is not.
#include "platform/buffer.h"
#include "platform/buffer_table.h"
#include "runtime/game_save.h"
#include "runtime/main_loop.h"
#include "save_load_game.h"

#include <string>

namespace {

// The save as a file load holds it: a grow buffer of exactly its bytes.
int32_t SaveBuffer(const SSaveFuzzInput& input)
{
    auto* bytes = static_cast<uint8_t*>(MemoryManager::Alloc(input.saveSize + 1, __FILE__, __LINE__, false));
    if (input.saveSize > 0) std::memcpy(bytes, input.save, input.saveSize);
    return Buffer_CreateFromMemory(bytes, int(input.saveSize), true, eBuffer_Grow, 1);
}

void Exercise(const SSaveFuzzInput& input)
{
    const int32_t index = SaveBuffer(input);
    std::string cause;
    const bool accepted = Game_CheckSave(Buffer_Get(index), true, &cause);
    if (accepted) {
        Game_LoadBuffer(index);
        fuzz_game::RunStage(Game_ProcessQueuedLoad);
        fuzz_game::RunStage([] {
            const int32_t again = Buffer_Create(1024, eBuffer_Grow, 1);
            Game_SaveBuffer(again);
            Buffer_Delete(again);
        });
        for (int step = 0; step < 3 && g_RunState == 1; ++step)
            if (!fuzz_game::RunStage(Run_DoStep)) break;
    }
    Buffer_Delete(index);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SSaveFuzzInput input;
    if (!SaveFuzz_Split(data, size, &input) || input.saveSize > (1u << 24)) return 0;
    g_ErrorsSuppressed = false;
    g_ErrorAborting = false;
    if (SaveFuzz_StartGame(input.game, input.gameSize)) Exercise(input);
    fuzz_game::EndGame();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int)
{
    SSaveFuzzInput input;
    if (!SaveFuzz_Split(data, size, &input)) return LLVMFuzzerMutate(data, size, maxSize);
    const size_t kept = size_t(input.save - data);
    return kept + LLVMFuzzerMutate(data + kept, size - kept, maxSize - kept);
}
