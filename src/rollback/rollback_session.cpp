// rollback_session.cpp: see rollback_session.h.
#include "rollback/rollback_session.h"

#include "rollback/single_player_backend.h"
#include "rollback/sync_test_backend.h"

#include <utility>

RollbackSession::RollbackSession() = default;

RollbackSession::~RollbackSession() = default;

void RollbackSession::ReplaceBackend(std::unique_ptr<Backend> backend)
{
    // The old backend goes only once the session holds the new one.
    std::unique_ptr<Backend> old = std::exchange(_backend, std::move(backend));
}

RollbackResult RollbackSession::CreateSession(SessionListener* listener, const char* game_name, int32_t num_players,
                                              int32_t input_size, uint16_t local_port, uint64_t relay_value,
                                              bool manual_start, bool use_player_prefs)
{
    if (num_players != 1) return RollbackResult::Unsupported;
    ReplaceBackend(std::make_unique<SinglePlayerBackend>(listener, manual_start, use_player_prefs));
    return RollbackResult::Ok;
}

RollbackResult RollbackSession::CreateSyncTestSession(SessionListener* listener, const char* game_name,
                                                      int32_t num_players, int32_t input_size, bool manual_start,
                                                      bool use_player_prefs)
{
    auto backend = std::make_unique<SyncTestBackend>(listener, num_players, input_size, manual_start,
                                                     use_player_prefs);
    backend->SetRandomInput(true);
    ReplaceBackend(std::move(backend));
    return RollbackResult::Ok;
}

#define ROLLBACK_FORWARD(call) return _backend != nullptr ? _backend->call : RollbackResult::NoSession

RollbackResult RollbackSession::AddPlayer(const RollbackPlayer& player, int32_t* handle)
{
    ROLLBACK_FORWARD(AddPlayer(player, handle));
}

RollbackResult RollbackSession::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size)
{
    ROLLBACK_FORWARD(AddLocalInput(handle, bytes, size));
}

RollbackResult RollbackSession::SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnect_flags)
{
    ROLLBACK_FORWARD(SynchronizeInput(out, size, disconnect_flags));
}

RollbackResult RollbackSession::EndFrame()
{
    ROLLBACK_FORWARD(EndFrame());
}

RollbackResult RollbackSession::DisconnectPlayer(int32_t handle)
{
    ROLLBACK_FORWARD(DisconnectPlayer(handle));
}

RollbackResult RollbackSession::GetNetworkStats(int32_t handle, RollbackPlayerStats* stats)
{
    ROLLBACK_FORWARD(GetNetworkStats(stats, handle));
}

RollbackResult RollbackSession::SetFrameDelay(int32_t frames)
{
    ROLLBACK_FORWARD(SetFrameDelay(frames));
}

RollbackResult RollbackSession::SetDisconnectTimeout(int32_t ms)
{
    ROLLBACK_FORWARD(SetDisconnectTimeout(ms));
}

RollbackResult RollbackSession::SetDisconnectNotifyStart(int32_t ms)
{
    ROLLBACK_FORWARD(SetDisconnectNotifyStart(ms));
}

RollbackResult RollbackSession::SetChecksumReporting(bool on)
{
    ROLLBACK_FORWARD(SetChecksumReporting(on));
}

RollbackResult RollbackSession::SetRandomInput(bool on)
{
    ROLLBACK_FORWARD(SetRandomInput(on));
}

RollbackResult RollbackSession::SyncOnFrame(bool apply)
{
    ROLLBACK_FORWARD(SyncOnFrame(apply));
}

RollbackResult RollbackSession::StartGame()
{
    ROLLBACK_FORWARD(StartGame());
}

RollbackResult RollbackSession::SendChat(const char* text, int32_t to)
{
    ROLLBACK_FORWARD(SendChat(text, to));
}

RollbackResult RollbackSession::SetPlayerPrefsFor(const uint8_t* data, int32_t length, int32_t player)
{
    ROLLBACK_FORWARD(SetPlayerPrefsFor(data, length, player));
}

RollbackResult RollbackSession::SetPlayerPrefs(const uint8_t* data, int32_t length)
{
    ROLLBACK_FORWARD(SetPlayerPrefs(data, length));
}

RollbackResult RollbackSession::SetExtraLatency(int32_t ms)
{
    ROLLBACK_FORWARD(SetExtraLatency(ms));
}

#undef ROLLBACK_FORWARD

int32_t RollbackSession::GetConfirmedFrame()
{
    return _backend != nullptr ? _backend->GetConfirmedFrame() : -1;
}

RollbackResult RollbackSession::PollSession()
{
    if (_backend == nullptr) return RollbackResult::NoSession;
    const RollbackResult result = _backend->Poll();
    if (_backend != nullptr) _backend->UpdateStats(_stats);
    return result;
}

RollbackResult RollbackSession::CloseSession()
{
    if (_backend == nullptr) return RollbackResult::NoSession;
    ReplaceBackend(nullptr);
    return RollbackResult::Ok;
}
