// udp_relay_proto.cpp: see udp_relay_proto.h. Times are the wrapping millisecond clock,
// compared by unsigned difference.
#include "rollback/udp_relay_proto.h"

#include "rollback/rollback_log.h"
#include "rollback/rollback_system.h"
#include "rollback/user_token.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Ping and pong exchanges, one after another, that must succeed before the request-info goes out
// with the average round trip.
constexpr int32_t kPingsToMeasure = 3;
// Milliseconds without a pong after which OnPoll starts the count of pings again from zero.
constexpr uint32_t kPongTimeout = 2000;
constexpr uint32_t kConnectedPingInterval = 1000;
// Spacing in milliseconds between two chat datagrams, resends included; SendPass applies it.
constexpr uint32_t kChatInterval = 100;

const char* KindName(RelayEvent::Kind kind)
{
    switch (kind) {
    case RelayEvent::kConnected:
        return "kConnected";
    case RelayEvent::kConnectionRejected:
        return "kConnectionRejected";
    case RelayEvent::kGameFull:
        return "kGameFull";
    case RelayEvent::kStartGame:
        return "kStartGame";
    case RelayEvent::kEndGame:
        return "kEndGame";
    case RelayEvent::kNotSupportedProtocolVersion:
        return "kNotSupportedProtocolVersion";
    case RelayEvent::kChatMsg:
        return "kChatMsg";
    case RelayEvent::kPlayerPrefs:
        return "kPlayerPrefs";
    case RelayEvent::kHighLatency:
        return "kHighLatency";
    }
    return "unknown";
}

RelayEvent MakeEvent(RelayEvent::Kind kind)
{
    RelayEvent event;
    // Zeroes the whole record, so a payload field that a handler does not set reads as 0. This
    // needs RelayEvent to stay a plain record without owning members.
    std::memset(&event, 0, sizeof event);
    event.kind = kind;
    return event;
}

// The sequence of an ordered kind, or -1 for the kinds delivered as they come.
int64_t SequenceOf(const RelayEvent& event)
{
    switch (event.kind) {
    case RelayEvent::kStartGame:
        // Goes through uint32_t before widening: the sequence 4294967295, held as -1 in the event,
        // would otherwise become the -1 that means unordered.
        return static_cast<uint32_t>(event.start_game.sequence);
    case RelayEvent::kChatMsg:
        return static_cast<uint32_t>(event.chat.sequence);
    case RelayEvent::kPlayerPrefs:
        return static_cast<uint32_t>(event.prefs.sequence);
    default:
        return -1;
    }
}

bool Untracked(UdpRelayMsgType type)
{
    // These are sent once and forgotten. HandleMsg acknowledges none of them, since an ack that
    // needed an ack would never end, and SendPass would resend them on each pass if it kept them.
    return type == UdpRelayMsgType::Ping || type == UdpRelayMsgType::Pong || type == UdpRelayMsgType::MsgAck;
}

} // namespace

UdpRelayProtocol::UdpRelayProtocol(Udp* udp, int32_t relay_mode, uint32_t server_address,
                                   uint16_t server_port, uint64_t relay_value, bool use_player_prefs)
    : _udp(udp), _relay_mode(relay_mode), _server{server_address, server_port}, _relay_value(relay_value),
      _use_player_prefs(use_player_prefs)
{
}

UdpRelayProtocol::~UdpRelayProtocol() = default;

void UdpRelayProtocol::SetExtraLatency(int32_t ms)
{
    _extra_latency = std::max(ms, 0);
}

// The negated comparison also catches a NaN, which fails every ordering test and ends as
// INT32_MIN. The bound of 2.0e9 lies below the int32_t limit of 2147483647, beyond which the cast
// would be undefined.
int32_t UdpRelayProtocol::AverageRoundTripMs() const
{
    // A forged pong can make the average anything: keep the conversion defined.
    if (!(std::fabs(_average_rtt) < 2.0e9f)) return _average_rtt > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(_average_rtt);
}

RollbackResult UdpRelayProtocol::SetUserToken(const char* token)
{
    // A token that does not parse leaves the earlier one in place. OnPoll copies the token when it
    // builds the request-info, so a later change does not reach a request already waiting.
    const auto bytes = ParseUserToken(token);
    if (!bytes) return RollbackResult::InvalidUserToken;
    _user_token = *bytes;
    return RollbackResult::Ok;
}

