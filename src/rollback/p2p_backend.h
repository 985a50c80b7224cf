// p2p_backend.h: a rollback session of two to four players on their own machines, plus up
// to 32 spectators (Peer2PeerBackend). It owns the frame synchronisation, one UDP
// transport and one peer endpoint per player slot and per spectator. Direct: the game adds
// every player with its address. Relayed: the session first joins a room on a relay
// server, which tells it the room size and its own player number and carries every peer
// datagram, chat, preferences, checksum reports and the start of the game.
// Each frame the game polls, adds its local input, takes every player's input, simulates
// and ends the frame; the backend exchanges inputs, rolls back on wrong predictions, works
// out the frame every player has confirmed, feeds spectators, drops silent players and
// adapts the input delay to the latency.
// Invariant: nothing a peer or the relay sends reaches Sync unless Sync can take it.
#pragma once

#include "rollback/game_input.h"
#include "rollback/poll_sink.h"
#include "rollback/rollback_backend.h"
#include "rollback/sync.h"
#include "rollback/udp.h"
#include "rollback/udp_proto.h"
#include "rollback/udp_relay_proto.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class Peer2PeerBackend : public Backend, public Udp::Callbacks
{
  public:
    // Direct: binds `local_port`; the game adds the players.
    Peer2PeerBackend(SessionListener* listener, const char* game_name, uint16_t local_port,
                     int32_t num_players, int32_t input_size, uint64_t relay_value);
    // Relayed: binds any free port and joins a room at the relay; `relay_mode` stamps every
    // peer message and must not be 0.
    Peer2PeerBackend(SessionListener* listener, const char* game_name, int32_t input_size, int32_t relay_mode,
                     const char* relay_address, uint16_t relay_port, uint64_t relay_value, bool manual_start,
                     bool use_player_prefs);
    ~Peer2PeerBackend() override;

    RollbackResult Poll() override;
    RollbackResult AddPlayer(const RollbackPlayer& player, int32_t* handle) override;
    RollbackResult AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    RollbackResult SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnect_flags) override;
    RollbackResult EndFrame() override;
    RollbackResult DisconnectPlayer(int32_t handle) override;
    RollbackResult GetNetworkStats(RollbackPlayerStats* stats, int32_t handle) override;
    RollbackResult SetFrameDelay(int32_t frames) override;
    RollbackResult SetDisconnectTimeout(int32_t ms) override;
    RollbackResult SetDisconnectNotifyStart(int32_t ms) override;
    RollbackResult SetChecksumReporting(bool on) override;
    RollbackResult SyncOnFrame(bool apply) override;
    RollbackResult StartGame() override;
    RollbackResult SendChat(const char* text, int32_t to) override;
    RollbackResult SetPlayerPrefs(const uint8_t* data, int32_t length) override;
    RollbackResult SetUserToken(const char* token) override;
    RollbackResult SetExtraLatency(int32_t ms) override;
    int32_t GetConfirmedFrame() override;
    void UpdateStats(RollbackNetworkStats& stats) override;

    virtual void HandleEndpointEvent(const EndpointEvent& event, int32_t handle);
    virtual void HandlePeerEvent(const EndpointEvent& event, int32_t queue);
    virtual void HandleSpectatorEvent(const EndpointEvent& event, int32_t index);

    void HandleDatagram(const UdpAddress& from, const uint8_t* bytes, int32_t length) override;
    void HandleRelayMessage(const UdpAddress& from, const UdpRelayMsg& msg, int32_t length) override;

  private:
    void CreateEndpoints(int32_t num_players);
    void SetUpEndpoint(UdpProtocol& endpoint, int32_t queue, uint32_t address, uint16_t port);
    void CheckInitialSync();
    // Per player: local, or its endpoint running.
    std::array<bool, UDP_MSG_MAX_PLAYERS> ActivePlayers() const;
    void AdjustFrameDelay(int32_t current);
    void SampleFrameRate(int32_t current);
    int32_t FrameRateAverage() const;
    int32_t PollTwoPlayers();
    int32_t PollManyPlayers();
    void ReportChecksums(int32_t total);
    void PushToSpectators(int32_t total);
    void RecommendWait(int32_t current);
    void DisconnectQueue(int32_t queue, int32_t syncto);
    void DisconnectAbsentEndpoints(uint32_t mask);
    void DeliverRelayEvents();
    void HandleRelayEvent(const RelayEvent& event);
    void DelayedInit(int32_t num_players, int32_t local_player);
    bool AcceptRemoteInput(int32_t queue, const GameInput& input) const;

    SessionListener* _listener;
    std::unique_ptr<UdpRelayProtocol> _relay;
    PollSinkList _poll_sinks;
    // Before Sync, which reads it: the record of a local queue says what this machine has
    // added, that of a remote queue what it has received; sent with every input message.
    ConnectStatus _local_connect_status[UDP_MSG_MAX_PLAYERS] = {};
    Sync _sync;
    Udp _udp;
    std::vector<std::unique_ptr<UdpProtocol>> _endpoints; // by queue
    std::unique_ptr<UdpProtocol> _spectators[kRollbackMaxSpectators];
    int32_t _num_spectators = 0;
    int32_t _input_size;
    bool _synchronizing = true;
    bool _players_known = false;
    int32_t _num_players = 0;
    int32_t _next_recommended_sleep = 0;
    int32_t _total_recommended_waits = 0;
    int32_t _next_spectator_frame = 0;
    int32_t _next_checksum_report_frame = 0;
    bool _report_checksums = false;
    int32_t _disconnect_timeout = 5000;
    int32_t _disconnect_notify_start = 750;
    int32_t _relay_mode = 0;
    UdpAddress _relay_addr;
    // Statistics: the sample time (0: none yet) and the transport's counters then.
    uint32_t _stats_time = 0;
    uint32_t _stats_packets_sent = 0, _stats_packets_received = 0;
    uint32_t _stats_bytes_sent = 0, _stats_bytes_received = 0;
    int32_t _local_queue = -1;
    bool _manual_start = false;
    bool _use_player_prefs = false;
    bool _start_requested = false;
    bool _auto_frame_delay = false;
    // The frame-rate meter.
    int32_t _fps_samples_taken = 0;
    int32_t _fps_last_frame = -1;
    uint32_t _fps_last_time = 0;
    int32_t _fps_samples[10] = {60, 60, 60, 60, 60, 60, 60, 60, 60, 60};
};
