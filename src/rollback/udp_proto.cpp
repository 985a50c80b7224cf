// udp_proto.cpp: see udp_proto.h. Times are the wrapping millisecond clock; spans are taken
// as unsigned differences, so a timer works across the wrap.
#include "rollback/udp_proto.h"

#include "rollback/bit_vector.h"
#include "rollback/rollback_env.h"
#include "rollback/rollback_log.h"
#include "rollback/rollback_system.h"
#include "rollback/wire_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Matching replies an endpoint must collect before it runs. The intervals below are in
// milliseconds.
constexpr int32_t kNumSyncPackets = 5;
constexpr uint32_t kSyncRetryInterval = 2000;
constexpr uint32_t kRunningRetryInterval = 200;
constexpr uint32_t kKeepAliveInterval = 200;
constexpr uint32_t kQualityReportInterval = 1000;
constexpr uint32_t kNetworkStatsInterval = 1000;
// How long a disconnected endpoint keeps its transport before OnPoll lets go of it.
constexpr uint32_t kUdpShutdownTimer = 5000;
constexpr uint32_t kUdpHeaderSize = 28; // IP and UDP headers, for the statistics

int32_t NonNegative(int32_t value)
{
    return std::max(value, 0);
}

// A 31-bit signed field in bits 1 to 31 of a word (the generation of a connection record,
// an input message's acknowledged frame).
int32_t HighBits31(uint32_t word)
{
    // The arithmetic shift drops the flag in bit 0 and keeps the sign: 0xFFFFFFFE gives -1, and
    // 201 gives 100.
    return static_cast<int32_t>(word) >> 1;
}

// SendPendingInputs uses this to tell beforehand how much room a frame needs, at 10 bits for each
// changed bit. Only the first a.size bytes are compared.
int32_t CountChangedBits(const GameInput& a, const GameInput& b)
{
    int32_t changed = 0;
    for (int32_t i = 0; i < a.size; i++)
        changed += std::popcount(static_cast<uint32_t>(a.bits[i] ^ b.bits[i]));
    return changed;
}

} // namespace

bool EndpointEvent_ToSessionEvent(const EndpointEvent& event, int32_t player, RollbackEvent* out)
{
    // Every one of these payloads starts with the player.
    switch (event.kind) {
    case EndpointEvent::Connected:
        *out = RollbackEvent_Peer(RollbackEventCode::PeerConnected, player);
        return true;
    case EndpointEvent::Synchronizing:
        *out = RollbackEvent_Peer(RollbackEventCode::PeerSynchronizing, player);
        out->synchronizing.count = event.count;
        out->synchronizing.total = event.total;
        return true;
    case EndpointEvent::Synchronized:
        *out = RollbackEvent_Peer(RollbackEventCode::PeerSynchronized, player);
        return true;
    case EndpointEvent::NetworkInterrupted:
        *out = RollbackEvent_Peer(RollbackEventCode::ConnectionInterrupted, player);
        out->connection_interrupted.disconnect_timeout = event.disconnect_timeout;
        return true;
    case EndpointEvent::NetworkResumed:
        *out = RollbackEvent_Peer(RollbackEventCode::ConnectionResumed, player);
        return true;
    // These two have no session event here: the result is false and *out is left unwritten.
    case EndpointEvent::Input:
    case EndpointEvent::Disconnected:
        break;
    }
    return false;
}

UdpProtocol::UdpProtocol()
    : _send_latency(NonNegative(ReadEnvInt("rollback_network_delay"))),
      _oop_percent(NonNegative(ReadEnvInt("rollback_oop_percent"))), _last_received_input(nullptr, 1),
      _last_sent_input(nullptr, 1), _last_acked_input(nullptr, 1)
{
    for (ConnectStatus& status : _peer_connect_status) {
        status = ConnectStatus_Initial();
        // Starting at 0 lets a record with a higher generation replace this one in
        // MergeConnectStatus, while one of generation 0 can only raise the frame.
        status.generation = 0;
    }
}

UdpProtocol::~UdpProtocol() = default;

void UdpProtocol::Init(Udp* udp, PollSinkList* sinks, int32_t queue, uint32_t address, uint16_t port,
                       const ConnectStatus* local_connect_status, int32_t relay_mode)
{
    _udp = udp;
    _queue = queue;
    _local_connect_status = local_connect_status;
    _relay_mode = relay_mode;
    _peer_addr = {address, port};
    // Zero is redrawn because OnSyncRequest reads a remote magic of 0 as a peer not yet known.
    do {
        _magic_number = static_cast<uint16_t>(Rollback_Rand());
    } while (_magic_number == 0);
    sinks->Add(this);
}

void UdpProtocol::MakeLocal()
{
    // A null _udp is what makes the endpoint inert: sends return early, MatchesSender matches
    // nobody and OnPoll does no work.
    _udp = nullptr;
    _local = true;
}

void UdpProtocol::SetSendLatency(int32_t ms)
{
    _send_latency = NonNegative(ms);
}

