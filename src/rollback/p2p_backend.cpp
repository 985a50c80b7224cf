// p2p_backend.cpp: see p2p_backend.h.
#include "rollback/p2p_backend.h"

#include "rollback/endpoint_address.h"
#include "rollback/rollback_log.h"
#include "rollback/rollback_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Starting value for every search for a lowest frame: a real frame number lies below it, so the
// first std::min replaces it. It comes back unchanged when no connected queue limits the result,
// and AdjustFrameDelay reads it as "no round trip known".
constexpr int32_t kNothingConfirmed = 0x0EFFFFFF;
// In frames: 240 is four seconds at 60 frames a second.
constexpr int32_t kRecommendationInterval = 240;
// Both defaults are in milliseconds and hold until the matching setter replaces them.
constexpr int32_t kDefaultDisconnectTimeout = 5000;
constexpr int32_t kDefaultDisconnectNotifyStart = 750;

// At most `room` - 1 characters of a text field that may lack its terminator.
void CopyText(char* out, size_t room, const char* text, size_t text_room)
{
    // strnlen stops at the end of the source field when no terminator is there, and `room` - 1
    // keeps a byte for the one written below. With `room` 8, a 12-character text is cut to 7.
    // `room` must be at least 1, because 0 - 1 wraps to a huge size_t.
    const size_t length = std::min(strnlen(text, text_room), room - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

} // namespace

// Direct session: the number of players is known from the start, so the queues and endpoints are
// made here and the caller then gives each one its role through AddPlayer.
Peer2PeerBackend::Peer2PeerBackend(SessionListener* listener, const char* game_name, uint16_t local_port,
                                   int32_t num_players, int32_t input_size, uint64_t relay_value)
    : _listener(listener), _sync(_local_connect_status), _input_size(input_size), _num_players(num_players)
{
    // ActivePlayers fills an array of this many slots by queue number, so a larger count would
    // write past its end.
    ROLLBACK_ASSERT(num_players <= UDP_MSG_MAX_PLAYERS);
    _disconnect_timeout = kDefaultDisconnectTimeout;
    _disconnect_notify_start = kDefaultDisconnectNotifyStart;
    for (ConnectStatus& status : _local_connect_status)
        status = ConnectStatus_Initial();
    _sync.Configure(listener, kRollbackPredictionFrames, num_players, input_size);
    _udp.Init(local_port, &_poll_sinks, this);
    // AddPlayer indexes this list by queue, so the endpoints have to exist before the first call
    // to it.
    CreateEndpoints(num_players);
    _players_known = true;
    _synchronizing = true;
}

// Relayed session: the room size comes only with the relay's kConnected event. _sync is therefore
// not configured and no endpoint is made here; DelayedInit does both later.
Peer2PeerBackend::Peer2PeerBackend(SessionListener* listener, const char* game_name, int32_t input_size,
                                   int32_t relay_mode, const char* relay_address, uint16_t relay_port,
                                   uint64_t relay_value, bool manual_start, bool use_player_prefs)
    : _listener(listener), _sync(_local_connect_status), _input_size(input_size), _relay_mode(relay_mode),
      _manual_start(manual_start), _use_player_prefs(use_player_prefs)
{
    for (ConnectStatus& status : _local_connect_status)
        status = ConnectStatus_Initial();
    // Port 0 is the usual request for any free port. Peers are reached through the relay, so they
    // need not know this one.
    _udp.Init(0, &_poll_sinks, this);
    uint32_t address = 0;
    // A failed parse is only logged and construction goes on with `address` as it then stands.
    if (!ParseAddress(relay_address, &address))
        RollbackLog("Failed to parse relay address %s\n", relay_address);
    // Serves twice: incoming datagrams are compared with it, and DelayedInit gives it to every
    // endpoint as the address of its peer.
    _relay_addr = {address, relay_port};
    _relay = std::make_unique<UdpRelayProtocol>(&_udp, relay_mode, address, relay_port, relay_value,
                                                use_player_prefs);
    // The sinks get a plain pointer while _relay keeps ownership. Pump is what drives the relay
    // protocol from Poll.
    _poll_sinks.Add(_relay.get());
}

Peer2PeerBackend::~Peer2PeerBackend() = default;

// Replaces the whole list; the index of an endpoint is its queue number. A new endpoint has no
// role until SetUpEndpoint or MakeLocal gives it one.
void Peer2PeerBackend::CreateEndpoints(int32_t num_players)
{
    _endpoints.clear();
    for (int32_t i = 0; i < std::max(num_players, 0); i++)
        _endpoints.push_back(std::make_unique<UdpProtocol>());
}

// Shared by players and spectators. It passes on the timeouts as they stand now, so values set
// before the endpoint had a peer still reach it, and it does so before StartSync begins the
// handshake.
void Peer2PeerBackend::SetUpEndpoint(UdpProtocol& endpoint, int32_t queue, uint32_t address, uint16_t port)
{
    endpoint.Init(&_udp, &_poll_sinks, queue, address, port, _local_connect_status, _relay_mode);
    endpoint.SetDisconnectTimeout(_disconnect_timeout);
    endpoint.SetDisconnectNotifyStart(_disconnect_notify_start);
    endpoint.StartSync();
}

// Player numbers count from 1, handles and queues from 0: player 2 gets handle 1. The spectator
// branch leaves `handle` untouched; spectators show up in events as kRollbackSpectatorBase plus
// their index.
RollbackResult Peer2PeerBackend::AddPlayer(const RollbackPlayer& player, int32_t* handle)
{
    if (player.type == RollbackPlayerType::Spectator) {
        if (_num_spectators == kRollbackMaxSpectators) return RollbackResult::TooManySpectators;
        // Spectators can join only until CheckInitialSync starts the session.
        if (!_synchronizing) return RollbackResult::InvalidRequest;
        // A spectator receives every player's input in one record (so a relayed session
        // takes spectators only once the room is known).
        const int32_t record_bytes = _num_players * _input_size;
        // With a record of 30 bytes, two players of 15 bytes just fit, while four players of 8
        // bytes need 32 and are refused. A product of 0 means that the players or their input size
        // are not known yet.
        if (record_bytes < 1 || record_bytes > kGameInputBytes) return RollbackResult::InvalidRequest;
        const int32_t index = _num_spectators++;
        _spectators[index] = std::make_unique<UdpProtocol>();
        SetUpEndpoint(*_spectators[index], kRollbackSpectatorBase + index, player.address, player.port);
        return RollbackResult::Ok;
    }
    if (player.player_number < 1 || player.player_number > _num_players)
        return RollbackResult::PlayerOutOfRange;
    const int32_t queue = player.player_number - 1;
    *handle = queue;
    if (player.type == RollbackPlayerType::Remote) {
        // A remote player has to complete a handshake, so the session waits again until
        // CheckInitialSync finds all of its peers running.
        _synchronizing = true;
        SetUpEndpoint(*_endpoints[queue], queue, player.address, player.port);
    } else {
        // The frame delay, the statistics and DisconnectPlayer all take this one queue as the
        // local player's.
        _local_queue = queue;
        _endpoints[queue]->MakeLocal();
    }
    return RollbackResult::Ok;
}

// A local player counts as active without any network state. Slots from _num_players on stay
// false, and callers pass on only the first _num_players of them.
std::array<bool, UDP_MSG_MAX_PLAYERS> Peer2PeerBackend::ActivePlayers() const
{
    std::array<bool, UDP_MSG_MAX_PLAYERS> active{};
    for (int32_t i = 0; i < _num_players; i++)
        active[i] = _endpoints[i]->IsLocal() || _endpoints[i]->IsRunning();
    return active;
}

// Hands the input to _sync, which answers with the records it actually stored: there may be none
// or several. Only those are sent to the peers, in order, and the last one becomes this queue's
// newest frame.
RollbackResult Peer2PeerBackend::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size)
{
    // Refused while past frames are being run again, since their inputs have already been given.
    if (_sync.InRollback()) return RollbackResult::InRollback;
    if (_synchronizing) return RollbackResult::NotSynchronized;
    if (handle < 0 || handle >= _num_players) return RollbackResult::PlayerOutOfRange;
    GameInput input(nullptr, _input_size);
    // The clamp cuts a `size` above _input_size and turns a negative one into 0, which would
    // otherwise become a huge size_t. Null `bytes` leave the record as it was constructed.
    if (bytes != nullptr)
        std::memcpy(input.bits, bytes, static_cast<size_t>(std::clamp(size, 0, _input_size)));
    const auto active = ActivePlayers();
    std::vector<GameInput> stored;
    const RollbackResult result =
        _sync.AddLocalInput(handle, input, std::span<const bool>(active.data(), _num_players), &stored);
    // When _sync accepts the input but stores nothing, the status stays as it is and nothing is
    // sent. Moving last_frame on would confirm a frame that the queue does not hold.
    if (result == RollbackResult::Ok && !stored.empty()) {
        const GameInput& last = stored.back();
        RollbackLog("setting local connect status for local queue %d to (%d, %d).\n", handle, last.generation,
                    last.frame);
        _local_connect_status[handle].generation = last.generation;
        _local_connect_status[handle].last_frame = last.frame;
        for (const auto& endpoint : _endpoints) {
            if (!endpoint->IsRunning()) continue;
            for (const GameInput& record : stored)
                endpoint->SendInput(record);
        }
    }
    return result;
}

