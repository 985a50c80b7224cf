// udp_relay_proto.h: the client side of the relay-server protocol (UdpRelayProtocol). It
// measures the round trip to the server with three pings, introduces itself with a
// request-info, learns the room size and its player number or why it was refused, and
// then carries the room's control traffic: the start and end of the game, chat, player
// preferences and checksum reports. Reliable messages are resent at every poll until the
// server acknowledges their id; chat, preferences and the start of the game carry
// per-kind sequences by which they are delivered in order and once.
#pragma once

#include "rollback/poll_sink.h"
#include "rollback/rollback_backend.h"
#include "rollback/udp.h"
#include "rollback/udp_relay_msg.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

struct RelayEvent
{
    enum Kind : int32_t
    {
        kConnected = 0,
        kConnectionRejected = 1,
        kGameFull = 2,
        kStartGame = 3,
        kEndGame = 4,
        kNotSupportedProtocolVersion = 5,
        kChatMsg = 6,
        kPlayerPrefs = 7,
        kHighLatency = 8,
    };

    Kind kind;
    union {
        struct
        {
            int32_t room_size, you;
        } connected;
        struct
        {
            int32_t peers, sequence;
        } start_game;
        struct
        {
            char text[kRelayTextBytes];
        } end_game;
        struct
        {
            uint8_t reason;
            char text[kRelayTextBytes];
        } not_supported;
        struct
        {
            int32_t source, destination, sequence;
            char text[kRelayChatBytes];
        } chat;
        struct
        {
            int32_t player, length, sequence; // length at most 800
            uint8_t data[kRelayPrefsBytes];
        } prefs;
    };
};

class UdpRelayProtocol : public IPollSink
{
  public:
    enum State : int32_t
    {
        kStart = 0,
        kMeasuring = 1, // the next ping is due
        kAwaitingPong = 2,
        kAwaitingInfo = 3, // request-info sent
        kAnswered = 4,     // connected or refused; a ping every second
    };

    UdpRelayProtocol(Udp* udp, int32_t relay_mode, uint32_t server_address, uint16_t server_port,
                     uint64_t relay_value, bool use_player_prefs);
    ~UdpRelayProtocol() override;
    UdpRelayProtocol(const UdpRelayProtocol&) = delete;
    UdpRelayProtocol& operator=(const UdpRelayProtocol&) = delete;

    bool OnPoll() override;
    // A message the transport decoded; the backend has checked that the server sent it.
    void ReceiveMsg(const UdpRelayMsg& msg);
    bool PopEvent(RelayEvent* event);

    RollbackResult SetUserToken(const char* token);
    void SendChat(const char* text, int32_t destination);
    void SendStartGameRequest(uint32_t player_mask);
    void SendPlayerPrefs(const uint8_t* data, int32_t length);
    void SendChecksumReport(int32_t frame, int32_t checksum);

    State GetState() const { return _state; }
    float AverageRoundTrip() const { return _average_rtt; }
    // The average in whole milliseconds.
    int32_t AverageRoundTripMs() const;
    // Negative latencies count as none.
    void SetExtraLatency(int32_t ms);

  private:
    struct SOutstanding
    {
        uint32_t due;
        std::unique_ptr<UdpRelayMsg> msg;
    };
    struct SDelayed
    {
        uint32_t due;
        std::unique_ptr<UdpRelayMsg> msg;
    };

    void HandleMsg(const UdpRelayMsg& msg);
    void OnPong(const UdpRelayMsg& msg);
    void OnConnectionRejected(const UdpRelayMsg& msg);
    void OnResponseInfo(const UdpRelayMsg& msg);
    void QueueEvent(const RelayEvent& event);
    void DeliverOrdered();
    void SendPing();
    void SendReliable(std::unique_ptr<UdpRelayMsg> msg);
    void SendUnreliable(std::unique_ptr<UdpRelayMsg> msg, const char* log_prefix);
    void SendPass();

    Udp* _udp; // the session's; null: inactive
    int32_t _relay_mode;
    UdpAddress _server;
    uint64_t _relay_value;
    bool _use_player_prefs;
    std::array<uint8_t, 16> _user_token{};
    uint32_t _next_message_id = 0;
    uint32_t _expected_chat_sequence = 0;
    uint32_t _expected_prefs_sequence = 0; // player preferences and the start of the game
    uint32_t _next_chat_sequence = 0;
    uint32_t _next_prefs_sequence = 0;
    uint32_t _last_chat_send_time = 0;
    State _state = kStart;
    std::map<uint32_t, SOutstanding> _msg_by_id;
    std::deque<SDelayed> _receive_delay_queue;
    std::deque<RelayEvent> _event_queue;
    std::multimap<uint32_t, RelayEvent> _pending_ordered; // by sequence, then arrival
    uint32_t _last_ping_time = 0;
    int32_t _pings_sent = 0;
    int32_t _pongs_received = 0;
    uint32_t _rtt_samples_taken = 0;
    int64_t _rtt_sum = 0; // of the last ten samples
    float _average_rtt = 0;
    int32_t _rtt_samples[10] = {};
    int32_t _extra_latency = 0;
};
