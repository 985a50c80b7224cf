// single_player_backend.cpp: see single_player_backend.h.
#include "rollback/single_player_backend.h"

#include <cstring>

// Answers the session calls for one local player. AddLocalInput gathers the frame's bytes in
// _input, SynchronizeInput hands them out, and EndFrame counts the frame and clears the buffer, so
// the calls have to come in that order. The start gate, driven by Poll and StartGame, decides from
// when input is accepted.
SinglePlayerBackend::SinglePlayerBackend(SessionListener* listener, bool manual_start, bool use_player_prefs)
    : _listener(listener), _start(listener, manual_start, use_player_prefs)
{
}

RollbackResult SinglePlayerBackend::Poll()
{
    _start.Poll();
    return RollbackResult::Ok;
}

RollbackResult SinglePlayerBackend::AddPlayer(const RollbackPlayer& player, int32_t* handle)
{
    if (player.player_number != 1) return RollbackResult::PlayerOutOfRange;
    if (handle != nullptr) *handle = 0;
    return RollbackResult::Ok;
}

RollbackResult SinglePlayerBackend::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size)
{
    if (!_start.Running()) return RollbackResult::NotSynchronized;
    LocalInput_Or(_input, bytes, size);
    return RollbackResult::Ok;
}

RollbackResult SinglePlayerBackend::SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnect_flags)
{
    // Copies without consuming, so a second call in the same frame gives the same input.
    LocalInput_CopyOut(out, size, 0, _input, size);
    if (disconnect_flags != nullptr) *disconnect_flags = 0;
    return RollbackResult::Ok;
}

RollbackResult SinglePlayerBackend::EndFrame()
{
    _frame++;
    // Without this, a button held in one frame would still be set in the next.
    std::memset(_input, 0, sizeof _input);
    return RollbackResult::Ok;
}

RollbackResult SinglePlayerBackend::SyncOnFrame(bool apply)
{
    return RollbackResult::Ok;
}

RollbackResult SinglePlayerBackend::StartGame()
{
    return _start.StartGame();
}

RollbackResult SinglePlayerBackend::SendChat(const char* text, int32_t to)
{
    _listener->OnEvent(RollbackEvent_Chat(0, to, text));
    return RollbackResult::Ok;
}

RollbackResult SinglePlayerBackend::SetPlayerPrefs(const uint8_t* data, int32_t length)
{
    return _start.SetPlayerPrefs(data, length, 0);
}

int32_t SinglePlayerBackend::GetConfirmedFrame()
{
    // -1 before the first EndFrame, 2 after the third.
    return _frame;
}