// Delayed datagrams are handled first, then outstanding messages are sent, then the handshake
// moves on. kStart clears the counts, kMeasuring sends a ping and waits in kAwaitingPong, and
// OnPong returns to kMeasuring; after three pings the request-info goes out and kAwaitingInfo
// lasts until the server answers. With this order a delayed pong that has just come due triggers
// the next ping in the same poll.
bool UdpRelayProtocol::OnPoll()
{
    if (_udp == nullptr) return true;
    const uint32_t now = Rollback_TimeMillis();
    // Stops at the first entry not yet due, which keeps the arrival order even when a later entry
    // drew a shorter delay: with entries due at 100 and 80, nothing is handled at 90. Once the
    // extra latency is back at 0, the whole queue is released at once.
    while (!_receive_delay_queue.empty() &&
           (_extra_latency <= 0 || !Rollback_TimeBefore(now, _receive_delay_queue.front().due))) {
        // Moved out before the pop destroys the entry, so the message lives until HandleMsg
        // returns.
        const std::unique_ptr<UdpRelayMsg> msg = std::move(_receive_delay_queue.front().msg);
        _receive_delay_queue.pop_front();
        HandleMsg(*msg);
    }
    SendPass();

    if (_state == kStart) {
        _pings_sent = 0;
        _pongs_received = 0;
        _state = kMeasuring;
    }
    if (_state == kMeasuring) {
        if (_pings_sent < kPingsToMeasure) {
            SendPing();
        } else {
            auto msg = std::make_unique<UdpRelayMsg>(UdpRelayMsg_Make(UdpRelayMsgType::RequestInfo));
            msg->request_info.relay_mode = static_cast<uint32_t>(_relay_mode);
            msg->request_info.relay_value = _relay_value;
            std::memcpy(msg->request_info.user_token, _user_token.data(), _user_token.size());
            msg->request_info.use_player_prefs = _use_player_prefs ? 1 : 0;
            msg->request_info.round_trip_ms = AverageRoundTripMs();
            SendReliable(std::move(msg));
            _state = kAwaitingInfo;
        }
    }
    // The clock is read again because SendPing may have just stored a ping time later than now. By
    // unsigned difference 1000 - 1001 gives 4294967295, which would count as a timeout at once.
    const uint32_t later = Rollback_TimeMillis();
    if (_state == kAwaitingPong && Rollback_TimePassed(later, _last_ping_time, kPongTimeout)) _state = kStart;
    if (_state == kAnswered && Rollback_TimePassed(later, _last_ping_time, kConnectedPingInterval))
        SendPing();
    return true;
}

void UdpRelayProtocol::SendPing()
{
    auto msg = std::make_unique<UdpRelayMsg>(UdpRelayMsg_Make(UdpRelayMsgType::Ping));
    const uint32_t now = Rollback_TimeMillis();
    // Stamped before the message is queued, so a simulated send delay counts towards the measured
    // round trip.
    msg->ping.time = now;
    _last_ping_time = now;
    SendUnreliable(std::move(msg), "relay-send-unreliable-msg");
    // A ping sent in kAnswered skips this: it restarts the one-second interval and leaves the
    // handshake state alone.
    if (_state == kMeasuring) {
        _pings_sent++;
        _state = kAwaitingPong;
    }
}

void UdpRelayProtocol::ReceiveMsg(const UdpRelayMsg& msg)
{
    UdpRelayMsg_Log("relay-recv", msg);
    if (_extra_latency > 0) {
        // The queue owns a copy because msg belongs to the caller and is not handled until a later
        // poll.
        _receive_delay_queue.push_back({Rollback_TimeMillis() + Rollback_SimulatedDelay(_extra_latency),
                                        std::make_unique<UdpRelayMsg>(msg)});
        return;
    }
    HandleMsg(msg);
}

