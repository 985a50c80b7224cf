// sync_test_backend.cpp: see sync_test_backend.h. Every frame runs twice: once as the game
// plays it, once from the restored state of the frame before; the game's events fire twice.
// A mismatch is reported and the session goes on with the re-simulated state.
#include "rollback/sync_test_backend.h"

#include "os/os_process.h"
#include "rollback/rollback_system.h"

#include <algorithm>
#include <cstdio>

// The counts are clamped before the vectors are sized from them, which relies on _num_players
// being declared ahead of the vectors. Sync gets zero players because inputs bypass its queues and
// live in the vectors here.
SyncTestBackend::SyncTestBackend(SessionListener* listener, int32_t num_players, int32_t input_size,
                                 bool manual_start, bool use_player_prefs)
    : _listener(listener), _sync(nullptr), _num_players(std::max(num_players, 0)),
      _input_size(std::max(input_size, 0)), _start(listener, manual_start, use_player_prefs),
      _current_inputs(_num_players), _last_inputs(_num_players), _saved_inputs(_num_players)
{
    _sync.Configure(listener, kRollbackPredictionFrames, 0, 0);
}

RollbackResult SyncTestBackend::Poll()
{
    _start.Poll();
    return RollbackResult::Ok;
}

RollbackResult SyncTestBackend::AddPlayer(const RollbackPlayer& player, int32_t* handle)
{
    if (player.player_number < 1 || player.player_number > _num_players)
        return RollbackResult::PlayerOutOfRange;
    // Player numbers start at 1 and handles at 0, so player 1 gets handle 0. A caller that does
    // not need the handle may pass null.
    if (handle != nullptr) *handle = player.player_number - 1;
    return RollbackResult::Ok;
}

RollbackResult SyncTestBackend::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size)
{
    if (!_start.Running()) return RollbackResult::NotSynchronized;
    if (handle < 0 || handle >= _num_players) return RollbackResult::PlayerOutOfRange;
    LocalInput_Or(_current_inputs[handle].bits, bytes, size);
    return RollbackResult::Ok;
}

RollbackResult SyncTestBackend::SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnect_flags)
{
    // The second run must see exactly the inputs of the first, random bytes included; drawing new
    // ones could change the result of a deterministic game.
    if (_rolling_back) {
        _last_inputs = _saved_inputs;
    } else {
        // Sync::AddLocalInput would save frame 0, but this backend never calls it, so the starting
        // state is stored here.
        if (_sync.GetFrameCount() == 0) _sync.SaveCurrentFrame();
        if (_random_input) {
            // The smaller of the two sizes keeps the loop inside a record's bits. The random bytes
            // replace what AddLocalInput gathered for these players; player 0 keeps the real
            // input.
            const int32_t bytes = std::min(_input_size, kGameInputBytes);
            for (int32_t i = 1; i < _num_players; i++)
                for (int32_t j = 0; j < bytes; j++)
                    _current_inputs[i].bits[j] = static_cast<uint8_t>(Rollback_Rand());
        }
        _last_inputs = _current_inputs;
    }
    for (int32_t i = 0; i < _num_players; i++)
        LocalInput_CopyOut(out, size, i * _input_size, _last_inputs[i].bits, _input_size);
    if (disconnect_flags != nullptr) *disconnect_flags = 0;
    return RollbackResult::Ok;
}

// Runs twice for a checked frame: VerifyCheckedFrame calls AdvanceFrame, and the game's step comes
// back here with _rolling_back set and leaves at the early return, so checks do not nest.
RollbackResult SyncTestBackend::EndFrame()
{
    const int32_t before = _sync.GetFrameCount();
    _sync.EndFrame();
    // AddLocalInput ORs into these records, so a bit set once would stay set in later frames if
    // they were not erased.
    for (GameInput& input : _current_inputs)
        input.Erase();
    if (_rolling_back) return RollbackResult::Ok; // the end of the re-simulated frame

    const int32_t frame = _sync.GetFrameCount();
    _checked_frame = frame;
    _saved_inputs = _last_inputs;
    const Sync::SavedFrame& saved = _sync.GetLastSavedFrame();
    // A copy is needed because the second run saves the same frame into the same ring entry, which
    // frees this buffer first.
    _checked_state.assign(saved.state, saved.state + saved.state_size);
    _checksum = saved.checksum;

    // At the start _sync_frame is -1, so the step from frame 0 is skipped too: frame 1 becomes the
    // base, and the first check replays it and compares frame 2. After a SyncOnFrame at 20, the
    // steps from 20 and 21 go unchecked.
    if (before == _sync_frame || before == _sync_frame + 1) {
        _last_verified = frame; // a new generation starts here: nothing to compare with
        return RollbackResult::Ok;
    }
    if (frame <= _last_verified) return RollbackResult::Ok;
    VerifyCheckedFrame();
    return RollbackResult::Ok;
}

void SyncTestBackend::VerifyCheckedFrame()
{
    _sync.LoadFrame(_last_verified);
    _rolling_back = true;
    _listener->AdvanceFrame();

    // One AdvanceFrame must end exactly one frame; otherwise the two checksums belong to different
    // frames.
    if (_sync.GetFrameCount() != _checked_frame) {
        std::fprintf(stderr, "Frame number %d does not match saved frame number %d\n", _sync.GetFrameCount(),
                     _checked_frame);
        OsProcess_BreakIntoDebugger();
    }
    const Sync::SavedFrame& again = _sync.GetLastSavedFrame();
    if (again.checksum != _checksum) {
        const int32_t kept_size = static_cast<int32_t>(_checked_state.size());
        _listener->LogGameState("state-original.log", _checked_state.data(), kept_size);
        _listener->LogGameState("state-rollback.log", again.state, again.state_size);
        _listener->CompareGameState(_checked_state.data(), kept_size, again.state, again.state_size);
        std::fprintf(stderr, "Checksum for frame %d does not match saved (%u != %u)\n", _checked_frame,
                     again.checksum, _checksum);
        OsProcess_BreakIntoDebugger();
    }
    // Moves on after a mismatch as well, so the next check starts from this frame instead of
    // repeating the same comparison.
    _last_verified = _checked_frame;
    _rolling_back = false;
}

RollbackResult SyncTestBackend::SetRandomInput(bool on)
{
    _random_input = on;
    return RollbackResult::Ok;
}

RollbackResult SyncTestBackend::SyncOnFrame(bool apply)
{
    _sync_frame = _sync.GetFrameCount();
    return RollbackResult::Ok;
}

RollbackResult SyncTestBackend::StartGame()
{
    return _start.StartGame();
}

// The text comes straight back to the listener as an event within this call; no peer is involved.
RollbackResult SyncTestBackend::SendChat(const char* text, int32_t to)
{
    _listener->OnEvent(RollbackEvent_Chat(0, to, text));
    return RollbackResult::Ok;
}

RollbackResult SyncTestBackend::SetPlayerPrefsFor(const uint8_t* data, int32_t length, int32_t player)
{
    return _start.SetPlayerPrefs(data, length, player);
}

RollbackResult SyncTestBackend::SetPlayerPrefs(const uint8_t* data, int32_t length)
{
    return SetPlayerPrefsFor(data, length, 0);
}

// A count of 5 answers 4 in ordinary play and 5 during the second run; at count 0 the floor keeps
// the answer from being -1.
int32_t SyncTestBackend::GetConfirmedFrame()
{
    const int32_t frame = _sync.GetFrameCount();
    return std::max(_rolling_back ? frame : frame - 1, 0);
}