void UdpProtocol::StartSync()
{
    if (_udp == nullptr) return;
    _current_state = Syncing;
    _sync_roundtrips_remaining = kNumSyncPackets;
    // Cleared so that the first peer request answered in this round again prompts this side's next
    // request.
    _sync_request_answered = false;
    SendSyncRequest();
}

void UdpProtocol::SendSyncRequest()
{
    // Each request draws a new number and replaces the old one, so a late reply to an earlier
    // request no longer matches in OnSyncReply.
    _sync_random = static_cast<uint32_t>(Rollback_Rand());
    auto msg = std::make_unique<UdpMsg>(UdpMsgType::SyncRequest);
    msg->SetU32(kMsgSyncRandom, _sync_random);
    SendMsg(std::move(msg));
    _last_sync_request_time = Rollback_TimeMillis();
}

// Every message leaves through here: it is counted, given the magic and the next sequence number,
// queued and flushed. Without a transport it is dropped before it is counted or numbered.
void UdpProtocol::SendMsg(std::unique_ptr<UdpMsg> msg)
{
    if (_udp == nullptr) return;
    UdpMsg_Log("send", msg->bytes);
    const uint32_t now = Rollback_TimeMillis();
    _packets_sent++;
    _last_send_time = now;
    // Message bytes alone; UpdateNetworkStats adds 28 bytes a packet for the IP and UDP headers.
    _bytes_sent += static_cast<uint32_t>(msg->PacketSize());
    msg->SetU16(kMsgMagic, _magic_number);
    // The number wraps from 65535 to 0, which the receiver's 16-bit difference in HandleMsg allows
    // for.
    msg->SetU16(kMsgSequence, _next_send_seq++);
    const int32_t length = msg->PacketSize();
    // Messages pass through the queue even with no simulated latency, so one sent now cannot
    // overtake those already waiting. The send time kept here is what the latency is measured
    // from.
    _send_queue.push_back({now, _peer_addr, std::move(msg), length});
    FlushSendQueue();
}

void UdpProtocol::SendWire(UdpMsg& msg, const UdpAddress& dest)
{
    if (dest.address == 0)
        RollbackAssertFail("entry.dest_addr.sin_addr.s_addr", ROLLBACK_SOURCE_FILE, __LINE__);
    // Relay mode and queue are stamped here, at the last step, for both normal and held-back
    // messages.
    msg.SetU32(kMsgRelayMode, static_cast<uint32_t>(_relay_mode));
    msg.bytes[kMsgQueue] = static_cast<uint8_t>(_queue);
    _udp->SendTo(msg.bytes, msg.PacketSize(), 0, dest);
}

void UdpProtocol::FlushSendQueue()
{
    if (_udp == nullptr) return;
    const uint32_t now = Rollback_TimeMillis();
    // Sends from the front and stops at the first message that is not yet due, so those behind it
    // wait and the order holds. With a latency of 0 the queue empties in one call.
    while (!_send_queue.empty()) {
        QueueEntry& entry = _send_queue.front();
        if (_send_latency != 0 &&
            Rollback_TimeBefore(now, entry.time + Rollback_SimulatedDelay(_send_latency)))
            break;
        // At most one message is held back at a time. While _oo_packet is taken, the others go out
        // normally and overtake it, which is the reordering being simulated.
        if (_oop_percent != 0 && _oo_packet.msg == nullptr && Rollback_Rand() % 100 < _oop_percent) {
            // The modulus grows with the latency: 50 ms gives (50 + 100) * 10 = 1500, so the delay
            // stays below 1500 ms. The 64-bit arithmetic keeps a large latency from overflowing.
            const auto delay = static_cast<uint32_t>(Rollback_Rand() % ((int64_t{_send_latency} + 100) * 10));
            RollbackLog("creating rogue oop (seq: %d  delay: %d)\n", entry.msg->Sequence(),
                        static_cast<int>(delay));
            _oo_packet.send_time = now + delay;
            _oo_packet.dest = entry.dest;
            _oo_packet.msg = std::move(entry.msg);
        } else {
            SendWire(*entry.msg, entry.dest);
        }
        // Both branches are finished with the entry by now: its message was either sent or moved
        // into _oo_packet. The reference is dead after this line.
        _send_queue.pop_front();
    }
    // The held message leaves during a flush once its time has passed, so it waits for the next
    // SendMsg or OnPoll after that moment.
    if (_oo_packet.msg != nullptr && Rollback_TimeBefore(_oo_packet.send_time, now)) {
        RollbackLog("sending rogue oop!");
        SendWire(*_oo_packet.msg, _oo_packet.dest);
        _oo_packet.msg.reset();
    }
}

bool UdpProtocol::MatchesSender(const UdpAddress& from, const uint8_t* bytes, int32_t length) const
{
    if (_udp == nullptr) return false;
    // Through a relay the peer is named by the first byte, which the relay sets to the
    // sender's player number.
    if (_relay_mode != 0) return length > 0 && bytes[0] == static_cast<uint8_t>(_queue);
    // Without a relay, address and port must both equal those given to Init.
    return from == _peer_addr;
}

