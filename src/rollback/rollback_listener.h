// rollback_listener.h: the engine's side of the session callbacks. Through the one listener
// the backends save the game as a rollback state buffer (frame, instance section, the
// all-player previous input, the random state) and restore it, re-simulate frames, dump and
// compare states in the sync test, and report session events, which become layer state and
// the rollback events 77 and 78 of the game.
// Invariant: every buffer SaveGameState hands out (state and id list) comes from the memory
// manager and goes back through FreeBuffer. Main thread only; backends call it from inside
// the session calls of the frame driver.
#pragma once

#include "rollback/rollback_backend.h"

#include <cstdint>

namespace Rollback
{

class VXSessionListener final : public SessionListener
{
  public:
    bool SaveGameState(uint8_t** state, int32_t* state_size, int32_t** instance_ids,
                       int32_t* instance_ids_bytes) override;
    bool LoadGameState(const uint8_t* state, int32_t state_size, const int32_t* instance_ids,
                       int32_t instance_ids_bytes) override;
    bool LogGameState(const char* file_name, const uint8_t* state, int32_t state_size) override;
    bool CompareGameState(const uint8_t* first, int32_t first_size, const uint8_t* second,
                          int32_t second_size) override;
    void FreeBuffer(void* buffer) override;
    bool AdvanceFrame() override;
    bool OnEvent(const RollbackEvent& event) override;
    bool IsReadyToStart() override;
};

} // namespace Rollback

// The listener every session of the game is created with.
SessionListener* Rollback_GetListener();

// The rollback start event (77) with "num_players", "player_id" and "first_start".
void Rollback_RaiseStartEvent(bool firstStart);

// The readable summary of a state on the debug console: frame, size, the instances, the
// previous input and the random state.
void Rollback_LogStateSummary(const uint8_t* state, int32_t length);