// Unlike AddLocalInput this is allowed during a rollback, because frames that are run again need
// their inputs too. `disconnect_flags` may be null.
RollbackResult Peer2PeerBackend::SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnect_flags)
{
    if (_synchronizing) return RollbackResult::NotSynchronized;
    const int32_t flags = _sync.SynchronizeInputs(out, size);
    if (disconnect_flags != nullptr) *disconnect_flags = flags;
    return RollbackResult::Ok;
}

// The frame is closed in _sync first, because Poll bases its work on the frame count.
RollbackResult Peer2PeerBackend::EndFrame()
{
    RollbackLog("End of frame (%d)...\n", _sync.GetFrameCount());
    _sync.EndFrame();
    Poll();
    return RollbackResult::Ok;
}

// The order matters: network traffic, then relay events, then endpoint events, and only in a
// running session the work per frame, which corrects predictions, finds the confirmed frame,
// reports and sends it, and confirms it last.
RollbackResult Peer2PeerBackend::Poll()
{
    // Until the relay has answered there are no players to serve, so only the sockets are pumped.
    // Relay events stay queued until a Poll finds the state kAnswered.
    if (_relay != nullptr && _relay->GetState() != UdpRelayProtocol::kAnswered) {
        _poll_sinks.Pump();
        return RollbackResult::Ok;
    }
    // Re-simulation makes the game call EndFrame, which leads back here. Returning stops new input
    // or a second rollback from arriving in the middle of the first.
    if (_sync.InRollback()) return RollbackResult::Ok;
    _poll_sinks.Pump();
    // Comes before the endpoint loops because a kConnected event makes DelayedInit replace the
    // whole _endpoints list, which must not happen while a loop walks it.
    DeliverRelayEvents();
    for (int32_t i = 0; i < static_cast<int32_t>(_endpoints.size()); i++) {
        EndpointEvent event;
        while (_endpoints[i]->PopEvent(&event))
            HandlePeerEvent(event, i);
    }
    for (int32_t i = 0; i < _num_spectators; i++) {
        EndpointEvent event;
        while (_spectators[i]->PopEvent(&event))
            HandleSpectatorEvent(event, i);
    }
    // Tried again on each Poll, as IsReadyToStart may change without any network event. The work
    // below begins with the next Poll after the start.
    if (_synchronizing) {
        CheckInitialSync();
        return RollbackResult::Ok;
    }

    const int32_t current = _sync.GetFrameCount();
    if (_auto_frame_delay && current % 60 == 0) AdjustFrameDelay(current);
    // Mispredicted frames are re-simulated before checksums are read below, so that the reports
    // come from corrected states.
    _sync.CheckPredictions();
    if (current % 30 == 0) SampleFrameRate(current);
    // _local_queue is valid here, since CheckInitialSync does not start a session without a local
    // player.
    const int32_t delay = _sync.GetQueueFrameDelay(_local_queue);
    for (const auto& endpoint : _endpoints)
        endpoint->UpdateLocalFrame(current, delay);

    // With two players the only other view of the game is the one peer's. With more, each peer may
    // hold a different amount of a queue, so all their reports have to be compared.
    const int32_t total = _num_players <= 2 ? PollTwoPlayers() : PollManyPlayers();
    ReportChecksums(total);
    RollbackLog("last confirmed frame in p2p backend is %d.\n", total);
    // A status starts at frame -1, so the total stays negative until every connected queue has
    // delivered something.
    if (total >= 0) {
        // Spectators are served before the frame is confirmed in _sync, while the queues still
        // hold the inputs to be sent.
        PushToSpectators(total);
        RollbackLog("setting confirmed frame in sync to %d.\n", total);
        _sync.SetLastConfirmedFrame(total);
    }
    RecommendWait(current);
    return RollbackResult::Ok;
}