void UdpProtocol::ReceiveMsg(const uint8_t* bytes, int32_t length)
{
    // The handlers read fields and walk the input bits without testing lengths, so nothing may
    // reach HandleMsg before this check has passed.
    if (const char* fault = UdpMsg_Check(bytes, length)) {
        RollbackLog("Dropping malformed message of %d bytes for queue %d: %s.\n", length, _queue, fault);
        return;
    }
    if (_send_latency < 1) {
        HandleMsg(bytes, length);
        return;
    }
    // Handling happens in a later poll, when the caller's buffer may hold something else, so the
    // datagram is copied. The copy's type is overwritten with the received one.
    auto copy = std::make_unique<UdpMsg>(UdpMsgType::Invalid);
    // Cutting to the record size loses nothing a handler reads: the longest input message that
    // passes the check is 575 bytes.
    const int32_t kept = std::min(length, kUdpMsgRecordBytes);
    std::memcpy(copy->bytes, bytes, static_cast<size_t>(kept));
    _receive_delay_queue.push_back(
        {Rollback_TimeMillis() + Rollback_SimulatedDelay(_send_latency), _peer_addr, std::move(copy), kept});
}

void UdpProtocol::PumpReceiveDelayQueue()
{
    while (!_receive_delay_queue.empty()) {
        QueueEntry& entry = _receive_delay_queue.front();
        // A front entry that is not due also holds back those behind it, so messages are handled
        // in the order they arrived.
        if (Rollback_TimeBefore(Rollback_TimeMillis(), entry.time)) break;
        // The message is moved out before the pop, which would otherwise destroy the bytes
        // HandleMsg is about to read.
        const QueueEntry due = std::move(entry);
        _receive_delay_queue.pop_front();
        HandleMsg(due.msg->bytes, due.length);
    }
}

// Takes a checked message through the magic and sequence tests to its handler. A handler's false
// result means the message was refused and does not count as contact with the peer.
void UdpProtocol::HandleMsg(const uint8_t* bytes, int32_t length)
{
    const uint16_t seq = Wire_Read16(bytes + kMsgSequence);
    const auto type = static_cast<UdpMsgType>(bytes[kMsgType]);
    // Sync messages skip both tests because the peer's magic is not learned until the last sync
    // reply. They still set the sequence number that later messages are compared with.
    if (type != UdpMsgType::SyncRequest && type != UdpMsgType::SyncReply) {
        if (Wire_Read16(bytes + kMsgMagic) != _remote_magic_number) {
            UdpMsg_Log("recv rejecting", bytes);
            return;
        }
        // The 16-bit difference works across the wrap: after 65535, number 2 gives 3 and passes.
        // After 10, number 9 gives 65535 and is dropped. The same number again gives 0 and passes.
        const uint16_t skipped = static_cast<uint16_t>(seq - _next_recv_seq);
        if (skipped > 0x8000) {
            RollbackLog("dropping out of order packet (seq: %d, last seq:%d)\n", seq, _next_recv_seq);
            return;
        }
    }
    // Despite its name this holds the last sequence number accepted, not the one expected next.
    _next_recv_seq = seq;
    UdpMsg_Log("recv", bytes);

    bool handled = false;
    switch (type) {
    case UdpMsgType::SyncRequest:
        handled = OnSyncRequest(bytes);
        break;
    case UdpMsgType::SyncReply:
        handled = OnSyncReply(bytes);
        break;
    case UdpMsgType::Input:
        handled = OnInput(bytes);
        break;
    case UdpMsgType::QualityReport:
        handled = OnQualityReport(bytes);
        break;
    case UdpMsgType::QualityReply:
        handled = OnQualityReply(bytes);
        break;
    case UdpMsgType::KeepAlive:
        handled = true;
        break;
    case UdpMsgType::InputAck:
        handled = OnInputAck(bytes);
        break;
    default:
        return; // invalid or unknown type
    }
    // Refused messages must not refresh _last_recv_time, or they would keep the interruption and
    // disconnect timers in OnPoll from running out.
    if (!handled) return;
    _last_recv_time = Rollback_TimeMillis();
    // Pairs with the NetworkInterrupted event: the flag is set when OnPoll queues that event, and
    // clearing it here lets a later silence be reported again.
    if (_disconnect_notify_sent && _current_state == Running) {
        QueueEvent({EndpointEvent::NetworkResumed});
        _disconnect_notify_sent = false;
    }
}

bool UdpProtocol::OnSyncRequest(const uint8_t* bytes)
{
    const uint16_t magic = Wire_Read16(bytes + kMsgMagic);
    if (_current_state == Disconnected) {
        RollbackLog("Ignoring sync request as current_state is Disconnected.\n");
        return false;
    }
    // Until the remote magic is known, a request with any magic is answered; after that, only the
    // known peer's.
    if (_remote_magic_number != 0 && magic != _remote_magic_number) {
        RollbackLog("Ignoring sync request from unknown endpoint (%d != %d).\n", magic, _remote_magic_number);
        return false;
    }
    auto reply = std::make_unique<UdpMsg>(UdpMsgType::SyncReply);
    // The number goes back unchanged, since the requester accepts a reply only if it matches its
    // latest request.
    reply->SetU32(kMsgSyncRandom, Wire_Read32(bytes + kMsgSyncRandom));
    SendMsg(std::move(reply));
    if (!_sync_request_answered) {
        // A syncing endpoint then sends its own next request at its next poll.
        _sync_request_answered = true;
        _last_sync_request_time = 0;
    }
    // Requests are answered while Running too, because the peer may still need replies after this
    // side has finished its own round trips.
    return true;
}