void UdpRelayProtocol::HandleMsg(const UdpRelayMsg& msg)
{
    switch (msg.type) {
    case UdpRelayMsgType::MsgAck:
        // Erasing the entry is what stops SendPass from resending it; an ack for an id already
        // gone changes nothing.
        _msg_by_id.erase(msg.msg_ack.message_id);
        return;
    case UdpRelayMsgType::Pong:
        OnPong(msg);
        return;
    case UdpRelayMsgType::Ping:
        return;
    default:
        break;
    }
    // The ack goes out before a handler looks at the state, so a repeat that the handlers ignore
    // is still acknowledged and the server can stop sending it.
    auto ack = std::make_unique<UdpRelayMsg>(UdpRelayMsg_Make(UdpRelayMsgType::MsgAck));
    ack->msg_ack.message_id = msg.message_id;
    SendUnreliable(std::move(ack), "relay-send-msg-ack");

    switch (msg.type) {
    case UdpRelayMsgType::ConnectionRejected:
        OnConnectionRejected(msg);
        break;
    case UdpRelayMsgType::ResponseInfo:
        OnResponseInfo(msg);
        break;
    case UdpRelayMsgType::StartGame: {
        RelayEvent event = MakeEvent(RelayEvent::kStartGame);
        event.start_game.peers = static_cast<int32_t>(msg.start_game.peers);
        event.start_game.sequence = static_cast<int32_t>(msg.start_game.sequence);
        QueueEvent(event);
        break;
    }
    case UdpRelayMsgType::EndGame: {
        RelayEvent event = MakeEvent(RelayEvent::kEndGame);
        std::memcpy(event.end_game.text, msg.end_game.text, kRelayTextBytes);
        QueueEvent(event);
        break;
    }
    case UdpRelayMsgType::ChatMsg: {
        RelayEvent event = MakeEvent(RelayEvent::kChatMsg);
        event.chat.source = msg.chat.source;
        event.chat.destination = msg.chat.destination;
        event.chat.sequence = static_cast<int32_t>(msg.chat.sequence);
        std::memcpy(event.chat.text, msg.chat.text, kRelayChatBytes);
        QueueEvent(event);
        break;
    }
    case UdpRelayMsgType::PlayerPrefs: {
        RelayEvent event = MakeEvent(RelayEvent::kPlayerPrefs);
        event.prefs.player = msg.prefs.player;
        // The length is the sender's claim, which Decode leaves unbounded; 1000 becomes 800 here,
        // the size of the data copied below.
        event.prefs.length = static_cast<int32_t>(std::min<uint32_t>(msg.prefs.length, kRelayPrefsBytes));
        event.prefs.sequence = static_cast<int32_t>(msg.prefs.sequence);
        std::memcpy(event.prefs.data, msg.prefs.data, kRelayPrefsBytes);
        QueueEvent(event);
        break;
    }
    default:
        break; // request-info, start-game-request, checksum reports and unknown types
    }
}

void UdpRelayProtocol::OnPong(const UdpRelayMsg& msg)
{
    // The unsigned subtraction survives the clock's wrap: a ping stamped 4294967290 whose pong
    // arrives at 34 gives 40 ms.
    const auto sample = static_cast<int32_t>(Rollback_TimeMillis() - static_cast<uint32_t>(msg.ping.time));
    // The last ten samples form a ring. The new sample replaces the oldest in both slot and sum,
    // so no loop is needed, provided unused slots start at zero. Samples of 40, 50 and 60 give 150
    // / 3 = 50; the eleventh overwrites the first.
    int32_t& slot = _rtt_samples[_rtt_samples_taken % 10];
    _rtt_sum += int64_t{sample} - slot;
    slot = sample;
    _rtt_samples_taken++;
    _average_rtt =
        static_cast<float>(_rtt_sum) / static_cast<float>(std::min<uint32_t>(_rtt_samples_taken, 10));
    if (_state == kAwaitingPong) {
        _pongs_received++;
        _state = kMeasuring;
    }
}

