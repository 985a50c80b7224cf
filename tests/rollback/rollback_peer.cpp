// rollback_peer.cpp: one player (or spectator) of a network session of the toy game, for
// the process tests; not installed. Every address is 127.0.0.1. It prints what it lives
// through on standard output, one line each, and its rollback log goes where the switches
// say. It runs until its standard input closes.
//
//   rollback_peer --players N --input-size S --frames F [--seed S]
//     direct:    --me P --port L --peer Q:PORT ... [--spectator PORT ...]
//     relayed:   --relay PORT
//     spectator: --spectate PORT --port L
//     options:   --delay D (negative: automatic) --checksums --timeout MS --notify MS
//                --fps N (frames a second at most; unpaced without)
//
// Lines: "running", "frame F" every 25 frames, "event CODE PLAYER", "sync RESULT" (a
// spectator's answers while it waits), once the last frame is confirmed "disconnected P ZERO
// NONZERO" for each player it saw disconnected and then "done FRAME HASH", "bye" at the end.
#include "toy_game.h"

#include "os/os_clock.h"
#include "rollback/rollback_session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kLoopback = 0x0100007F; // 127.0.0.1 as it stands in memory

struct SOptions
{
    int32_t players = 2;
    int32_t input_size = 1;
    int32_t frames = 600;
    uint32_t seed = 1;
    int32_t me = 0; // 1-based; 0: none
    uint16_t port = 0;
    std::vector<std::pair<int32_t, uint16_t>> peers;
    std::vector<uint16_t> spectators;
    uint16_t relay = 0;
    uint16_t spectate = 0;
    bool set_delay = false;
    int32_t delay = 0;
    bool checksums = false;
    int32_t timeout = -1;
    int32_t notify = -1;
    int32_t fps = 0;
};

SOptions Parse(int argc, char** argv)
{
    SOptions options;
    for (int i = 1; i < argc; i++) {
        const std::string name = argv[i];
        if (name == "--checksums") {
            options.checksums = true;
            continue;
        }
        if (i + 1 >= argc) break;
        const char* value = argv[++i];
        if (name == "--players") options.players = std::atoi(value);
        if (name == "--input-size") options.input_size = std::atoi(value);
        if (name == "--frames") options.frames = std::atoi(value);
        if (name == "--seed") options.seed = static_cast<uint32_t>(std::atoi(value));
        if (name == "--me") options.me = std::atoi(value);
        if (name == "--port") options.port = static_cast<uint16_t>(std::atoi(value));
        if (name == "--peer") {
            const char* colon = std::strchr(value, ':');
            if (colon != nullptr)
                options.peers.emplace_back(std::atoi(value), static_cast<uint16_t>(std::atoi(colon + 1)));
        }
        if (name == "--spectator") options.spectators.push_back(static_cast<uint16_t>(std::atoi(value)));
        if (name == "--relay") options.relay = static_cast<uint16_t>(std::atoi(value));
        if (name == "--spectate") options.spectate = static_cast<uint16_t>(std::atoi(value));
        if (name == "--delay") {
            options.set_delay = true;
            options.delay = std::atoi(value);
        }
        if (name == "--timeout") options.timeout = std::atoi(value);
        if (name == "--notify") options.notify = std::atoi(value);
        if (name == "--fps") options.fps = std::atoi(value);
    }
    return options;
}