bool UdpProtocol::OnSyncReply(const uint8_t* bytes)
{
    const uint16_t magic = Wire_Read16(bytes + kMsgMagic);
    if (_current_state != Syncing) {
        RollbackLog("Ignoring SyncReply while not synching.\n");
        // Once syncing is over a late reply has no effect on the state, but from the known peer it
        // still counts as contact.
        return magic == _remote_magic_number;
    }
    const uint32_t random = Wire_Read32(bytes + kMsgSyncRandom);
    if (random != _sync_random) {
        RollbackLog("sync reply %d != %d.  Keep looking...\n", static_cast<int32_t>(random),
                    static_cast<int32_t>(_sync_random));
        return false;
    }
    // Connected is queued on the first matching reply only; Disconnect clears the flag.
    if (!_connected) {
        QueueEvent({EndpointEvent::Connected});
        _connected = true;
    }
    RollbackLog("Checking sync state (%d round trips remaining).\n", _sync_roundtrips_remaining);
    // With 5 round trips, the first four replies queue Synchronizing with counts 1 to 4 and send
    // the next request. The fifth queues Synchronized and starts Running.
    if (--_sync_roundtrips_remaining == 0) {
        RollbackLog("Synchronized!\n");
        QueueEvent({EndpointEvent::Synchronized});
        _current_state = Running;
        // Zero means due at once in OnPoll, so the first Running poll sends an input message and a
        // quality report and computes the statistics.
        _last_quality_report_time = 0;
        _last_network_stats_interval = 0;
        _last_input_packet_recv_time = 0;
        _last_received_input.frame = GameInput::NullFrame;
        // From here HandleMsg lets the peer's other messages through, and OnSyncRequest refuses
        // other magics.
        _remote_magic_number = magic;
    } else {
        EndpointEvent event{EndpointEvent::Synchronizing};
        event.total = kNumSyncPackets;
        event.count = kNumSyncPackets - _sync_roundtrips_remaining;
        QueueEvent(event);
        SendSyncRequest();
    }
    return true;
}