void UdpRelayProtocol::OnConnectionRejected(const UdpRelayMsg& msg)
{
    // Answers count only while the request-info is open, so a repeated rejection raises no second
    // event.
    if (_state != kAwaitingInfo) return;
    _state = kAnswered;
    // Reason 4 alone passes its text on. Reasons 0, 1 and those above 6 end as kGameFull; so does
    // a message that stops after its header, because its missing reason decodes to 0.
    switch (msg.connection_rejected.reason) {
    case 4: {
        RelayEvent event = MakeEvent(RelayEvent::kNotSupportedProtocolVersion);
        event.not_supported.reason = msg.connection_rejected.reason;
        std::memcpy(event.not_supported.text, msg.connection_rejected.text, kRelayTextBytes);
        event.not_supported.text[kRelayTextBytes - 1] = '\0';
        QueueEvent(event);
        break;
    }
    case 2:
    case 3:
    case 5:
        QueueEvent(MakeEvent(RelayEvent::kConnectionRejected));
        break;
    case 6:
        QueueEvent(MakeEvent(RelayEvent::kHighLatency));
        break;
    default:
        QueueEvent(MakeEvent(RelayEvent::kGameFull));
        break;
    }
}

void UdpRelayProtocol::OnResponseInfo(const UdpRelayMsg& msg)
{
    if (_state != kAwaitingInfo) return;
    _state = kAnswered;
    const int32_t room_size = msg.response_info.room_size;
    // Both values come from single bytes and cannot be negative. In a room of 2, players 0 and 1
    // pass and 2 is refused. The state is already kAnswered, so a later response does not replace
    // a refused one.
    const int32_t you = msg.response_info.you;
    // The backend sizes its endpoints by the room and indexes them by the player number.
    if (room_size < 1 || room_size > UDP_MSG_MAX_PLAYERS || you >= room_size) {
        RollbackLog("Rejecting relay response-info: room size %d, player %d.\n", room_size, you);
        QueueEvent(MakeEvent(RelayEvent::kConnectionRejected));
        return;
    }
    RelayEvent event = MakeEvent(RelayEvent::kConnected);
    event.connected.room_size = room_size;
    event.connected.you = you;
    QueueEvent(event);
}

void UdpRelayProtocol::QueueEvent(const RelayEvent& event)
{
    RollbackLog("%s (event: %s).\n", "relay-event", KindName(event.kind));
    const int64_t sequence = SequenceOf(event);
    if (sequence < 0) {
        _event_queue.push_back(event);
        return;
    }
    _pending_ordered.emplace(static_cast<uint32_t>(sequence), event);
    DeliverOrdered();
}

void UdpRelayProtocol::DeliverOrdered()
{
    while (!_pending_ordered.empty()) {
        auto first = _pending_ordered.begin();
        // Start-game and prefs events are counted together, chats on their own. The reference lets
        // the increment below advance whichever counter was chosen.
        uint32_t& expected =
            first->second.kind == RelayEvent::kChatMsg ? _expected_chat_sequence : _expected_prefs_sequence;
        if (first->first > expected) return; // an earlier message is still missing
        if (first->first == expected) {
            _event_queue.push_back(first->second);
            expected++;
        }
        _pending_ordered.erase(first); // delivered, or a duplicate
    }
}

bool UdpRelayProtocol::PopEvent(RelayEvent* event)
{
    // On an empty queue the caller's event is left untouched, so the result must be tested before
    // it is read.
    if (_event_queue.empty()) return false;
    *event = _event_queue.front();
    _event_queue.pop_front();
    return true;
}

void UdpRelayProtocol::SendChat(const char* text, int32_t destination)
{
    auto msg = std::make_unique<UdpRelayMsg>(UdpRelayMsg_Make(UdpRelayMsgType::ChatMsg));
    msg->chat.source = -1;
    msg->chat.destination = destination;
    msg->chat.sequence = _next_chat_sequence++;
    // strnlen bounds both the read and the copy: a longer text is cut at 128 bytes, and a null one
    // sends an empty chat that still uses up a sequence number.
    if (text != nullptr) std::memcpy(msg->chat.text, text, strnlen(text, kRelayChatBytes));
    SendReliable(std::move(msg));
}

void UdpRelayProtocol::SendStartGameRequest(uint32_t player_mask)
{
    auto msg = std::make_unique<UdpRelayMsg>(UdpRelayMsg_Make(UdpRelayMsgType::StartGameRequest));
    msg->start_game.peers = player_mask;
    // Draws from the same counter as SendPlayerPrefs, matching DeliverOrdered, which checks
    // start-game and prefs events against one expected sequence.
    msg->start_game.sequence = _next_prefs_sequence++;
    SendReliable(std::move(msg));
}

