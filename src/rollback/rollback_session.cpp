// rollback_session.cpp: see rollback_session.h.
#include "rollback/rollback_session.h"

#include "rollback/p2p_backend.h"
#include "rollback/single_player_backend.h"
#include "rollback/spectator_backend.h"
#include "rollback/sync_test_backend.h"

#include <utility>

namespace {

// Holds the one active backend and passes session calls on to it, so callers need not know whether
// the game is single player, networked, spectated or a sync test. The Create methods build a
// backend and install it through ReplaceBackend; most later calls go through Forward, which takes
// the operation as a member pointer and answers NoSession when there is no backend. The session
// keeps no copy of what is passed on: a setting made before a Create call is not remembered, and
// one made on an earlier backend does not carry over to the next.
template <typename... Params, typename... Args>
RollbackResult Forward(Backend* backend, RollbackResult (Backend::*operation)(Params...), Args&&... args)
{
    return backend != nullptr ? (backend->*operation)(std::forward<Args>(args)...)
                              : RollbackResult::NoSession;
}

} // namespace

RollbackSession::RollbackSession() = default;

// Destroying a unique_ptr needs the complete Backend type, which the backend headers included here
// supply.
RollbackSession::~RollbackSession() = default;

// The new backend is already built when this is entered, so both exist for a moment, and an
// exception from its constructor leaves the current one in place. The old one dies at the closing
// brace; a call that reaches the session from its destructor finds the new backend, or none when
// closing.
void RollbackSession::ReplaceBackend(std::unique_ptr<Backend> backend)
{
    // The old backend goes only once the session holds the new one.
    std::unique_ptr<Backend> old = std::exchange(_backend, std::move(backend));
}

RollbackResult RollbackSession::CreateSession(SessionListener* listener, const char* game_name,
                                              int32_t num_players, int32_t input_size, uint16_t local_port,
                                              uint64_t relay_value, bool manual_start, bool use_player_prefs)
{
    // Exactly one player selects the local backend, which takes no game name, port, input size or
    // relay value. Other counts are passed on unchecked to Peer2PeerBackend.
    if (num_players == 1)
        ReplaceBackend(std::make_unique<SinglePlayerBackend>(listener, manual_start, use_player_prefs));
    else
        ReplaceBackend(std::make_unique<Peer2PeerBackend>(listener, game_name, local_port, num_players,
                                                          input_size, relay_value));
    // Ok tells that a backend was built and installed, nothing more.
    return RollbackResult::Ok;
}

RollbackResult RollbackSession::CreateRelaySession(SessionListener* listener, const char* game_name,
                                                   int32_t input_size, int32_t relay_mode,
                                                   const char* relay_address, uint16_t relay_port,
                                                   uint64_t relay_value, const char* user_token,
                                                   bool manual_start, bool use_player_prefs)
{
    // This constructor takes no player count, unlike the one used in CreateSession.
    ReplaceBackend(std::make_unique<Peer2PeerBackend>(listener, game_name, input_size, relay_mode,
                                                      relay_address, relay_port, relay_value, manual_start,
                                                      use_player_prefs));
    // The token is set once the backend is installed, and its result becomes that of the call. A
    // result other than Ok does not remove the backend: later calls still reach it until it is
    // closed or replaced.
    return _backend->SetUserToken(user_token);
}

RollbackResult RollbackSession::CreateSpectatorSession(SessionListener* listener, const char* game_name,
                                                       int32_t num_players, int32_t input_size,
                                                       uint16_t local_port, const char* host_address,
                                                       uint16_t host_port)
{
    // One player is no special case here: the count goes to the spectator backend as given.
    ReplaceBackend(std::make_unique<SpectatorBackend>(listener, game_name, local_port, num_players,
                                                      input_size, host_address, host_port));
    return RollbackResult::Ok;
}

RollbackResult RollbackSession::CreateSyncTestSession(SessionListener* listener, const char* game_name,
                                                      int32_t num_players, int32_t input_size,
                                                      bool manual_start, bool use_player_prefs)
{
    auto backend =
        std::make_unique<SyncTestBackend>(listener, num_players, input_size, manual_start, use_player_prefs);
    // Random input is on from the start, before the session can be polled; SetRandomInput can
    // switch it off later.
    backend->SetRandomInput(true);
    ReplaceBackend(std::move(backend));
    return RollbackResult::Ok;
}