// Decodes the frames, then merges the connection records or notes a disconnect request, queues the
// new inputs and applies the acknowledgement. Each early return comes before these effects, so a
// refused message changes none of them.
bool UdpProtocol::OnInput(const uint8_t* bytes)
{
    const uint32_t ack_word = Wire_Read32(bytes + kMsgAckFrame);
    const bool disconnect_requested = (ack_word & 1) != 0;
    const int32_t num_bits = Wire_Read16(bytes + kMsgNumBits);

    // Decoded into a copy: the message takes effect only when every frame of it is sound.
    GameInput received = _last_received_input;
    std::vector<GameInput> new_frames;
    if (num_bits != 0) {
        const auto start_generation = static_cast<int32_t>(Wire_Read32(bytes + kMsgStartGeneration));
        const auto start_frame = static_cast<int32_t>(Wire_Read32(bytes + kMsgStartFrame));
        // With a start of 0 or more, start_frame - 1 below is at least -1 and cannot overflow.
        if (start_frame < 0) {
            RollbackLog("Dropping input message for queue %d: start frame %d.\n", _queue, start_frame);
            return false;
        }
        // Generations only grow, and messages arrive in sequence: an older one is forged,
        // and taking it would decode what follows against the wrong input.
        if (start_generation < received.generation) {
            RollbackLog("Dropping input message for queue %d: generation %d is older than %d.\n", _queue,
                        start_generation, received.generation);
            return false;
        }
        received.size = bytes[kMsgInputSize];
        // A new generation is decoded from zero input, as SendPendingInputs encodes it. Setting
        // the frame to one before the start makes the message's first frame the next one expected.
        if (received.generation != start_generation) {
            received.generation = start_generation;
            received.frame = start_frame - 1;
            received.Erase();
        }
        const int32_t previous_frame = received.frame;
        const uint8_t* bits = bytes + kMsgBits;
        // Kept in 64 bits so that counting up from a start near the 32-bit limit cannot overflow.
        int64_t current = start_frame;
        int32_t offset = 0;
        while (offset < num_bits) {
            // Each frame holds only its changes from the one before, so a gap cannot be decoded.
            // With frame 10 received, a message may start at 11 or earlier but not at 12.
            if (current > int64_t{received.frame} + 1) {
                RollbackLog("Dropping input message for queue %d: frame %lld follows frame %d "
                            "(currentFrame <= (_last_received_input.frame + 1)).\n",
                            _queue, static_cast<long long>(current), received.frame);
                return false;
            }
            // The sender repeats unacknowledged frames, so overlap is normal. With frame 10
            // received and a message starting at 8, frames 8 to 10 are read without being applied
            // and 11 is the first taken.
            const bool use_inputs = current == int64_t{received.frame} + 1;
            // No bounds are tested here because UdpMsg_Check has walked the same bits. Skipped
            // frames must be read in full as well, to bring offset to the start of the next one.
            while (BitVector_ReadBit(bits, &offset) != 0) {
                const bool on = BitVector_ReadBit(bits, &offset) != 0;
                const int32_t index = BitVector_ReadNibble(bits, &offset);
                if (!use_inputs) continue;
                if (on)
                    received.bits[index / 8] |= static_cast<uint8_t>(1 << (index % 8));
                else
                    received.bits[index / 8] &= static_cast<uint8_t>(~(1 << (index % 8)));
            }
            if (use_inputs) {
                received.frame = static_cast<int32_t>(current);
                // Stores the complete input after this frame's changes, so the events queued later
                // stand on their own.
                new_frames.push_back(received);
            } else {
                RollbackLog("Skipping past frame:(%d, %d) current is (%d, %d).\n", start_generation,
                            static_cast<int32_t>(current), received.generation, received.frame);
            }
            current++;
        }
        if (received.frame < previous_frame) {
            RollbackLog("Dropping input message for queue %d: its last frame %d is before %d "
                        "(_last_received_input.frame >= last_received_frame_number).\n",
                        _queue, received.frame, previous_frame);
            return false;
        }
    }

    // A disconnect request replaces the merge of the connection records, but the message's inputs
    // and acknowledgement are still taken. The event is queued once, and the state stays as it is
    // until Disconnect is called.
    if (!disconnect_requested) {
        MergeConnectStatus(bytes);
    } else if (_current_state != Disconnected && !_disconnect_event_sent) {
        RollbackLog("Disconnecting endpoint on remote request.\n");
        QueueEvent({EndpointEvent::Disconnected});
        _disconnect_event_sent = true;
    }
    if (num_bits != 0) {
        _last_received_input = received;
        const uint32_t now = Rollback_TimeMillis();
        for (const GameInput& input : new_frames) {
            EndpointEvent event{EndpointEvent::Input};
            event.input = input;
            QueueEvent(event);
            _last_input_packet_recv_time = now;
            if (RollbackLog_Enabled()) {
                char text[512];
                input.Describe(text, sizeof text, false);
                RollbackLog("Sending frame (%d, %d) to queue %d (%s).\n", input.generation, input.frame,
                            _queue, text);
            }
        }
        // Kept apart from _last_input_packet_recv_time, which OnPoll also moves when it resends.
        // UpdateLocalFrame needs the time at which a new frame really arrived.
        if (!new_frames.empty()) _last_new_input_time = now;
    }
    // Applied even when the message has no frames, since a peer with nothing to send still
    // acknowledges this way.
    DropAckedInputs(static_cast<int32_t>(Wire_Read32(bytes + kMsgAckGeneration)), HighBits31(ack_word));
    return true;
}

void UdpProtocol::MergeConnectStatus(const uint8_t* bytes)
{
    for (int32_t i = 0; i < UDP_MSG_MAX_PLAYERS; i++) {
        const uint8_t* record = bytes + kMsgConnectStatus + 8 * i;
        const uint32_t word = Wire_Read32(record);
        const int32_t generation = HighBits31(word);
        const auto last_frame = static_cast<int32_t>(Wire_Read32(record + 4));
        ConnectStatus& status = _peer_connect_status[i];
        // A newer generation replaces the frame even with a lower one: from (2, 100), a report of
        // (3, 5) gives frame 5. Within generation 2, a report of 90 leaves 100 in place.
        if (generation > status.generation) {
            status.generation = generation;
            status.last_frame = last_frame;
        } else {
            status.last_frame = std::max(status.last_frame, last_frame);
        }
        // The flag is only ever added here, so a player once reported disconnected stays so
        // through later merges.
        status.disconnected = status.disconnected | (word & 1);
    }
}

bool UdpProtocol::OnQualityReport(const uint8_t* bytes)
{
    auto reply = std::make_unique<UdpMsg>(UdpMsgType::QualityReply);
    reply->SetU32(kMsgPong, Wire_Read32(bytes + kMsgPing));
    SendMsg(std::move(reply));
    _remote_frame_rate = static_cast<int8_t>(bytes[kMsgFrameRate]);
    _remote_input_delay = static_cast<int8_t>(bytes[kMsgInputDelay]);
    return true;
}

bool UdpProtocol::OnQualityReply(const uint8_t* bytes)
{
    // The value returned is this side's own clock from SendQualityReport, so the two machines'
    // clocks need not agree. A ping stamped 1420 and answered at 1500 gives 80 ms.
    _round_trip_time = static_cast<int32_t>(Rollback_TimeMillis() - Wire_Read32(bytes + kMsgPong));
    return true;
}

bool UdpProtocol::OnInputAck(const uint8_t* bytes)
{
    const uint32_t frame_word = Wire_Read32(bytes + kMsgInputAckFrame);
    DropAckedInputs(static_cast<int32_t>(Wire_Read32(bytes + kMsgInputAckGeneration)),
                    static_cast<int32_t>(frame_word << 1) >> 1);
    return true;
}