// Sets the local delay to the one-way latency plus whatever the least delayed peer falls short of
// it. A round trip of 100 ms gives 50 * 60 / 1000 = 3 frames; if a peer uses a delay of 1, another
// 2 are added and the local delay becomes 5.
void Peer2PeerBackend::AdjustFrameDelay(int32_t current)
{
    // One-way latency in frames at 60 a second, from the shortest round trip known.
    int64_t shortest = kNothingConfirmed;
    // A peer datagram crosses two links, to the relay and on from it, so the peer's round trip is
    // estimated as twice the one to the relay.
    if (_relay != nullptr) shortest = 2 * int64_t{_relay->AverageRoundTripMs()};
    for (const auto& endpoint : _endpoints)
        if (endpoint->IsConnected()) shortest = std::min<int64_t>(shortest, endpoint->RoundTripTime());
    // No relay and no connected peer: there is nothing to measure, so the delay stays.
    if (shortest == kNothingConfirmed) return;
    const int64_t frames = (shortest / 2) * 60 / 1000;
    int64_t extra = 0;
    for (const auto& endpoint : _endpoints)
        if (endpoint->IsConnected() && endpoint->RemoteInputDelay() < frames)
            extra = std::max(extra, frames - endpoint->RemoteInputDelay());
    // A result of 0 frames leaves the present delay alone. The cap keeps the narrowing cast in
    // range.
    if (frames + extra >= 1)
        _sync.AdjustQueueFrameDelay(_local_queue,
                                    static_cast<int32_t>(std::min<int64_t>(frames + extra, INT32_MAX)));
}

// Runs every 30 frames and measures the time since the last sample: 30 frames in 500 ms give 60 a
// second. The first call only sets the starting point.
void Peer2PeerBackend::SampleFrameRate(int32_t current)
{
    const uint32_t now = Rollback_TimeMillis();
    // Poll can run several times at the same frame; the repeats would otherwise add samples of
    // zero frames.
    if (current <= _fps_last_frame) return;
    if (_fps_last_frame != -1) {
        // Thirty frames inside one millisecond still make a finite rate.
        const uint32_t elapsed = std::max<uint32_t>(now - _fps_last_time, 1);
        const double fps = std::round(static_cast<double>(current - _fps_last_frame) * 1000.0 / elapsed);
        // The index wraps, so the oldest of ten samples is overwritten. The cap keeps the
        // conversion to int32_t defined.
        _fps_samples[_fps_samples_taken++ % 10] = static_cast<int32_t>(std::min(fps, 1.0e9));
    }
    _fps_last_frame = current;
    _fps_last_time = now;
    const int32_t average = FrameRateAverage();
    for (const auto& endpoint : _endpoints)
        endpoint->SetLocalFrameRate(average);
}

// Divides by ten however many samples have been taken, so slots not yet filled count with their
// starting value.
int32_t Peer2PeerBackend::FrameRateAverage() const
{
    float sum = 0;
    for (const int32_t sample : _fps_samples)
        sum += static_cast<float>(sample);
    return static_cast<int32_t>(std::round(sum / 10.0f));
}

// The confirmed frame is the lowest last_frame among the connected queues: with 12 for one player
// and 9 for the other, frame 9 is the newest for which both inputs are here.
int32_t Peer2PeerBackend::PollTwoPlayers()
{
    int32_t total = kNothingConfirmed;
    for (int32_t i = 0; i < _num_players; i++) {
        bool connected = true;
        // Endpoint i is asked about queue i itself. Only the connected flag matters here; the
        // frame it reports is discarded.
        if (_endpoints[i]->IsRunning()) {
            int32_t ignore = 0;
            connected = _endpoints[i]->GetPeerConnectStatus(i, &ignore);
        }
        const ConnectStatus& local = _local_connect_status[i];
        if (!local.disconnected) total = std::min(total, local.last_frame);
        RollbackLog("  local endp: connected = %d, last_received = %d, total_min_confirmed = %d.\n",
                    !local.disconnected, local.last_frame, total);
        // `total` already includes this queue's last frame, so the disconnect never lies beyond
        // the input received from it. From the next Poll on, the queue no longer limits the total.
        if (!connected && !local.disconnected) {
            RollbackLog("disconnecting i %d by remote request.\n", i);
            DisconnectQueue(i, total);
        }
        RollbackLog("  total_min_confirmed = %d.\n", total);
    }
    return total;
}