void Say(const char* format, auto... args)
{
    std::printf(format, args...);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool StdinClosed()
{
    pollfd entry{STDIN_FILENO, POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0) return false;
    char byte;
    return read(STDIN_FILENO, &byte, 1) <= 0;
}

class Peer
{
  public:
    explicit Peer(const SOptions& options)
        : _options(options), _game(options.players, options.input_size, options.seed)
    {
        _game.session = &_session;
        _game.on_event = [this](const RollbackEvent& event) { OnEvent(event); };
    }

    void Create()
    {
        if (_options.spectate != 0) {
            _session.CreateSpectatorSession(&_game, "toy", _options.players, _options.input_size,
                                            _options.port, "127.0.0.1", _options.spectate);
            return;
        }
        if (_options.relay != 0) {
            _session.CreateRelaySession(&_game, "toy", _options.input_size, 1, "127.0.0.1", _options.relay, 7,
                                        "0123abcd-4567-89ef-0123-456789abcdef", true, false);
            _session.SetChecksumReporting(_options.checksums);
            return;
        }
        _session.CreateSession(&_game, "toy", _options.players, _options.input_size, _options.port, 0, false,
                               false);
        int32_t handle = -1;
        _session.AddPlayer({RollbackPlayerType::Local, _options.me, 0, 0}, &handle);
        _game.local_handle = handle;
        for (const auto& [player, port] : _options.peers)
            _session.AddPlayer({RollbackPlayerType::Remote, player, kLoopback, port}, &handle);
        for (const uint16_t port : _options.spectators)
            _session.AddPlayer({RollbackPlayerType::Spectator, 0, kLoopback, port}, &handle);
        Configure();
    }

    void Run()
    {
        while (!StdinClosed()) {
            bool advanced = false;
            if (_start_due) {
                _start_due = false;
                _session.StartGame();
            }
            const int64_t now = OsClock_NowMicros();
            const bool due = _options.fps <= 0 || now >= _next_frame_time;
            if (_game.state.frame >= _options.frames || !due) {
                _session.PollSession();
            } else if (_options.spectate != 0) {
                // A spectator asks for its next frame whether or not it runs yet.
                _session.PollSession();
                advanced = _game.Advance();
                if (_game.last_synchronize != _last_answer) {
                    _last_answer = _game.last_synchronize;
                    Say("sync %d", static_cast<int>(_last_answer));
                }
            } else {
                advanced = _game.RunFrame();
            }
            if (advanced && _options.fps > 0)
                _next_frame_time = std::max(_next_frame_time + 1'000'000 / _options.fps, now);
            if (advanced && _game.state.frame % 25 == 0) Say("frame %d", _game.state.frame);
            if (!_done && Finished()) {
                _done = true;
                // "done" comes last: a test that waits for it has read the lines before.
                for (int32_t p = 0; p < _options.players; p++)
                    if (_game.disconnected_zero_frames[p] + _game.disconnected_nonzero_frames[p] > 0)
                        Say("disconnected %d %d %d", p, _game.disconnected_zero_frames[p],
                            _game.disconnected_nonzero_frames[p]);
                Say("done %d %u", _game.state.frame, _game.state.Hash());
            }
            if (!advanced) OsClock_SleepMicros(500);
        }
        _session.CloseSession();
        Say("bye");
    }

  private:
    void Configure()
    {
        if (_options.set_delay) _session.SetFrameDelay(_options.delay);
        if (_options.timeout >= 0) _session.SetDisconnectTimeout(_options.timeout);
        if (_options.notify >= 0) _session.SetDisconnectNotifyStart(_options.notify);
        _session.SetChecksumReporting(_options.checksums);
    }

    bool Finished()
    {
        if (_game.state.frame < _options.frames) return false;
        if (_options.spectate != 0) return true;
        if (_session.GetConfirmedFrame() < _options.frames - 1) return false;
        // Everything this machine sent has been acknowledged by the players still in.
        for (int32_t p = 0; p < _options.players; p++) {
            if (p == _game.local_handle || _disconnected[p]) continue;
            RollbackPlayerStats stats{};
            _session.GetNetworkStats(p, &stats);
            if (stats.send_queue_length != 0) return false;
        }
        return true;
    }

    void OnEvent(const RollbackEvent& event)
    {
        Say("event %d %d", static_cast<int>(event.code), event.peer.player);
        switch (event.code) {
        case RollbackEventCode::Running:
            Say("running");
            break;
        case RollbackEventCode::PeerDisconnected:
            if (event.peer.player >= 0 && event.peer.player < UDP_MSG_MAX_PLAYERS)
                _disconnected[event.peer.player] = true;
            break;
        case RollbackEventCode::RelayConnected:
            _game.local_handle = event.relay_connected.local_player;
            Configure();
            break;
        case RollbackEventCode::PeerSynchronized:
            // Relayed with a manual start: ask once every other player is in.
            if (_options.relay != 0 && ++_synchronized == _options.players - 1) _start_due = true;
            break;
        default:
            break;
        }
    }

    SOptions _options;
    RollbackSession _session;
    ToyGame _game;
    bool _done = false;
    bool _disconnected[UDP_MSG_MAX_PLAYERS] = {};
    int32_t _synchronized = 0;
    bool _start_due = false;
    int64_t _next_frame_time = 0;                            // with --fps
    RollbackResult _last_answer = RollbackResult::NoSession; // none yet
};

} // namespace

int main(int argc, char** argv)
{
    const SOptions options = Parse(argc, argv);
    Peer peer(options);
    peer.Create();
    peer.Run();
    return 0;
}
