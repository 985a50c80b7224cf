// udp_proto.h: one peer endpoint (UdpProtocol): the protocol between this session and one
// remote peer or spectator. Five sync round trips first; then both sides send their inputs
// as deltas against the last acknowledged input, acknowledge each other's, report quality
// once a second, keep the line alive and notice silence. The endpoint sends through the
// session's Udp, receives what its backend routes to it, and reports what it learns as
// events the backend drains after each poll.
// Invariant: a datagram is checked whole before any field of it is read, and an input
// message is decoded into a copy that takes effect only when every frame of it is sound.
#pragma once

#include "rollback/frame_advantage_window.h"
#include "rollback/game_input.h"
#include "rollback/poll_sink.h"
#include "rollback/rollback_backend.h"
#include "rollback/sync.h"
#include "rollback/udp.h"
#include "rollback/udp_msg.h"

#include <cstdint>
#include <deque>
#include <memory>

struct EndpointEvent
{
    enum Kind : int32_t
    {
        Connected = 0, // the first valid sync reply
        Synchronizing = 1,
        Synchronized = 2,
        Input = 3,        // the peer's input for its next frame
        Disconnected = 4, // by silence or on the peer's request
        NetworkInterrupted = 5,
        NetworkResumed = 6,
    };

    EndpointEvent(Kind event_kind = Connected) : kind(event_kind) {}

    Kind kind;
    int32_t total = 0, count = 0;   // Synchronizing: round trips needed and done
    GameInput input;                // Input
    int32_t disconnect_timeout = 0; // NetworkInterrupted: ms left before the disconnection
};

// The session event an endpoint event means for `player`: connected, synchronising,
// synchronised, interrupted and resumed have one; false for the others (input and
// disconnected), which each backend handles itself.
bool EndpointEvent_ToSessionEvent(const EndpointEvent& event, int32_t player, RollbackEvent* out);

class UdpProtocol : public IPollSink
{
  public:
    enum State : int32_t
    {
        Syncing = 0,
        Running = 2,
        Disconnected = 3,
    };

    UdpProtocol();
    ~UdpProtocol() override;
    UdpProtocol(const UdpProtocol&) = delete;
    UdpProtocol& operator=(const UdpProtocol&) = delete;

    // `local_connect_status`: the backend's four records sent with every input (may be
    // null); `relay_mode` 0 in a direct session.
    void Init(Udp* udp, PollSinkList* sinks, int32_t queue, uint32_t address, uint16_t port,
              const ConnectStatus* local_connect_status, int32_t relay_mode);
    void SetDisconnectTimeout(int32_t ms) { _disconnect_timeout = ms; }
    void SetDisconnectNotifyStart(int32_t ms) { _disconnect_notify_start = ms; }
    void StartSync();

    void SendInput(const GameInput& input);
    void SendInputAck();
    // Whether a datagram from `from` belongs to this endpoint.
    bool MatchesSender(const UdpAddress& from, const uint8_t* bytes, int32_t length) const;
    void ReceiveMsg(const uint8_t* bytes, int32_t length);
    bool PopEvent(EndpointEvent* event);
    void Disconnect();

    void GetNetworkStats(RollbackPlayerStats* stats) const;
    // What the peer last reported of player `id` (0 to 3): its last frame, and true unless
    // disconnected.
    bool GetPeerConnectStatus(int32_t id, int32_t* frame) const;
    void UpdateLocalFrame(int32_t local_frame, int32_t local_input_delay);
    int32_t RecommendFrameDelay() const;
    // Drops pending inputs that a re-synchronisation on `generation` made obsolete.
    void OnNewGeneration(int32_t generation);
    bool OnPoll() override;

    State GetState() const { return _current_state; }
    bool IsRunning() const { return _current_state == Running; }
    bool IsConnected() const { return _connected; }
    bool HasPeer() const { return _udp != nullptr; }
    bool IsLocal() const { return _local; }
    // The local player's slot: no peer.
    void MakeLocal();
    int32_t RoundTripTime() const { return _round_trip_time; }
    int32_t RemoteInputDelay() const { return _remote_input_delay; }
    int32_t RemoteFrameRate() const { return _remote_frame_rate; }
    int32_t LocalFrameAdvantage() const { return _local_frame_advantage; }
    void SetLocalFrameRate(int32_t fps) { _local_frame_rate = fps; }
    // Negative latencies count as none.
    void SetSendLatency(int32_t ms);