// A frame of a queue counts as confirmed only when each running peer and this side have it. If
// peers report 40 and 37 and the local status says 39, the queue is confirmed up to 37; the lowest
// such value over the connected queues is the result.
int32_t Peer2PeerBackend::PollManyPlayers()
{
    int32_t total = kNothingConfirmed;
    for (int32_t queue = 0; queue < _num_players; queue++) {
        bool queue_connected = true;
        int32_t queue_min_confirmed = kNothingConfirmed;
        RollbackLog("considering queue %d.\n", queue);
        for (int32_t i = 0; i < _num_players; i++) {
            if (!_endpoints[i]->IsRunning()) {
                RollbackLog("  endpoint %d: ignoring... not running.\n", i);
                continue;
            }
            int32_t last_received = 0;
            const bool connected = _endpoints[i]->GetPeerConnectStatus(queue, &last_received);
            // One peer that reports the queue as disconnected is enough to drop it here too.
            queue_connected = queue_connected && connected;
            queue_min_confirmed = std::min(queue_min_confirmed, last_received);
            RollbackLog("  endpoint %d: connected = %d, last_received = %d, queue_min_confirmed = %d.\n", i,
                        connected, last_received, queue_min_confirmed);
        }
        const ConnectStatus& local = _local_connect_status[queue];
        if (!local.disconnected) queue_min_confirmed = std::min(queue_min_confirmed, local.last_frame);
        RollbackLog("  local endp: connected = %d, last_received = %d, queue_min_confirmed = %d.\n",
                    !local.disconnected, local.last_frame, queue_min_confirmed);
        // A dropped queue does not hold the total back. One already dropped here is cut again when
        // a peer names an earlier frame, so that the sides agree on the earliest: dropped here at
        // 50 with a peer reporting 46, it is cut again at 46, and on the next Poll 46 > 46 is
        // false and nothing more happens.
        if (queue_connected) {
            total = std::min(total, queue_min_confirmed);
        } else if (!local.disconnected || local.last_frame > queue_min_confirmed) {
            RollbackLog("disconnecting queue %d by remote request.\n", queue);
            DisconnectQueue(queue, queue_min_confirmed);
        }
        RollbackLog("  total_min_confirmed = %d.\n", total);
    }
    return total;
}

// Handles at most one frame a call. It must be confirmed, so that no prediction is left in it, and
// also saved, since the checksum belongs to the saved state.
void Peer2PeerBackend::ReportChecksums(int32_t total)
{
    if (!_report_checksums) return;
    if (_next_checksum_report_frame <= total &&
        _next_checksum_report_frame <= _sync.GetLastSavedFrameNumber()) {
        const int32_t frame = _next_checksum_report_frame;
        uint32_t checksum = 0;
        if (_sync.GetFrameChecksum(frame, &checksum)) {
            RollbackLog("Report checksum of confirmed frame: %i, checksum: %i.\n", frame,
                        static_cast<int32_t>(checksum));
            // Without a relay the checksum is only logged.
            if (_relay != nullptr) _relay->SendChecksumReport(frame, static_cast<int32_t>(checksum));
        }
        // Reports are dense at the start of a generation and sparse afterwards. For generation 0,
        // frames 0 to 10 are taken one by one, then 70, 130 and so on. A frame whose checksum
        // could not be had is passed over, not tried again.
        _next_checksum_report_frame += frame < _sync.GetGeneration() + 10 ? 1 : 60;
    }
}

// Sends every confirmed frame once and in order; _next_spectator_frame remembers where the last
// call stopped.
void Peer2PeerBackend::PushToSpectators(int32_t total)
{
    if (_num_spectators == 0) return;
    // No queue holds input further ahead than its ring: a forged report cannot make this
    // run on for ever.
    const auto last =
        static_cast<int32_t>(std::min<int64_t>(total, int64_t{_sync.GetFrameCount()} + kInputQueueLength));
    while (_next_spectator_frame <= last) {
        RollbackLog("pushing frame %d to spectators.\n", _next_spectator_frame);
        // One record carries the inputs of all players. AddPlayer has checked that this size fits
        // before it accepted a spectator.
        GameInput input(nullptr, _input_size * _num_players);
        input.frame = _next_spectator_frame;
        _sync.GetConfirmedInputs(input.bits, sizeof input.bits, _next_spectator_frame);
        for (int32_t i = 0; i < _num_spectators; i++)
            _spectators[i]->SendInput(input);
        _next_spectator_frame++;
    }
}

// Tells the game how many frames to wait, judged by the peer that asks for the longest wait. The
// game is only told; nothing here slows it down.
void Peer2PeerBackend::RecommendWait(int32_t current)
{
    if (current <= _next_recommended_sleep) return;
    // Moved on even when no wait turns out to be needed. A check at frame 241 sets 481, so the
    // next one comes at frame 482.
    _next_recommended_sleep = current + kRecommendationInterval;
    int32_t interval = 0;
    for (const auto& endpoint : _endpoints)
        if (endpoint->IsRunning()) interval = std::max(interval, endpoint->RecommendFrameDelay());
    if (interval <= 0) return;
    _total_recommended_waits += interval;
    RollbackEvent event = RollbackEvent_Make(RollbackEventCode::TimeSync);
    event.time_sync.frames_ahead = interval;
    _listener->OnEvent(event);
}

