// test_relay.h: a relay server for the tests, on 127.0.0.1 and the client's own codec. It
// does what relayed sessions rely on: pongs that return the ping's time, response-info (or
// connection-rejected with a chosen reason) to request-info, a msg-ack for every reliable
// client message, reliable messages of its own with unique ids (resent until acknowledged),
// per-kind sequences from 0 for chat and for preferences with the start of the game, the
// start of the game once every player asked for it, and peer datagrams forwarded to the
// player numbered in byte 4 with byte 0 set to the sender's number. It collects the
// checksum reports and compares them, and can drop a share of the peer datagrams.
#pragma once

#include "loopback_socket.h"

#include "os/os_clock.h"
#include "rollback/rollback_system.h"
#include "rollback/udp_msg.h"
#include "rollback/udp_relay_msg.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

class TestRelay
{
  public:
    struct SOptions
    {
        int32_t room_size = 2;
        int32_t reject_reason = -1; // refuse every client with this reason; -1 accepts
        bool answer_pings = true;
        bool answer_requests = true; // false: request-info is acknowledged, not answered
        double drop_share = 0;       // of the peer datagrams, sync messages spared
        uint32_t seed = 1;
    };
    struct SReceived
    {
        uint16_t from_port;
        uint32_t time; // the rollback clock on arrival
        UdpRelayMsg msg;
    };
    struct SClient
    {
        uint16_t port;
        uint32_t chat_sequence = 0;
        uint32_t prefs_sequence = 0; // preferences and the start of the game
        bool start_requested = false;
    };

    explicit TestRelay(SOptions options) : _options(options), _random(options.seed) {}

    uint16_t Port() const { return _socket.Port(); }