RollbackResult RollbackSession::AddPlayer(const RollbackPlayer& player, int32_t* handle)
{
    // With NoSession the handle is left as it was, so the result has to be checked before the
    // handle is used.
    return Forward(_backend.get(), &Backend::AddPlayer, player, handle);
}

RollbackResult RollbackSession::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size)
{
    return Forward(_backend.get(), &Backend::AddLocalInput, handle, bytes, size);
}

RollbackResult RollbackSession::SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnect_flags)
{
    // Without a backend neither the input bytes nor the disconnect flags are written.
    return Forward(_backend.get(), &Backend::SynchronizeInput, out, size, disconnect_flags);
}

RollbackResult RollbackSession::EndFrame()
{
    return Forward(_backend.get(), &Backend::EndFrame);
}

RollbackResult RollbackSession::DisconnectPlayer(int32_t handle)
{
    return Forward(_backend.get(), &Backend::DisconnectPlayer, handle);
}

RollbackResult RollbackSession::GetNetworkStats(int32_t handle, RollbackPlayerStats* stats)
{
    // The backend takes the stats pointer first and the handle second, the reverse of this
    // method's order.
    return Forward(_backend.get(), &Backend::GetNetworkStats, stats, handle);
}

RollbackResult RollbackSession::SetFrameDelay(int32_t frames)
{
    return Forward(_backend.get(), &Backend::SetFrameDelay, frames);
}

RollbackResult RollbackSession::SetDisconnectTimeout(int32_t ms)
{
    return Forward(_backend.get(), &Backend::SetDisconnectTimeout, ms);
}

RollbackResult RollbackSession::SetDisconnectNotifyStart(int32_t ms)
{
    return Forward(_backend.get(), &Backend::SetDisconnectNotifyStart, ms);
}

RollbackResult RollbackSession::SetChecksumReporting(bool on)
{
    return Forward(_backend.get(), &Backend::SetChecksumReporting, on);
}

RollbackResult RollbackSession::SetRandomInput(bool on)
{
    return Forward(_backend.get(), &Backend::SetRandomInput, on);
}

RollbackResult RollbackSession::SyncOnFrame(bool apply)
{
    return Forward(_backend.get(), &Backend::SyncOnFrame, apply);
}

RollbackResult RollbackSession::StartGame()
{
    return Forward(_backend.get(), &Backend::StartGame);
}

RollbackResult RollbackSession::SendChat(const char* text, int32_t to)
{
    return Forward(_backend.get(), &Backend::SendChat, text, to);
}

RollbackResult RollbackSession::SetPlayerPrefsFor(const uint8_t* data, int32_t length, int32_t player)
{
    return Forward(_backend.get(), &Backend::SetPlayerPrefsFor, data, length, player);
}

RollbackResult RollbackSession::SetPlayerPrefs(const uint8_t* data, int32_t length)
{
    return Forward(_backend.get(), &Backend::SetPlayerPrefs, data, length);
}

RollbackResult RollbackSession::SetExtraLatency(int32_t ms)
{
    return Forward(_backend.get(), &Backend::SetExtraLatency, ms);
}

int32_t RollbackSession::GetConfirmedFrame()
{
    // There is no result code here, so -1 stands for no session.
    return _backend != nullptr ? _backend->GetConfirmedFrame() : -1;
}

RollbackResult RollbackSession::PollSession()
{
    if (_backend == nullptr) return RollbackResult::NoSession;
    const RollbackResult result = _backend->Poll();
    // The pointer is tested again because the session can be closed or replaced while Poll runs.
    // The stats are refreshed whatever Poll returned, and its result is handed on unchanged.
    if (_backend != nullptr) _backend->UpdateStats(_stats);
    return result;
}

RollbackResult RollbackSession::CloseSession()
{
    if (_backend == nullptr) return RollbackResult::NoSession;
    // Goes through ReplaceBackend so that _backend is already null while the old backend is
    // destroyed. A second close returns NoSession, and _stats keeps the values of the last poll.
    ReplaceBackend(nullptr);
    return RollbackResult::Ok;
}