// Starts the session once nothing is left to wait for. It is called from several places, whenever
// something that held up the start may have changed, and sends Running only once because
// _synchronizing is then cleared.
void Peer2PeerBackend::CheckInitialSync()
{
    if (!_players_known || !_synchronizing) return;
    // Only the relay's kStartGame event sets _start_requested; StartGame merely asks for it.
    if ((_manual_start || _use_player_prefs) && !_start_requested) return;
    // Without a local player there is no input to run on.
    if (_local_queue < 0) return;
    // Disconnected players are passed over, so one who left cannot hold up the rest.
    for (int32_t i = 0; i < _num_players; i++)
        if (_endpoints[i]->HasPeer() && !_endpoints[i]->IsRunning() && !_local_connect_status[i].disconnected)
            return;
    for (int32_t i = 0; i < _num_spectators; i++)
        if (_spectators[i]->HasPeer() && !_spectators[i]->IsRunning()) return;
    // Asked last, when the network side is complete. A refusal costs nothing, as the next Poll
    // asks again.
    if (!_listener->IsReadyToStart()) return;
    // The flag is still set during this event, so input given from inside it is answered with
    // NotSynchronized.
    _listener->OnEvent(RollbackEvent_Make(RollbackEventCode::Running));
    _synchronizing = false;
}

// Drops a player as of frame `syncto` and runs the frames since then again, because they were
// simulated on guesses of that player's input.
void Peer2PeerBackend::DisconnectQueue(int32_t queue, int32_t syncto)
{
    const int32_t framecount = _sync.GetFrameCount();
    _endpoints[queue]->Disconnect();
    ConnectStatus& status = _local_connect_status[queue];
    RollbackLog("Changing queue %d local connect status for last frame from %d to %d on disconnect request "
                "(current: %d).\n",
                queue, status.last_frame, syncto, framecount);
    // Set before the re-simulation below: _sync was constructed with these statuses, and the
    // frames run again have to see the player as gone.
    status.disconnected = 1;
    status.last_frame = syncto;
    // When the cut is at the current frame or later, no simulated frame is affected and no
    // rollback is needed.
    if (syncto >= 0 && syncto < framecount) {
        // Wrong predictions first: their rollback may reach back beyond the disconnect.
        _sync.CheckPredictions();
        // A peer's report can name a frame older than every state kept: re-simulate from
        // the oldest one there is.
        const int32_t from = std::max(syncto, framecount - (kSyncSavedFrames - 1));
        uint32_t ignore = 0;
        // Only the return value counts: it tells whether the state to start from is still held.
        if (!_sync.GetFrameChecksum(from, &ignore)) {
            RollbackLog("frame %d is no longer saved: not adjusting the simulation.\n", from);
        } else {
            if (from != syncto)
                RollbackLog("frame %d is no longer saved; adjusting from %d.\n", syncto, from);
            RollbackLog("adjusting simulation to account for the fact that %d disconnected @ %d.\n", queue,
                        syncto);
            _sync.ResimulateFrom(from);
            RollbackLog("finished adjusting simulation.\n");
        }
    }
    _listener->OnEvent(RollbackEvent_Peer(RollbackEventCode::PeerDisconnected, queue));
    // The player just dropped may have been the last one the start was waiting for.
    CheckInitialSync();
}

// A remote player is cut at the last frame received: with input up to 95 at frame 100, the game is
// re-simulated from 95. Leaving as the local player cuts every peer at the current frame, which
// needs no re-simulation.
RollbackResult Peer2PeerBackend::DisconnectPlayer(int32_t queue)
{
    if (queue < 0 || queue >= _num_players) return RollbackResult::PlayerOutOfRange;
    // Keeps a second request, or a lost connection after a request, from sending PeerDisconnected
    // again.
    if (_local_connect_status[queue].disconnected) return RollbackResult::PlayerDisconnected;
    if (queue == _local_queue) {
        const int32_t framecount = _sync.GetFrameCount();
        RollbackLog("Disconnecting local player %d at frame %d by user request.\n", queue,
                    _local_connect_status[queue].last_frame);
        for (int32_t i = 0; i < _num_players; i++)
            if (_endpoints[i]->HasPeer()) DisconnectQueue(i, framecount);
    } else {
        RollbackLog("Disconnecting queue %d at frame %d by user request.\n", queue,
                    _local_connect_status[queue].last_frame);
        DisconnectQueue(queue, _local_connect_status[queue].last_frame);
    }
    return RollbackResult::Ok;
}

// Events with no counterpart for the game are not passed on. The listener hears of a synchronized
// peer before CheckInitialSync can send Running.
void Peer2PeerBackend::HandleEndpointEvent(const EndpointEvent& event, int32_t handle)
{
    RollbackEvent info;
    if (EndpointEvent_ToSessionEvent(event, handle, &info)) _listener->OnEvent(info);
    if (event.kind == EndpointEvent::Synchronized) CheckInitialSync();
}

