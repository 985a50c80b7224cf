// rollback_session.h: the one object the game-facing layer holds: a session owns at most
// one backend and forwards every operation to it. Without a backend every operation
// answers NoSession (GetConfirmedFrame -1). A creator builds the new backend before it
// destroys the old one.
#pragma once

#include "rollback/rollback_backend.h"

#include <cstdint>
#include <memory>
#include <utility>

class RollbackSession
{
  public:
    RollbackSession();
    ~RollbackSession();
    RollbackSession(const RollbackSession&) = delete;
    RollbackSession& operator=(const RollbackSession&) = delete;

    // One player: the single-player backend; otherwise a direct peer-to-peer session on
    // `local_port` (at most four players).
    RollbackResult CreateSession(SessionListener* listener, const char* game_name, int32_t num_players,
                                 int32_t input_size, uint16_t local_port, uint64_t relay_value,
                                 bool manual_start, bool use_player_prefs);
    // A peer-to-peer session through the relay at `relay_address`:`relay_port`; answers
    // what the user token's check answers.
    RollbackResult CreateRelaySession(SessionListener* listener, const char* game_name, int32_t input_size,
                                      int32_t relay_mode, const char* relay_address, uint16_t relay_port,
                                      uint64_t relay_value, const char* user_token, bool manual_start,
                                      bool use_player_prefs);
    // Follows the host at `host_address`:`host_port`.
    RollbackResult CreateSpectatorSession(SessionListener* listener, const char* game_name,
                                          int32_t num_players, int32_t input_size, uint16_t local_port,
                                          const char* host_address, uint16_t host_port);
    // The sync test, with random input on.
    RollbackResult CreateSyncTestSession(SessionListener* listener, const char* game_name,
                                         int32_t num_players, int32_t input_size, bool manual_start,
                                         bool use_player_prefs);

    // Takes a backend made elsewhere, as the creators do (tests stand one in for a network).
    void AttachBackend(std::unique_ptr<Backend> backend) { ReplaceBackend(std::move(backend)); }

    RollbackResult AddPlayer(const RollbackPlayer& player, int32_t* handle);
    RollbackResult AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size);
    RollbackResult SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnect_flags);
    RollbackResult EndFrame();
    RollbackResult DisconnectPlayer(int32_t handle);
    RollbackResult GetNetworkStats(int32_t handle, RollbackPlayerStats* stats);
    RollbackResult SetFrameDelay(int32_t frames);
    RollbackResult SetDisconnectTimeout(int32_t ms);
    RollbackResult SetDisconnectNotifyStart(int32_t ms);
    RollbackResult SetChecksumReporting(bool on);
    RollbackResult SetRandomInput(bool on);
    RollbackResult SyncOnFrame(bool apply);
    RollbackResult StartGame();
    RollbackResult SendChat(const char* text, int32_t to);
    RollbackResult SetPlayerPrefsFor(const uint8_t* data, int32_t length, int32_t player);
    RollbackResult SetPlayerPrefs(const uint8_t* data, int32_t length);
    RollbackResult SetExtraLatency(int32_t ms);
    int32_t GetConfirmedFrame();
    // Poll, then the statistics update; answers Poll's result.
    RollbackResult PollSession();
    // Empties the session before destroying its backend.
    RollbackResult CloseSession();

    RollbackNetworkStats& Stats() { return _stats; }

  private:
    void ReplaceBackend(std::unique_ptr<Backend> backend);

    std::unique_ptr<Backend> _backend;
    RollbackNetworkStats _stats{};
};
