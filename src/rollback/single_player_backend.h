// single_player_backend.h: one local player and no network. Every input is final the
// moment it is added: nothing is predicted, saved or rolled back, so the game runs through
// the same calls as in a networked session at no cost.
#pragma once

#include "rollback/game_input.h"
#include "rollback/local_backend.h"
#include "rollback/rollback_backend.h"

class SinglePlayerBackend : public Backend
{
  public:
    SinglePlayerBackend(SessionListener* listener, bool manual_start, bool use_player_prefs);

    RollbackResult Poll() override;
    RollbackResult AddPlayer(const RollbackPlayer& player, int32_t* handle) override;
    RollbackResult AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    RollbackResult SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnect_flags) override;
    RollbackResult EndFrame() override;
    RollbackResult SyncOnFrame(bool apply) override;
    RollbackResult StartGame() override;
    RollbackResult SendChat(const char* text, int32_t to) override;
    RollbackResult SetPlayerPrefs(const uint8_t* data, int32_t length) override;
    int32_t GetConfirmedFrame() override;

  private:
    SessionListener* _listener;
    LocalStartGate _start;
    int32_t _frame = -1;                  // frames ended so far, minus one
    uint8_t _input[kGameInputBytes] = {}; // this frame's, zero at its start
};