// An acknowledgement covers every input up to and including the one named, ordered by generation
// and then frame. For (3, 12), inputs (2, 50) and (3, 12) are dropped while (3, 13) stays.
void UdpProtocol::DropAckedInputs(int32_t generation, int32_t frame)
{
    while (!_pending_output.empty()) {
        const GameInput& oldest = _pending_output.front();
        if (oldest.generation > generation || (oldest.generation == generation && oldest.frame > frame))
            break;
        RollbackLog("Throwing away acked pending output frame (%d, %d)\n", oldest.generation, oldest.frame);
        // The last input dropped becomes the base from which SendPendingInputs encodes the next
        // changes. It is copied before the pop, which ends the reference.
        _last_acked_input = oldest;
        _pending_output.pop_front();
    }
}

void UdpProtocol::OnNewGeneration(int32_t generation)
{
    RollbackLog("OnNewGeneration generation: %d.\n", generation);
    // The generation number is compared with frame numbers. For generation 100, older entries at
    // frames 98 and 99 stay and those at 100 and 101 are erased; the walk ends at the first entry
    // already of the new generation.
    for (auto it = _pending_output.begin(); it != _pending_output.end() && it->generation != generation;) {
        if (it->frame < generation) {
            ++it;
            continue;
        }
        RollbackLog("Throwing away old generation pending output frame (%d, %d)\n", it->generation,
                    it->frame);
        it = _pending_output.erase(it);
    }
}

void UdpProtocol::SendInput(const GameInput& input)
{
    if (_udp == nullptr) return;
    // In other states the input is not queued, yet a message still goes out, and once Disconnected
    // it carries the disconnect bit.
    if (_current_state == Running) {
        _timesync.Record(input, _local_frame_advantage);
        _pending_output.push_back(input);
    }
    SendPendingInputs();
}

// Each call encodes the unacknowledged inputs again from the last acknowledged one, so a lost
// datagram is made good by the next. Nothing leaves _pending_output here; DropAckedInputs removes
// entries.
void UdpProtocol::SendPendingInputs()
{
    auto msg = std::make_unique<UdpMsg>(UdpMsgType::Input);
    uint8_t* bits = msg->bytes + kMsgBits;
    int32_t offset = 0;
    if (!_pending_output.empty()) {
        GameInput last = _last_acked_input;
        const GameInput& first = _pending_output.front();
        // The receiver applies changes to the frame just before, so the oldest pending input must
        // directly follow the acknowledged one. The exceptions are a base at frame -1 and a change
        // of generation.
        ROLLBACK_ASSERT(last.frame == -1 || last.generation != first.generation ||
                        (last.frame + 1) == first.frame);
        if (last.generation != first.generation) last.Erase(); // a generation starts from zero input
        msg->SetU32(kMsgStartGeneration, static_cast<uint32_t>(first.generation));
        msg->SetU32(kMsgStartFrame, static_cast<uint32_t>(first.frame));
        msg->bytes[kMsgInputSize] = static_cast<uint8_t>(first.size);
        for (const GameInput& current : _pending_output) {
            // A message names one generation, so inputs of the next wait until those before them
            // are acknowledged.
            if (current.generation != first.generation) break;
            // What does not fit below the bit limit goes in later messages, once the
            // inputs before it are acknowledged.
            if (offset + 1 + 10 * CountChangedBits(current, last) >= MAX_COMPRESSED_BITS) break;
            if (std::memcmp(current.bits, last.bits, static_cast<size_t>(current.size)) != 0) {
                // A change is written as a 1 bit, the new state and the bit's index. If bit 3 goes
                // on and bit 9 goes off, the frame takes 2 * 10 bits plus its closing 0, 21 in
                // all.
                for (int32_t i = 0; i < current.size * 8; i++) {
                    const int32_t now_on = (current.bits[i / 8] >> (i % 8)) & 1;
                    if (now_on == ((last.bits[i / 8] >> (i % 8)) & 1)) continue;
                    BitVector_SetBit(bits, &offset);
                    if (now_on)
                        BitVector_SetBit(bits, &offset);
                    else
                        BitVector_ClearBit(bits, &offset);
                    ROLLBACK_ASSERT(i < (1 << BITVECTOR_NIBBLE_SIZE));
                    BitVector_WriteNibble(bits, i, &offset);
                }
            }
            // Ends the frame. An input equal to the one before it is this single 0 bit.
            BitVector_ClearBit(bits, &offset);
            _last_sent_input = current;
            // The next frame is encoded against this one, matching how OnInput builds each frame
            // on the last.
            last = current;
        }
    }
    msg->SetU32(kMsgAckGeneration, static_cast<uint32_t>(_last_received_input.generation));
    // Doubling leaves bit 0 free for the disconnect request: frame 100 is sent as 200, or 201 when
    // disconnected. Frame -1 becomes 0xFFFFFFFE, which HighBits31 reads back as -1.
    msg->SetU32(kMsgAckFrame, static_cast<uint32_t>(_last_received_input.frame) * 2 +
                                  (_current_state == Disconnected ? 1u : 0u));
    // Without local records the area stays zero from the constructor, which the peer reads as
    // generation 0, frame 0, not disconnected.
    if (_local_connect_status != nullptr) {
        for (int32_t i = 0; i < UDP_MSG_MAX_PLAYERS; i++) {
            const ConnectStatus& status = _local_connect_status[i];
            uint8_t* record = msg->bytes + kMsgConnectStatus + 8 * i;
            // Same layout that MergeConnectStatus reads: the disconnected flag in bit 0 and the
            // generation above it.
            Wire_Write32(record, (status.disconnected & 1u) | static_cast<uint32_t>(status.generation) << 1);
            Wire_Write32(record + 4, static_cast<uint32_t>(status.last_frame));
        }
    }
    // The bound is strict because the receiving side refuses a count of 4096.
    ROLLBACK_ASSERT(offset < MAX_COMPRESSED_BITS);
    msg->SetU16(kMsgNumBits, static_cast<uint16_t>(offset));
    SendMsg(std::move(msg));
}

