// local_backend.cpp: see local_backend.h.
#include "rollback/local_backend.h"

#include <algorithm>
#include <cstring>

LocalStartGate::LocalStartGate(SessionListener* listener, bool manual_start, bool use_player_prefs)
    : _listener(listener), _manual_start(manual_start), _use_player_prefs(use_player_prefs)
{
}

void LocalStartGate::Poll()
{
    if (_running) return;
    // Without manual start or player prefs the first Poll starts the game; otherwise it waits for
    // StartGame.
    if ((_manual_start || _use_player_prefs) && !_start_requested) return;
    _listener->OnEvent(RollbackEvent_Make(RollbackEventCode::Running));
    _running = true;
}

RollbackResult LocalStartGate::StartGame()
{
    // With player prefs in use, SetPlayerPrefs must have succeeded first. Success here only
    // records the request, and the Running event comes from the next Poll.
    if (_use_player_prefs && !_prefs_set) return RollbackResult::InvalidRequest;
    _start_requested = true;
    return RollbackResult::Ok;
}

RollbackResult LocalStartGate::SetPlayerPrefs(const uint8_t* data, int32_t length, int32_t player)
{
    if (!_use_player_prefs || _running || length < 0) return RollbackResult::InvalidRequest;
    if (length > kRollbackMaxPrefsBytes) return RollbackResult::PrefsTooLarge;
    _listener->OnEvent(RollbackEvent_PlayerPrefs(player, data, length));
    // One accepted call, for whichever player, is enough to let StartGame through; a refused one
    // changes nothing.
    _prefs_set = true;
    return RollbackResult::Ok;
}

// Merges instead of overwriting, so inputs combine: 0x01 and 0x04 give 0x05.
void LocalInput_Or(uint8_t (&bits)[kGameInputBytes], const uint8_t* bytes, int32_t size)
{
    if (bytes == nullptr) return;
    const int32_t count = std::clamp(size, 0, kGameInputBytes);
    for (int32_t i = 0; i < count; i++)
        bits[i] |= bytes[i];
}

void LocalInput_CopyOut(uint8_t* out, int32_t out_size, int32_t offset,
                        const uint8_t (&bits)[kGameInputBytes], int32_t count)
{
    if (out == nullptr || offset < 0 || offset >= out_size || count <= 0) return;
    // With out_size 40, offset 4 and count 50, the room is 36: 30 bytes are copied and the
    // remaining 6 zeroed, so no stale bytes stay in the requested range.
    const int32_t room = std::min(count, out_size - offset);
    const int32_t copied = std::min(room, kGameInputBytes);
    std::memcpy(out + offset, bits, static_cast<size_t>(copied));
    if (room > copied) std::memset(out + offset + copied, 0, static_cast<size_t>(room - copied));
}