// Decides without changing anything whether HandlePeerEvent may store an input; a refusal is
// logged and the input dropped.
bool Peer2PeerBackend::AcceptRemoteInput(int32_t queue, const GameInput& input) const
{
    const ConnectStatus& status = _local_connect_status[queue];
    const int32_t current_generation = status.generation;
    const int32_t current_frame = status.last_frame;
    // Input of the same or a newer generation passes, and input of an older one only if it is
    // exactly the next frame: after (5, 41), an input (3, 42) passes and (3, 43) does not. The sum
    // is made in 64 bits so that the largest frame number cannot overflow.
    if (!(current_generation <= input.generation || int64_t{input.frame} == int64_t{current_frame} + 1)) {
        RollbackLog("Dropping input (%d, %d) of queue %d: it goes back from (%d, %d) "
                    "(current_remote_generation <= new_remote_generation || new_remote_frame == "
                    "(current_remote_frame + 1)).\n",
                    input.generation, input.frame, queue, current_generation, current_frame);
        return false;
    }
    if (input.size != _input_size) {
        RollbackLog("Dropping input (%d, %d) of queue %d: %d bytes where the session has %d.\n",
                    input.generation, input.frame, queue, input.size, _input_size);
        return false;
    }
    if (!_sync.CanAddRemoteInput(queue, input)) {
        RollbackLog("Dropping input (%d, %d) of queue %d: it does not follow the inputs received.\n",
                    input.generation, input.frame, queue);
        return false;
    }
    return true;
}

// The game is told first, then the session state changes.
void Peer2PeerBackend::HandlePeerEvent(const EndpointEvent& event, int32_t queue)
{
    HandleEndpointEvent(event, queue);
    switch (event.kind) {
    case EndpointEvent::Input:
        // Input that arrives after a disconnect is dropped, since the frames beyond the cut have
        // been settled without it.
        if (_local_connect_status[queue].disconnected || !AcceptRemoteInput(queue, event.input)) break;
        // Stored before the status moves on, because last_frame promises that the queue holds
        // everything up to it.
        _sync.AddRemoteInput(queue, event.input);
        RollbackLog("setting remote connect status for queue %d to %d\n", queue, event.input.frame);
        _local_connect_status[queue].generation = event.input.generation;
        _local_connect_status[queue].last_frame = event.input.frame;
        break;
    case EndpointEvent::Disconnected:
        DisconnectPlayer(queue);
        break;
    default:
        break;
    }
}

// A spectator has no queue, so losing one needs neither a status change nor a rollback.
void Peer2PeerBackend::HandleSpectatorEvent(const EndpointEvent& event, int32_t index)
{
    HandleEndpointEvent(event, kRollbackSpectatorBase + index);
    if (event.kind != EndpointEvent::Disconnected) return;
    _spectators[index]->Disconnect();
    _listener->OnEvent(
        RollbackEvent_Peer(RollbackEventCode::PeerDisconnected, kRollbackSpectatorBase + index));
}

// `stats` is cleared before the handle is checked, so a refused call leaves default values rather
// than old ones.
RollbackResult Peer2PeerBackend::GetNetworkStats(RollbackPlayerStats* stats, int32_t handle)
{
    *stats = RollbackPlayerStats{};
    if (handle < 0 || handle >= _num_players) return RollbackResult::PlayerOutOfRange;
    _endpoints[handle]->GetNetworkStats(stats);
    return RollbackResult::Ok;
}

// A negative value switches to the automatic delay, which Poll next adjusts at a frame divisible
// by 60; until then the present delay stays. Zero or more fixes the delay and ends the automatic
// mode.
RollbackResult Peer2PeerBackend::SetFrameDelay(int32_t frames)
{
    if (_local_queue < 0) return RollbackResult::InvalidRequest;
    _auto_frame_delay = frames < 0;
    if (frames >= 0) _sync.SetQueueFrameDelay(_local_queue, frames);
    return RollbackResult::Ok;
}

RollbackResult Peer2PeerBackend::SetDisconnectTimeout(int32_t ms)
{
    // Kept as well for endpoints that get their peer later, through SetUpEndpoint.
    _disconnect_timeout = ms;
    for (const auto& endpoint : _endpoints)
        if (endpoint->HasPeer()) endpoint->SetDisconnectTimeout(ms);
    return RollbackResult::Ok;
}

RollbackResult Peer2PeerBackend::SetDisconnectNotifyStart(int32_t ms)
{
    _disconnect_notify_start = ms;
    for (const auto& endpoint : _endpoints)
        if (endpoint->HasPeer()) endpoint->SetDisconnectNotifyStart(ms);
    return RollbackResult::Ok;
}

RollbackResult Peer2PeerBackend::SetChecksumReporting(bool on)
{
    _report_checksums = on;
    return RollbackResult::Ok;
}

// With `apply` false this only asks whether the synchronization would be possible. With true it
// begins a new generation and tells the running endpoints about it.
RollbackResult Peer2PeerBackend::SyncOnFrame(bool apply)
{
    const auto active = ActivePlayers();
    if (!_sync.SyncOnFrame(apply, std::span<const bool>(active.data(), _num_players)))
        return RollbackResult::SyncOnFrameRefused;
    if (!apply) return RollbackResult::Ok;
    const int32_t generation = _sync.GetGeneration();
    for (int32_t i = 0; i < _num_players; i++) {
        if (!_endpoints[i]->IsRunning()) continue;
        // A player whose newest input belongs to another generation is moved to the current frame,
        // from which its next input is then counted.
        if (_local_connect_status[i].generation != generation)
            _local_connect_status[i].last_frame = _sync.GetFrameCount();
        _endpoints[i]->OnNewGeneration(generation);
    }
    // The generation serves as a frame number here, so the dense reports of ReportChecksums start
    // over from it.
    _next_checksum_report_frame = generation;
    return RollbackResult::Ok;
}

// Only asks the relay; the start itself follows when kStartGame comes back. The mask has one bit
// per player present: with player 0 local and only player 2 connected, it is 1 + 4 = 5, and the
// others are dropped.
RollbackResult Peer2PeerBackend::StartGame()
{
    if (!_synchronizing) return RollbackResult::Ok;
    if (_relay == nullptr) return RollbackResult::Unsupported;
    uint32_t mask = 0;
    for (int32_t i = 0; i < _num_players; i++)
        if (_endpoints[i]->IsLocal() || _endpoints[i]->IsConnected()) mask |= 1u << i;
    DisconnectAbsentEndpoints(mask);
    _relay->SendStartGameRequest(mask);
    return RollbackResult::Ok;
}