void UdpProtocol::SendInputAck()
{
    auto msg = std::make_unique<UdpMsg>(UdpMsgType::InputAck);
    msg->SetU32(kMsgInputAckGeneration, static_cast<uint32_t>(_last_received_input.generation));
    // The top bit is cleared, and OnInputAck restores the sign from bit 30.
    msg->SetU32(kMsgInputAckFrame, static_cast<uint32_t>(_last_received_input.frame) & 0x7FFFFFFFu);
    SendMsg(std::move(msg));
}

void UdpProtocol::SendQualityReport()
{
    auto msg = std::make_unique<UdpMsg>(UdpMsgType::QualityReport);
    // Frame rate and input delay each travel as one signed byte, so values outside -128 to 127 do
    // not survive the trip.
    msg->bytes[kMsgFrameRate] = static_cast<uint8_t>(_local_frame_rate);
    msg->bytes[kMsgInputDelay] = static_cast<uint8_t>(_local_input_delay);
    msg->SetU32(kMsgPing, Rollback_TimeMillis());
    SendMsg(std::move(msg));
}

bool UdpProtocol::PopEvent(EndpointEvent* event)
{
    if (_event_queue.empty()) return false;
    *event = _event_queue.front();
    _event_queue.pop_front();
    return true;
}

void UdpProtocol::QueueEvent(const EndpointEvent& event)
{
    if (event.kind == EndpointEvent::Synchronized)
        RollbackLog("%s (event: Synchronized).\n", "Queuing event");
    _event_queue.push_back(event);
}

// The transport is kept for another 5 seconds so that input messages can still tell the peer of
// the disconnect. No event is queued here.
void UdpProtocol::Disconnect()
{
    _connected = false;
    _current_state = Disconnected;
    _shutdown_timeout = Rollback_TimeMillis() + kUdpShutdownTimer;
}

void UdpProtocol::GetNetworkStats(RollbackPlayerStats* stats) const
{
    // Counts inputs the peer has not acknowledged, not the datagrams waiting in _send_queue.
    stats->send_queue_length = static_cast<int32_t>(_pending_output.size());
    stats->round_trip_ms = _round_trip_time;
    stats->kbytes_sent_per_second = _kbps_sent;
    stats->local_frame_advantage = _local_frame_advantage;
}

bool UdpProtocol::GetPeerConnectStatus(int32_t id, int32_t* frame) const
{
    ROLLBACK_ASSERT(id >= 0 && id < UDP_MSG_MAX_PLAYERS);
    *frame = _peer_connect_status[id].last_frame;
    return !_peer_connect_status[id].disconnected;
}

void UdpProtocol::UpdateLocalFrame(int32_t local_frame, int32_t local_input_delay)
{
    _local_input_delay = local_input_delay;
    // Before the first new input there is nothing to estimate from, and the advantage keeps its
    // value. The input delay is stored first because the quality report needs it regardless.
    if (_last_new_input_time == 0) return;
    // The local frame less the peer's estimated present frame, plus the one-way delay in
    // frames at 60 a second; wrapping arithmetic, as the unsigned middle term makes it.
    const int32_t half = _round_trip_time / 2;
    // With a round trip of 100 ms, a peer rate of 60, frame 190 received 50 ms ago and local frame
    // 200: one_way is 3, since is 100, peer_ahead is 6, and the advantage is 3 - 6 - 190 + 200 =
    // 7.
    const auto one_way = static_cast<int32_t>(int64_t{half} * 60 / 1000);
    const uint32_t since = Rollback_TimeMillis() - _last_new_input_time + static_cast<uint32_t>(half);
    const uint32_t peer_ahead = since * static_cast<uint32_t>(_remote_frame_rate) / 1000;
    _local_frame_advantage = static_cast<int32_t>(static_cast<uint32_t>(one_way) - peer_ahead -
                                                  static_cast<uint32_t>(_last_received_input.frame) +
                                                  static_cast<uint32_t>(local_frame));
}

int32_t UdpProtocol::RecommendFrameDelay() const
{
    return _timesync.RecommendWait(false);
}

