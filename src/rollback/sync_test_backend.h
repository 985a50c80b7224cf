// sync_test_backend.h: checks on one machine that a game is deterministic under rollback.
// All players are local. After every frame it restores the state saved one frame earlier,
// simulates that frame again with the same inputs and compares the checksums of the two
// results; a difference means the game's step depends on something its saved state does
// not hold. The inputs of every player but the first are random by default, so that all
// input paths run.
#pragma once

#include "rollback/game_input.h"
#include "rollback/local_backend.h"
#include "rollback/rollback_backend.h"
#include "rollback/sync.h"

#include <cstdint>
#include <vector>

class SyncTestBackend : public Backend
{
  public:
    SyncTestBackend(SessionListener* listener, int32_t num_players, int32_t input_size, bool manual_start,
                    bool use_player_prefs);

    RollbackResult Poll() override;
    RollbackResult AddPlayer(const RollbackPlayer& player, int32_t* handle) override;
    RollbackResult AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    RollbackResult SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnect_flags) override;
    RollbackResult EndFrame() override;
    RollbackResult SetRandomInput(bool on) override;
    RollbackResult SyncOnFrame(bool apply) override;
    RollbackResult StartGame() override;
    RollbackResult SendChat(const char* text, int32_t to) override;
    RollbackResult SetPlayerPrefsFor(const uint8_t* data, int32_t length, int32_t player) override;
    RollbackResult SetPlayerPrefs(const uint8_t* data, int32_t length) override;
    int32_t GetConfirmedFrame() override;

  private:
    // Re-simulates the frame just ended from the frame before and compares.
    void VerifyCheckedFrame();

    SessionListener* _listener;
    Sync _sync; // its frame count and saved states only; it has no players
    int32_t _num_players;
    int32_t _input_size; // bytes per player
    int32_t _last_verified = 0;
    int32_t _sync_frame = -1; // the frame count at the last SyncOnFrame
    bool _rolling_back = false;
    bool _random_input = true;
    LocalStartGate _start;
    std::vector<GameInput> _current_inputs; // local input ORed in during the frame
    std::vector<GameInput> _last_inputs;    // handed to the game for the current frame
    int32_t _checked_frame = 0;             // awaiting verification
    uint32_t _checksum = 0;                 // of the checked frame's first simulation
    std::vector<uint8_t> _checked_state;    // a copy of that state
    std::vector<GameInput> _saved_inputs;   // the inputs the checked frame first ran with
};