// Runs before the session starts, so unlike DisconnectQueue it has no frames to simulate again and
// sends no event.
void Peer2PeerBackend::DisconnectAbsentEndpoints(uint32_t mask)
{
    for (int32_t i = 0; i < _num_players; i++) {
        if ((mask & (1u << i)) != 0) continue;
        ConnectStatus& status = _local_connect_status[i];
        if (status.disconnected) continue;
        // Only a player of whom nothing has arrived can be absent; a start that says
        // otherwise (the relay's word) leaves the player in.
        if (status.last_frame != -1) {
            RollbackLog("Keeping endpoint %u: its input has arrived up to frame %d.\n",
                        static_cast<unsigned>(i), status.last_frame);
            continue;
        }
        RollbackLog("Disconnecting endpoint: %u.\n", static_cast<unsigned>(i));
        _endpoints[i]->Disconnect();
        status.disconnected = 1;
    }
}

RollbackResult Peer2PeerBackend::SendChat(const char* text, int32_t to)
{
    if (_relay == nullptr) return RollbackResult::Unsupported;
    _relay->SendChat(text, to);
    return RollbackResult::Ok;
}

RollbackResult Peer2PeerBackend::SetPlayerPrefs(const uint8_t* data, int32_t length)
{
    if (!_use_player_prefs) return RollbackResult::InvalidRequest;
    if (_relay == nullptr) return RollbackResult::Unsupported;
    // Once the session runs, the preferences are ignored but the call still succeeds.
    if (!_synchronizing) return RollbackResult::Ok;
    if (length < 0) return RollbackResult::InvalidRequest;
    if (length > kRollbackMaxPrefsBytes) return RollbackResult::PrefsTooLarge;
    _relay->SendPlayerPrefs(data, length);
    return RollbackResult::Ok;
}

RollbackResult Peer2PeerBackend::SetUserToken(const char* token)
{
    if (_relay == nullptr) return RollbackResult::Unsupported;
    return _relay->SetUserToken(token);
}

RollbackResult Peer2PeerBackend::SetExtraLatency(int32_t ms)
{
    // Reaches the endpoints that are running at the time of the call.
    for (const auto& endpoint : _endpoints)
        if (endpoint->IsRunning()) endpoint->SetSendLatency(ms);
    if (_relay != nullptr) _relay->SetExtraLatency(ms);
    return RollbackResult::Ok;
}

int32_t Peer2PeerBackend::GetConfirmedFrame()
{
    return _sync.GetLastConfirmedFrame();
}

void Peer2PeerBackend::DeliverRelayEvents()
{
    if (_relay == nullptr) return;
    RelayEvent event;
    while (_relay->PopEvent(&event))
        HandleRelayEvent(event);
}

// Does for a relayed session what the direct constructor and the caller's AddPlayer calls do
// otherwise, now that the relay has named the room size and the local player.
void Peer2PeerBackend::DelayedInit(int32_t num_players, int32_t local_player)
{
    RollbackLog("Delayed Init num_players: %u, local_player: %u.\n", static_cast<unsigned>(num_players),
                static_cast<unsigned>(local_player));
    ROLLBACK_ASSERT(num_players > 0);
    ROLLBACK_ASSERT(num_players <= UDP_MSG_MAX_PLAYERS);
    _num_players = num_players;
    _local_queue = local_player;
    _sync.Configure(_listener, kRollbackPredictionFrames, num_players, _input_size);
    CreateEndpoints(num_players);
    for (ConnectStatus& status : _local_connect_status)
        status = ConnectStatus_Initial();
    for (int32_t i = 1; i <= num_players; i++) {
        int32_t handle = 0;
        // Every endpoint gets the relay's address, so what tells them apart is the queue number.
        // AddPlayer also sets _synchronizing.
        AddPlayer({RollbackPlayerType::Remote, i, _relay_addr.address, _relay_addr.port}, &handle);
    }
    // The loop set up all players as remote, so the local one is turned back here.
    _endpoints[local_player]->MakeLocal();
    // Until this is set, CheckInitialSync does nothing.
    _players_known = true;
}