void UdpProtocol::UpdateNetworkStats()
{
    const uint32_t now = Rollback_TimeMillis();
    // The first call starts the clock, so its span is 0 seconds and the rates fall back to 0.
    // Later figures are averages since then, not over the last interval.
    if (_stats_start_time == 0) _stats_start_time = now;
    // 100 packets with 6400 message bytes count as 6400 + 2800 = 9200 bytes, an overhead of 43.75
    // percent.
    const uint32_t total_bytes_sent = _bytes_sent + _packets_sent * kUdpHeaderSize;
    const double seconds = static_cast<double>(now - _stats_start_time) / 1000.0;
    const double bps = seconds > 0 ? total_bytes_sent / seconds : 0;
    const double udp_overhead = _bytes_sent != 0 ? 100.0 * kUdpHeaderSize * _packets_sent / _bytes_sent : 0;
    _kbps_sent = static_cast<int32_t>(bps / 1024);
    RollbackLog("Network Stats -- Bandwidth: %.2f KBps   Packets Sent: %5d (%.2f pps)   KB Sent: %.2f    UDP "
                "Overhead: %.2f %%.\n",
                bps / 1024, static_cast<int32_t>(_packets_sent), seconds > 0 ? _packets_sent / seconds : 0,
                total_bytes_sent / 1024.0, udp_overhead);
}

bool UdpProtocol::OnPoll()
{
    if (_udp == nullptr) return true;
    const uint32_t now = Rollback_TimeMillis();
    // Delayed messages are handled before the state is looked at, so a last sync reply that comes
    // due here already takes the Running branch in this poll.
    PumpReceiveDelayQueue();
    FlushSendQueue();

    switch (_current_state) {
    case Syncing:
        // 0: a request was answered, and this side's next one is due at once.
        if (_last_sync_request_time == 0 ||
            Rollback_TimePassed(now, _last_sync_request_time, kSyncRetryInterval)) {
            RollbackLog("No luck syncing after %d ms... Re-queueing sync packet.\n", kSyncRetryInterval);
            // There is no retry limit: requests go on until the round trips are complete or
            // Disconnect changes the state.
            SendSyncRequest();
        }
        break;
    case Running:
        // After 200 ms without a new input the pending ones are sent again, in case the last
        // message or its acknowledgement was lost. Stamping the time below spaces the repeats by
        // the same interval.
        if (_last_input_packet_recv_time == 0 ||
            Rollback_TimePassed(now, _last_input_packet_recv_time, kRunningRetryInterval)) {
            RollbackLog(
                "Haven't exchanged packets in a while (last received:%d  last sent:%d).  Resending.\n",
                _last_received_input.frame, _last_sent_input.frame);
            SendPendingInputs();
            _last_input_packet_recv_time = now;
        }
        if (_last_quality_report_time == 0 ||
            Rollback_TimePassed(now, _last_quality_report_time, kQualityReportInterval)) {
            SendQualityReport();
            _last_quality_report_time = now;
        }
        if (_last_network_stats_interval == 0 ||
            Rollback_TimePassed(now, _last_network_stats_interval, kNetworkStatsInterval)) {
            UpdateNetworkStats();
            _last_network_stats_interval = now;
        }
        // SendMsg stamps this time for messages of every type, so the keep-alive fills a silence
        // of this side's own making.
        if (_last_send_time != 0 && Rollback_TimePassed(now, _last_send_time, kKeepAliveInterval)) {
            RollbackLog("Sending keep alive packet\n");
            SendMsg(std::make_unique<UdpMsg>(UdpMsgType::KeepAlive));
        }
        // A zero in either setting turns the notice off. With a timeout of 5000 and a notice at
        // 750, the event reports the 4250 ms that remain.
        if (_disconnect_timeout != 0 && _disconnect_notify_start != 0 && !_disconnect_notify_sent &&
            Rollback_TimePassed(now, _last_recv_time, static_cast<uint32_t>(_disconnect_notify_start))) {
            RollbackLog("Endpoint has stopped receiving packets for %d ms.  Sending notification.\n",
                        _disconnect_notify_start);
            EndpointEvent event{EndpointEvent::NetworkInterrupted};
            event.disconnect_timeout = _disconnect_timeout - _disconnect_notify_start;
            QueueEvent(event);
            _disconnect_notify_sent = true;
        }
        // The flag is shared with OnInput, so a timeout and a remote request together queue one
        // Disconnected event. The endpoint stays Running until its owner calls Disconnect.
        if (_disconnect_timeout != 0 && !_disconnect_event_sent &&
            Rollback_TimePassed(now, _last_recv_time, static_cast<uint32_t>(_disconnect_timeout))) {
            RollbackLog("Endpoint has stopped receiving packets for %d ms.  Disconnecting.\n",
                        _disconnect_timeout);
            QueueEvent({EndpointEvent::Disconnected});
            _disconnect_event_sent = true;
        }
        break;
    case Disconnected:
        // Dropping the transport ends the endpoint's work: later polls return at the top, and
        // messages still in the send queue are not sent.
        if (Rollback_TimeBefore(_shutdown_timeout, now)) {
            RollbackLog("Shutting down udp connection.\n");
            _udp = nullptr;
            _shutdown_timeout = 0;
        }
        break;
    }
    return true;
}