void UdpRelayProtocol::SendPlayerPrefs(const uint8_t* data, int32_t length)
{
    auto msg = std::make_unique<UdpRelayMsg>(UdpRelayMsg_Make(UdpRelayMsgType::PlayerPrefs));
    msg->prefs.player = -1;
    msg->prefs.sequence = _next_prefs_sequence++;
    // A length of 1000 is cut to 800 and -5 becomes 0. With null data the length is still sent,
    // over zero bytes.
    const int32_t kept = std::clamp(length, 0, kRelayPrefsBytes);
    msg->prefs.length = static_cast<uint32_t>(kept);
    if (data != nullptr) std::memcpy(msg->prefs.data, data, static_cast<size_t>(kept));
    SendReliable(std::move(msg));
}

void UdpRelayProtocol::SendChecksumReport(int32_t frame, int32_t checksum)
{
    auto msg = std::make_unique<UdpRelayMsg>(UdpRelayMsg_Make(UdpRelayMsgType::ChecksumReport));
    msg->checksum_report.frame = frame;
    msg->checksum_report.checksum = checksum;
    SendReliable(std::move(msg));
}

// The message stays in _msg_by_id and, once due, is sent on each pass until its ack erases it;
// chats keep their own pace. The SendPass at the end means that without extra latency the first
// send need not wait for a poll.
void UdpRelayProtocol::SendReliable(std::unique_ptr<UdpRelayMsg> msg)
{
    UdpRelayMsg_Log("relay-send", *msg);
    msg->message_id = _next_message_id++;
    ROLLBACK_ASSERT(_msg_by_id.find(msg->message_id) == _msg_by_id.end());
    uint32_t due = Rollback_TimeMillis();
    if (_extra_latency > 0) due += Rollback_SimulatedDelay(_extra_latency);
    // Copied out before msg is moved into the map, because msg is null afterwards and the log line
    // still needs the id.
    const uint32_t id = msg->message_id;
    _msg_by_id.emplace(id, SOutstanding{due, std::move(msg)});
    RollbackLog("Added msg: %u to _msg_by_id. size: %u.\n", id, static_cast<unsigned>(_msg_by_id.size()));
    SendPass();
}

void UdpRelayProtocol::SendUnreliable(std::unique_ptr<UdpRelayMsg> msg, const char* log_prefix)
{
    if (_udp == nullptr) return;
    if (_extra_latency > 0) {
        // On this path the message takes an id from the reliable counter, whereas the direct send
        // below leaves it at 0.
        SendReliable(std::move(msg)); // delayed like the rest, then sent once
        return;
    }
    UdpRelayMsg_Log(log_prefix, *msg);
    uint8_t buffer[kRelaySendBufferBytes];
    const int32_t length = UdpRelayMsg_Encode(*msg, buffer, sizeof buffer);
    _udp->SendTo(buffer, length, 0, _server);
}

void UdpRelayProtocol::SendPass()
{
    if (_udp == nullptr) return;
    const uint32_t now = Rollback_TimeMillis();
    // Each branch advances the iterator itself, because erasing an entry invalidates the iterator
    // to it.
    for (auto it = _msg_by_id.begin(); it != _msg_by_id.end();) {
        SOutstanding& entry = it->second;
        if (Rollback_TimeBefore(now, entry.due)) {
            ++it;
            continue;
        }
        if (entry.msg->type == UdpRelayMsgType::ChatMsg) {
            // A time of 0 means no chat has gone out yet. After a chat at 5000, one at 5060 waits
            // and one at 5100 goes; a second chat in the same pass sees a difference of 0 and
            // waits too, while other types are not held up.
            if (_last_chat_send_time != 0 &&
                static_cast<int32_t>(now - _last_chat_send_time) < static_cast<int32_t>(kChatInterval)) {
                ++it;
                continue;
            }
            _last_chat_send_time = now;
        }
        uint8_t buffer[kRelaySendBufferBytes];
        const int32_t length = UdpRelayMsg_Encode(*entry.msg, buffer, sizeof buffer);
        _udp->SendTo(buffer, length, 0, _server);
        // A tracked message stays for the next pass even though it has just been sent, since its
        // ack is what removes it.
        if (Untracked(entry.msg->type))
            it = _msg_by_id.erase(it);
        else
            ++it;
    }
}