void Peer2PeerBackend::HandleRelayEvent(const RelayEvent& event)
{
    switch (event.kind) {
    case RelayEvent::kConnected: {
        // Done before the event goes out, so the listener can already use the players from inside
        // it.
        DelayedInit(event.connected.room_size, event.connected.you);
        RollbackEvent info = RollbackEvent_Make(RollbackEventCode::RelayConnected);
        info.relay_connected.local_player = event.connected.you;
        info.relay_connected.num_players = event.connected.room_size;
        _listener->OnEvent(info);
        break;
    }
    case RelayEvent::kConnectionRejected:
        _listener->OnEvent(RollbackEvent_Make(RollbackEventCode::ConnectionRejected));
        break;
    case RelayEvent::kGameFull:
        _listener->OnEvent(RollbackEvent_Make(RollbackEventCode::GameFull));
        break;
    case RelayEvent::kStartGame:
        // A start that arrives again in a running session must not drop any players.
        if (!_synchronizing) break;
        _start_requested = true;
        // Absent players are dropped first; otherwise CheckInitialSync would go on waiting for
        // them.
        DisconnectAbsentEndpoints(static_cast<uint32_t>(event.start_game.peers));
        CheckInitialSync();
        break;
    case RelayEvent::kEndGame: {
        RollbackEvent info = RollbackEvent_Make(RollbackEventCode::GameEnded);
        CopyText(info.game_ended.text, sizeof info.game_ended.text, event.end_game.text, kRelayTextBytes);
        _listener->OnEvent(info);
        break;
    }
    case RelayEvent::kNotSupportedProtocolVersion: {
        RollbackEvent info = RollbackEvent_Make(RollbackEventCode::ProtocolNotSupported);
        info.protocol_not_supported.code = event.not_supported.reason;
        CopyText(info.protocol_not_supported.text, sizeof info.protocol_not_supported.text,
                 event.not_supported.text, kRelayTextBytes);
        _listener->OnEvent(info);
        break;
    }
    case RelayEvent::kChatMsg: {
        char text[kRelayChatBytes];
        // The received text may lack its terminator, so the event is made from a copy that has
        // one.
        CopyText(text, sizeof text, event.chat.text, kRelayChatBytes);
        _listener->OnEvent(RollbackEvent_Chat(event.chat.source, event.chat.destination, text));
        break;
    }
    case RelayEvent::kPlayerPrefs: {
        RollbackEvent info =
            RollbackEvent_PlayerPrefs(event.prefs.player, event.prefs.data, event.prefs.length);
        std::memcpy(info.player_prefs.data, event.prefs.data, sizeof info.player_prefs.data);
        _listener->OnEvent(info);
        break;
    }
    case RelayEvent::kHighLatency:
        _listener->OnEvent(RollbackEvent_Make(RollbackEventCode::HighLatency));
        break;
    }
}

// Gives each datagram to the first endpoint that claims it, players before spectators.
void Peer2PeerBackend::HandleDatagram(const UdpAddress& from, const uint8_t* bytes, int32_t length)
{
    // Through a relay every peer datagram comes from the relay.
    if (_relay != nullptr && !(from == _relay_addr)) {
        RollbackLog("Ignoring a datagram of %d bytes from port %d: not the relay.\n", length, from.port);
        return;
    }
    for (const auto& endpoint : _endpoints) {
        // The content is passed along because the address is not enough: through a relay, all
        // endpoints share the same one.
        if (!endpoint->MatchesSender(from, bytes, length)) continue;
        endpoint->ReceiveMsg(bytes, length);
        return;
    }
    for (int32_t i = 0; i < _num_spectators; i++) {
        if (!_spectators[i]->MatchesSender(from, bytes, length)) continue;
        _spectators[i]->ReceiveMsg(bytes, length);
        return;
    }
    RollbackLog("Ignoring a datagram of %d bytes from port %d: no endpoint has that peer.\n", length,
                from.port);
}

void Peer2PeerBackend::HandleRelayMessage(const UdpAddress& from, const UdpRelayMsg& msg, int32_t length)
{
    RollbackLog("Received relay msg: %u, type: %u.\n", msg.message_id, static_cast<unsigned>(msg.type));
    if (_relay == nullptr) return;
    if (!(from == _relay_addr)) {
        RollbackLog("Ignoring a relay msg from port %d: not the relay.\n", from.port);
        return;
    }
    _relay->ReceiveMsg(msg);
}

// Refreshes the figures at most twice a second, as differences since the last refresh. In between,
// and on the first call, which only records the counters, `stats` keeps what it held.
void Peer2PeerBackend::UpdateStats(RollbackNetworkStats& stats)
{
    if (_num_players <= 0) return;
    const uint32_t now = Rollback_TimeMillis();
    // A _stats_time of 0 means that no counters have been recorded yet. The unsigned difference
    // stays right when the millisecond clock wraps.
    if (_stats_time != 0 && now - _stats_time < 500) return;
    if (_stats_time != 0) {
        const uint32_t dt = std::max<uint32_t>(now - _stats_time, 1);
        // Bits per millisecond equal kilobits per second: 6000 bytes in 500 ms give 48000 / 500 =
        // 96.
        stats.kbits_sent_per_second = (_udp.BytesSent() - _stats_bytes_sent) * 8 / dt;
        stats.kbits_received_per_second = (_udp.BytesReceived() - _stats_bytes_received) * 8 / dt;
        // Scaled from milliseconds to seconds: 60 packets in 500 ms give 120 a second.
        stats.packets_sent_per_second = (_udp.PacketsSent() - _stats_packets_sent) * 1000 / dt;
        stats.packets_received_per_second = (_udp.PacketsReceived() - _stats_packets_received) * 1000 / dt;
        stats.frames_per_second = FrameRateAverage();
        stats.resimulated_frames = _sync.GetResimulatedFrames();
        stats.refused_inputs = _sync.GetRefusedInputs();
        stats.input_delay = _local_queue >= 0 ? _sync.GetQueueFrameDelay(_local_queue) : 0;
        stats.recommended_waits = _total_recommended_waits;
        // -1 stands for a session without a relay.
        stats.relay_round_trip_ms = _relay != nullptr ? _relay->AverageRoundTripMs() : -1;
        stats.peers.clear();
        for (int32_t i = 0; i < _num_players; i++) {
            const UdpProtocol& endpoint = *_endpoints[i];
            // The local player has no peer, so the list can be shorter than the number of players;
            // each entry carries its queue number for that reason.
            if (!endpoint.HasPeer()) continue;
            stats.peers.push_back({i, endpoint.LocalFrameAdvantage(), endpoint.RoundTripTime(),
                                   endpoint.RemoteFrameRate(), endpoint.RemoteInputDelay()});
        }
    }
    // The counters only grow, so their present values become the base of the next difference.
    _stats_bytes_sent = _udp.BytesSent();
    _stats_bytes_received = _udp.BytesReceived();
    _stats_packets_sent = _udp.PacketsSent();
    _stats_packets_received = _udp.PacketsReceived();
    _stats_time = now;
}