  private:
    struct QueueEntry
    {
        uint32_t time; // when queued (send queue) or when due (receive delay queue)
        UdpAddress dest;
        std::unique_ptr<UdpMsg> msg;
        int32_t length; // the datagram's bytes in `msg`
    };

    void SendMsg(std::unique_ptr<UdpMsg> msg);
    void FlushSendQueue();
    void SendWire(UdpMsg& msg, const UdpAddress& dest);
    void HandleMsg(const uint8_t* bytes, int32_t length);
    bool OnSyncRequest(const uint8_t* bytes);
    bool OnSyncReply(const uint8_t* bytes);
    bool OnInput(const uint8_t* bytes);
    bool OnQualityReport(const uint8_t* bytes);
    bool OnQualityReply(const uint8_t* bytes);
    bool OnInputAck(const uint8_t* bytes);
    void MergeConnectStatus(const uint8_t* bytes);
    void DropAckedInputs(int32_t generation, int32_t frame);
    void SendSyncRequest();
    void SendPendingInputs();
    void SendQualityReport();
    void UpdateNetworkStats();
    void QueueEvent(const EndpointEvent& event);
    void PumpReceiveDelayQueue();

    Udp* _udp = nullptr; // the session's; null before Init and after shutdown
    UdpAddress _peer_addr;
    uint16_t _magic_number = 0;
    int32_t _queue = -1; // 0 to 3 for players, 1000 + index for spectators
    bool _local = false;
    uint16_t _remote_magic_number = 0; // learnt at the fifth sync reply
    bool _connected = false;
    int32_t _send_latency = 0; // ms of simulated delay
    int32_t _oop_percent = 0;  // simulated reordering
    struct
    {
        uint32_t send_time = 0;
        UdpAddress dest;
        std::unique_ptr<UdpMsg> msg;
        int32_t length = 0;
    } _oo_packet; // the one datagram held back
    std::deque<QueueEntry> _send_queue;
    std::deque<QueueEntry> _receive_delay_queue;

    int32_t _round_trip_time = 0;
    uint32_t _packets_sent = 0; // wrapping
    uint32_t _bytes_sent = 0;
    int32_t _kbps_sent = 0;
    uint32_t _stats_start_time = 0;

    const ConnectStatus* _local_connect_status = nullptr;
    ConnectStatus _peer_connect_status[UDP_MSG_MAX_PLAYERS];

    State _current_state = Syncing;
    // While syncing.
    int32_t _sync_roundtrips_remaining = 0;
    uint32_t _sync_random = 0;
    bool _sync_request_answered = false;
    // While running (0: not yet).
    uint32_t _last_quality_report_time = 0;
    uint32_t _last_network_stats_interval = 0;
    uint32_t _last_input_packet_recv_time = 0;

    int32_t _local_frame_advantage = 0;
    int32_t _local_frame_rate = 60;
    int32_t _remote_frame_rate = 60;
    int32_t _local_input_delay = 0;
    int32_t _remote_input_delay = 0;

    std::deque<GameInput> _pending_output; // sent, not yet acknowledged
    GameInput _last_received_input;
    GameInput _last_sent_input;
    GameInput _last_acked_input;
    uint32_t _last_new_input_time = 0;
    uint32_t _last_send_time = 0;
    uint32_t _last_recv_time = 0;
    uint32_t _last_sync_request_time = 0;
    uint32_t _shutdown_timeout = 0;
    bool _disconnect_event_sent = false;
    int32_t _disconnect_timeout = 0;
    int32_t _disconnect_notify_start = 0;
    bool _disconnect_notify_sent = false;
    uint16_t _next_send_seq = 0;
    uint16_t _next_recv_seq = 0; // the last received sequence

    FrameAdvantageWindow _timesync;
    std::deque<EndpointEvent> _event_queue;
    int32_t _relay_mode = 0;
};
