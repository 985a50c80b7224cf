// rollback_state_fuzz.cpp: saved game states that are not the writer's own go through the
// reader: the load into the running room (destroying, filling and resurrecting instances,
// with errors raised and with errors returning), the read into detached instances, and the
// whole state read as a foreign value snapshot. Afterwards the room is saved again and one game step runs, so
// that anything a load left half linked shows. The mutator changes only the id list and the state (the seeds'
// games, written by rollback_state_seeds, stay loadable). A sanitizer report, a crash or an exit is a
// finding; a script error that a malformed state raises is not.
#include "platform/buffer.h"
#include "rollback/rollback_deserialize.h"
#include "rollback/rollback_instances.h"
#include "rollback/rollback_serialize.h"
#include "rollback_state_game.h"

#include <algorithm>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

class CFuzzState
{
  public:
    CFuzzState(const uint8_t* bytes, size_t size, int32_t position)
        : m_buffer(int32_t(size), eBuffer_Fixed, 1)
    {
        if (size > 0) std::memcpy(m_buffer.m_pData, bytes, size);
        m_buffer.m_usedSize = m_buffer.m_size;
        m_buffer.m_position = std::min(position, m_buffer.m_size);
    }
    Buffer_Standard m_buffer;
};

void Exercise(const SRollbackFuzzInput& input)
{
    // The id list as the session keeps it: int32 aligned, its own length.
    std::vector<int32_t> ids((input.idsSize + 3) / 4);
    if (input.idsSize > 0) std::memcpy(ids.data(), input.ids, input.idsSize);
    // Once as the frame driver meets it, where the first error raised ends the load, and
    // again with errors returning, which is when a load resurrects instances and reads on.
    for (bool errorsReturn : {false, true})
        fuzz_game::RunStage([&] {
            g_ErrorsSuppressed = errorsReturn;
            CFuzzState state(input.state, input.stateSize, 8);
            Rollback_DeserializeInstances(&state.m_buffer, ids.data(), int32_t(input.idsSize));
        });
    g_ErrorsSuppressed = false;
    fuzz_game::RunStage([&] {
        CFuzzState state(input.state, input.stateSize, 8);
        CDetachedInstances detached;
        Rollback_ReadDetachedInstances(&state.m_buffer, &detached);
    });
    fuzz_game::RunStage([&] {
        CFuzzState state(input.state, input.stateSize, 0);
        RValue value = RValue_MakeUndefined();
        Rollback_ReadValueSnapshot(&state.m_buffer, &value, true);
        RValue_Free(&value);
    });
    fuzz_game::RunStage([&] {
        Buffer_Standard again(64, eBuffer_Grow, 1);
        int32_t* savedIds = nullptr;
        int32_t bytes = 0;
        int32_t count = 0;
        Rollback_SerializeInstances(&again, &savedIds, &bytes, &count);
        MemoryManager::Free(savedIds);
    });
    fuzz_game::RunStage(Run_DoStep);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SRollbackFuzzInput input;
    if (!RollbackFuzz_Split(data, size, &input) || input.stateSize > (1u << 24)) return 0;
    g_ErrorsSuppressed = false;
    g_ErrorAborting = false;
    if (RollbackFuzz_StartGame(input.game, input.gameSize)) Exercise(input);
    fuzz_game::EndGame();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    SRollbackFuzzInput input;
    if (!RollbackFuzz_Split(data, size, &input)) return LLVMFuzzerMutate(data, size, maxSize);
    // The game stays; the id list and the state after it change, and now and then the
    // place where one ends and the other begins.
    const size_t kept = size_t(input.ids - data);
    const size_t made = LLVMFuzzerMutate(data + kept, size - kept, maxSize - kept);
    size_t idsSize = std::min(input.idsSize, made);
    if (seed % 8 == 0) idsSize = (seed / 8) % (made + 1);
    const auto length = uint32_t(idsSize);
    std::memcpy(data + kept - 4, &length, 4);
    return kept + made;
}