    void Pump()
    {
        uint8_t buffer[2048];
        uint16_t from = 0;
        for (int32_t length; (length = _socket.Receive(buffer, sizeof buffer, &from)) >= 0;) {
            if (UdpRelayMsg_HasMagic(buffer, length))
                OnMessage(from, UdpRelayMsg_Decode(buffer, length));
            else
                Forward(from, buffer, length);
        }
        const int64_t now = OsClock_NowMicros();
        for (auto& [id, entry] : _outstanding) {
            if (now - entry.sent_at < 20'000) continue;
            Send(entry.port, entry.msg);
            entry.sent_at = now;
        }
    }

    // A message to the client of `player` (its id chosen here); reliable ones are resent
    // by every pump until acknowledged.
    void SendToPlayer(int32_t player, UdpRelayMsg msg, bool reliable = true)
    {
        SendToPort(_clients.at(static_cast<size_t>(player)).port, msg, reliable);
    }
    void SendToPort(uint16_t port, UdpRelayMsg msg, bool reliable = true)
    {
        msg.message_id = _next_id++;
        if (reliable) _outstanding[msg.message_id] = {port, msg, OsClock_NowMicros()};
        Send(port, msg);
    }
    // A chat or preferences message with the next sequence of that client's kind.
    UdpRelayMsg Sequenced(int32_t player, UdpRelayMsgType type)
    {
        UdpRelayMsg msg = UdpRelayMsg_Make(type);
        SClient& client = _clients.at(static_cast<size_t>(player));
        if (type == UdpRelayMsgType::ChatMsg) msg.chat.sequence = client.chat_sequence++;
        if (type == UdpRelayMsgType::PlayerPrefs) msg.prefs.sequence = client.prefs_sequence++;
        if (type == UdpRelayMsgType::StartGame) msg.start_game.sequence = client.prefs_sequence++;
        return msg;
    }

    // Messages of `type` received so far.
    std::vector<SReceived> Received(UdpRelayMsgType type) const
    {
        std::vector<SReceived> found;
        for (const SReceived& got : received)
            if (got.msg.type == type) found.push_back(got);
        return found;
    }
    bool Acked(uint32_t id) const { return _outstanding.count(id) == 0 && id < _next_id; }
    uint32_t LastId() const { return _next_id - 1; }

    std::vector<SReceived> received;
    std::vector<SClient> clients() const { return _clients; }
    // Frame -> checksum per player, and the frames two players reported differently.
    std::map<int32_t, std::map<int32_t, int32_t>> checksums;
    std::vector<int32_t> mismatches;
    int32_t forwarded = 0;
    int32_t dropped = 0;

  private:
    struct SOutstanding
    {
        uint16_t port;
        UdpRelayMsg msg;
        int64_t sent_at; // real time, so that tests may move the rollback clock
    };

    void Send(uint16_t port, const UdpRelayMsg& msg)
    {
        uint8_t buffer[kRelaySendBufferBytes];
        _socket.SendTo(port, buffer, UdpRelayMsg_Encode(msg, buffer, sizeof buffer));
    }
    int32_t PlayerOf(uint16_t port) const
    {
        for (size_t i = 0; i < _clients.size(); i++)
            if (_clients[i].port == port) return static_cast<int32_t>(i);
        return -1;
    }
    void Ack(uint16_t port, uint32_t id)
    {
        UdpRelayMsg ack = UdpRelayMsg_Make(UdpRelayMsgType::MsgAck);
        ack.msg_ack.message_id = id;
        SendToPort(port, ack, false);
    }

    void OnMessage(uint16_t from, const UdpRelayMsg& msg)
    {
        received.push_back({from, Rollback_TimeMillis(), msg});
        switch (msg.type) {
        case UdpRelayMsgType::Ping:
            if (_options.answer_pings) {
                UdpRelayMsg pong = UdpRelayMsg_Make(UdpRelayMsgType::Pong);
                pong.ping.time = msg.ping.time;
                SendToPort(from, pong, false);
            }
            return;
        case UdpRelayMsgType::MsgAck:
            _outstanding.erase(msg.msg_ack.message_id);
            return;
        default:
            break;
        }
        Ack(from, msg.message_id);
        // A client resends until acknowledged: each message counts once.
        if (!_seen.insert({from, msg.message_id}).second) return;
        switch (msg.type) {
        case UdpRelayMsgType::RequestInfo:
            OnRequestInfo(from);
            break;
        case UdpRelayMsgType::StartGameRequest:
            OnStartGameRequest(from);
            break;
        case UdpRelayMsgType::ChecksumReport:
            OnChecksumReport(from, msg);
            break;
        case UdpRelayMsgType::ChatMsg:
        case UdpRelayMsgType::PlayerPrefs:
            PassOn(from, msg);
            break;
        default:
            break;
        }
    }

    void OnRequestInfo(uint16_t from)
    {
        if (!_options.answer_requests) return;
        if (_options.reject_reason >= 0) {
            UdpRelayMsg no = UdpRelayMsg_Make(UdpRelayMsgType::ConnectionRejected);
            no.connection_rejected.reason = static_cast<uint8_t>(_options.reject_reason);
            std::snprintf(no.connection_rejected.text, sizeof no.connection_rejected.text,
                          "relay says no (%d)", _options.reject_reason);
            SendToPort(from, no);
            return;
        }
        int32_t player = PlayerOf(from);
        if (player < 0) {
            player = static_cast<int32_t>(_clients.size());
            _clients.push_back({from});
        }
        UdpRelayMsg info = UdpRelayMsg_Make(UdpRelayMsgType::ResponseInfo);
        info.response_info.room_size = static_cast<uint8_t>(_options.room_size);
        info.response_info.you = static_cast<uint8_t>(player);
        SendToPort(from, info);
    }

    void OnStartGameRequest(uint16_t from)
    {
        const int32_t player = PlayerOf(from);
        if (player < 0) return;
        _clients[static_cast<size_t>(player)].start_requested = true;
        if (static_cast<int32_t>(_clients.size()) < _options.room_size) return;
        for (const SClient& client : _clients)
            if (!client.start_requested) return;
        for (int32_t i = 0; i < static_cast<int32_t>(_clients.size()); i++) {
            UdpRelayMsg start = Sequenced(i, UdpRelayMsgType::StartGame);
            start.start_game.peers = (1u << _options.room_size) - 1;
            SendToPlayer(i, start);
        }
    }

    void OnChecksumReport(uint16_t from, const UdpRelayMsg& msg)
    {
        const int32_t player = PlayerOf(from);
        auto& by_player = checksums[msg.checksum_report.frame];
        for (const auto& [other, checksum] : by_player)
            if (other != player && checksum != msg.checksum_report.checksum)
                mismatches.push_back(msg.checksum_report.frame);
        by_player[player] = msg.checksum_report.checksum;
    }

    // Chat to its destination (everyone else for -1), preferences to everyone else.
    void PassOn(uint16_t from, const UdpRelayMsg& msg)
    {
        const int32_t source = PlayerOf(from);
        for (int32_t i = 0; i < static_cast<int32_t>(_clients.size()); i++) {
            if (i == source) continue;
            if (msg.type == UdpRelayMsgType::ChatMsg && msg.chat.destination != -1 &&
                msg.chat.destination != i)
                continue;
            UdpRelayMsg copy = Sequenced(i, msg.type);
            const uint32_t sequence =
                msg.type == UdpRelayMsgType::ChatMsg ? copy.chat.sequence : copy.prefs.sequence;
            copy = msg;
            if (msg.type == UdpRelayMsgType::ChatMsg) {
                copy.chat.source = source;
                copy.chat.sequence = sequence;
            } else {
                copy.prefs.player = source;
                copy.prefs.sequence = sequence;
            }
            SendToPlayer(i, copy);
        }
    }

    void Forward(uint16_t from, uint8_t* bytes, int32_t length)
    {
        const int32_t source = PlayerOf(from);
        if (source < 0 || length < 5 || bytes[4] >= _clients.size()) return;
        const bool sync = length > kMsgType && (bytes[kMsgType] == 1 || bytes[kMsgType] == 2);
        if (!sync && std::uniform_real_distribution<double>(0, 1)(_random) < _options.drop_share) {
            dropped++;
            return;
        }
        bytes[0] = static_cast<uint8_t>(source);
        _socket.SendTo(_clients[bytes[4]].port, bytes, length);
        forwarded++;
    }

    SOptions _options;
    LoopbackSocket _socket;
    std::mt19937 _random;
    std::vector<SClient> _clients; // by player number
    std::map<uint32_t, SOutstanding> _outstanding;
    std::set<std::pair<uint16_t, uint32_t>> _seen; // (client port, message id)
    uint32_t _next_id = 1;
};
