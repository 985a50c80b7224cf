// spectator_backend.cpp: see spectator_backend.h.
#include "rollback/spectator_backend.h"

#include "rollback/endpoint_address.h"
#include "rollback/local_backend.h"
#include "rollback/rollback_log.h"

#include <cstring>

// Follows a match that a host runs. The constructor opens the local port and starts synchronizing
// with the one endpoint, _host. Datagrams arrive through HandleDatagram and go to that endpoint,
// whose events Poll drains; input events land in the ring _inputs under their frame number.
// SynchronizeInput then hands out one frame after another, at the place _next_input_to_send marks,
// and refuses to do so until the host has synchronized.
SpectatorBackend::SpectatorBackend(SessionListener* listener, const char* game_name, uint16_t local_port,
                                   int32_t num_players, int32_t input_size, const char* host_address,
                                   uint16_t host_port)
    : _listener(listener), _input_size(input_size), _num_players(num_players)
{
    // Marks each slot as empty, so that an unfilled one isn't taken for the input of a real frame.
    for (GameInput& input : _inputs)
        input.frame = GameInput::NullFrame;
    _udp.Init(local_port, &_poll_sinks, this);
    uint32_t address = 0;
    if (!ParseAddress(host_address, &address)) RollbackLog("Failed to parse host address %s\n", host_address);
    _host.Init(&_udp, &_poll_sinks, 0, address, host_port, nullptr, 0);
    _host.StartSync();
}

SpectatorBackend::~SpectatorBackend() = default;

RollbackResult SpectatorBackend::Poll()
{
    _poll_sinks.Pump();
    PollHostEvents();
    return RollbackResult::Ok;
}

void SpectatorBackend::PollHostEvents()
{
    EndpointEvent event;
    while (_host.PopEvent(&event))
        HandleHostEvent(event);
}

// Every session event here names the host as player 0.
void SpectatorBackend::HandleHostEvent(const EndpointEvent& event)
{
    RollbackEvent info;
    switch (event.kind) {
    case EndpointEvent::Synchronized:
        // Only the first such event counts; a repeat must not announce Running to the game again.
        if (!_synchronizing) break;
        _listener->OnEvent(RollbackEvent_Peer(RollbackEventCode::PeerSynchronized, 0));
        _listener->OnEvent(RollbackEvent_Make(RollbackEventCode::Running));
        _synchronizing = false;
        break;
    case EndpointEvent::Input:
        _host.SendInputAck();
        // A new frame replaces the one a full ring earlier. The unsigned cast keeps the index from
        // going negative.
        _inputs[static_cast<uint32_t>(event.input.frame) % kInputRing] = event.input;
        break;
    case EndpointEvent::Disconnected:
        _listener->OnEvent(RollbackEvent_Peer(RollbackEventCode::PeerDisconnected, 0));
        break;
    default:
        // Passed on only if the event has a session counterpart; otherwise info is left unused.
        if (EndpointEvent_ToSessionEvent(event, 0, &info)) _listener->OnEvent(info);
        break;
    }
}

RollbackResult SpectatorBackend::SynchronizeInput(uint8_t* out, int32_t size, int32_t* disconnect_flags)
{
    if (_synchronizing) return RollbackResult::NotSynchronized;
    const GameInput& input = _inputs[static_cast<uint32_t>(_next_input_to_send) % kInputRing];
    // The slot still holds an earlier lap or nothing. With kInputRing + 3 wanted, slot 3 keeps
    // frame 3 until the new input arrives.
    if (input.frame < _next_input_to_send) return RollbackResult::PredictionBarrier; // not arrived yet
    // The host is at least a full ring ahead, and the wanted input is gone.
    if (input.frame > _next_input_to_send) return RollbackResult::GeneralFailure;    // overwritten
    const int32_t count = _input_size * _num_players;
    ROLLBACK_ASSERT(size >= _input_size * _num_players);
    // A record holds at most 30 bytes; beyond them the game gets zeros.
    LocalInput_CopyOut(out, size, 0, input.bits, count);
    if (disconnect_flags != nullptr) *disconnect_flags = 0;
    // Advances only on success, so after a PredictionBarrier the next call asks for the same frame
    // again.
    _next_input_to_send++;
    return RollbackResult::Ok;
}

RollbackResult SpectatorBackend::EndFrame()
{
    // SynchronizeInput has already moved on, hence the minus one.
    RollbackLog("End of frame (%d)...\n", _next_input_to_send - 1);
    Poll();
    PollHostEvents();
    return RollbackResult::Ok;
}

RollbackResult SpectatorBackend::AddPlayer(const RollbackPlayer& player, int32_t* handle)
{
    return RollbackResult::Unsupported;
}

RollbackResult SpectatorBackend::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size)
{
    // Answers Ok but drops the bytes: a spectator adds no input to the match.
    return RollbackResult::Ok;
}

RollbackResult SpectatorBackend::DisconnectPlayer(int32_t handle)
{
    return RollbackResult::Unsupported;
}

RollbackResult SpectatorBackend::GetNetworkStats(RollbackPlayerStats* stats, int32_t handle)
{
    return RollbackResult::Unsupported;
}

RollbackResult SpectatorBackend::SetFrameDelay(int32_t frames)
{
    return RollbackResult::Unsupported;
}

RollbackResult SpectatorBackend::SetDisconnectTimeout(int32_t ms)
{
    return RollbackResult::Unsupported;
}

RollbackResult SpectatorBackend::SetDisconnectNotifyStart(int32_t ms)
{
    return RollbackResult::Unsupported;
}

void SpectatorBackend::HandleDatagram(const UdpAddress& from, const uint8_t* bytes, int32_t length)
{
    // The check comes before ReceiveMsg so that a datagram from elsewhere can't change the host
    // endpoint's state.
    if (!_host.MatchesSender(from, bytes, length)) {
        RollbackLog("Ignoring a datagram of %d bytes from port %d: not the host.\n", length, from.port);
        return;
    }
    _host.ReceiveMsg(bytes, length);
}
