// local_backend.h: what the two backends without a network share: how they start (at once,
// or once the game asks and, with player preferences, once those are set) and how they
// gather a frame's local input into a record of at most 30 bytes.
#pragma once

#include "rollback/game_input.h"
#include "rollback/rollback_backend.h"

#include <cstdint>

class LocalStartGate
{
  public:
    LocalStartGate(SessionListener* listener, bool manual_start, bool use_player_prefs);

    // Sends Running once the start is due.
    void Poll();
    bool Running() const { return _running; }
    RollbackResult StartGame();
    // PlayerPrefs for `player`: only with player preferences on and before running.
    RollbackResult SetPlayerPrefs(const uint8_t* data, int32_t length, int32_t player);

  private:
    SessionListener* _listener;
    bool _manual_start;
    bool _use_player_prefs;
    bool _start_requested = false;
    bool _prefs_set = false;
    bool _running = false;
};

// ORs `size` bytes into `bits`; a count above the record's 30 bytes is cut.
void LocalInput_Or(uint8_t (&bits)[kGameInputBytes], const uint8_t* bytes, int32_t size);

// `count` bytes of `bits` to `out` at `offset`, within `out_size`: bytes a record does not
// hold (beyond 30) come out zero.
void LocalInput_CopyOut(uint8_t* out, int32_t out_size, int32_t offset,
                        const uint8_t (&bits)[kGameInputBytes], int32_t count);
