// spectator_backend.h: watches a running peer-to-peer session without playing in it
// (SpectatorBackend). It connects to one host, a player machine that accepted it as a
// spectator, receives every player's confirmed input frame by frame and hands those to the
// game in order; it never predicts and never rolls back.
#pragma once

#include "rollback/game_input.h"
#include "rollback/poll_sink.h"
#include "rollback/rollback_backend.h"
#include "rollback/udp.h"
#include "rollback/udp_proto.h"

#include <cstdint>

class SpectatorBackend : public Backend, public Udp::Callbacks
{
  public:
    SpectatorBackend(SessionListener* listener, const char* game_name, uint16_t local_port,
                     int32_t num_players, int32_t input_size, const char* host_address, uint16_t host_port);
    ~SpectatorBackend() override;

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

    void HandleDatagram(const UdpAddress& from, const uint8_t* bytes, int32_t length) override;

  private:
    static constexpr int32_t kInputRing = 64;

    void PollHostEvents();
    void HandleHostEvent(const EndpointEvent& event);

    SessionListener* _listener;
    PollSinkList _poll_sinks;
    Udp _udp;
    UdpProtocol _host;
    bool _synchronizing = true;
    int32_t _input_size;
    int32_t _num_players;
    int32_t _next_input_to_send = 0;
    GameInput _inputs[kInputRing]; // frame f at f mod 64
};
