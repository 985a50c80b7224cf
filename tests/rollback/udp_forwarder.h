// udp_forwarder.h: stands between the endpoints of a direct session on 127.0.0.1. For each
// ordered pair (i, j) it holds a socket: endpoint i sends to PortFor(i, j) to reach j, and
// what arrives there leaves through the socket of (j, i), the address j trusts for i. Each
// endpoint's own address is learnt from its first datagram. It can drop a seeded share of
// the game's datagrams, hold each for a fixed time, and inject hand-made datagrams that j
// takes for i's.
#pragma once

#include "loopback_socket.h"

#include "os/os_clock.h"
#include "rollback/udp_msg.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

class UdpForwarder
{
  public:
    struct SOptions
    {
        double drop_share = 0; // of the datagrams, sync messages spared
        int32_t hold_ms = 0;   // real time each datagram waits
        uint32_t seed = 1;
    };

    UdpForwarder(int32_t endpoints, SOptions options)
        : _n(endpoints), _options(options), _random(options.seed)
    {
        for (int32_t i = 0; i < _n * _n; i++)
            _sockets.push_back(std::make_unique<LoopbackSocket>());
        _ports.assign(static_cast<size_t>(_n), 0);
        _last.assign(static_cast<size_t>(_n * _n), {});
    }

    uint16_t PortFor(int32_t from, int32_t to) const { return Socket(from, to).Port(); }

    void Pump()
    {
        uint8_t buffer[2048];
        for (int32_t from = 0; from < _n; from++) {
            for (int32_t to = 0; to < _n; to++) {
                uint16_t port = 0;
                for (int32_t length;
                     (length = Socket(from, to).Receive(buffer, sizeof buffer, &port)) >= 0;) {
                    _ports[static_cast<size_t>(from)] = port;
                    _last[static_cast<size_t>(from * _n + to)].assign(buffer, buffer + length);
                    const bool sync = length > kMsgType && (buffer[kMsgType] == 1 || buffer[kMsgType] == 2);
                    if (!sync &&
                        std::uniform_real_distribution<double>(0, 1)(_random) < _options.drop_share) {
                        dropped++;
                        continue;
                    }
                    _held.push_back({OsClock_NowMicros() + _options.hold_ms * 1000, from, to,
                                     std::vector<uint8_t>(buffer, buffer + length)});
                }
            }
        }
        const int64_t now = OsClock_NowMicros();
        while (!_held.empty() && _held.front().due <= now) {
            const SHeld& datagram = _held.front();
            Inject(datagram.from, datagram.to, datagram.bytes);
            forwarded++;
            _held.pop_front();
        }
    }

    // Sends `bytes` to `to` from the address it trusts for `from` (once `to` is known).
    void Inject(int32_t from, int32_t to, const std::vector<uint8_t>& bytes)
    {
        const uint16_t port = _ports[static_cast<size_t>(to)];
        if (port != 0) Socket(to, from).SendTo(port, bytes);
    }
    bool Knows(int32_t endpoint) const { return _ports[static_cast<size_t>(endpoint)] != 0; }
    uint16_t EndpointPort(int32_t endpoint) const { return _ports[static_cast<size_t>(endpoint)]; }

    // The last datagram seen from `from` to `to`.
    const std::vector<uint8_t>& Last(int32_t from, int32_t to) const
    {
        return _last[static_cast<size_t>(from * _n + to)];
    }

    int32_t forwarded = 0;
    int32_t dropped = 0;

  private:
    struct SHeld
    {
        int64_t due;
        int32_t from, to;
        std::vector<uint8_t> bytes;
    };

    LoopbackSocket& Socket(int32_t from, int32_t to) const
    {
        return *_sockets[static_cast<size_t>(from * _n + to)];
    }

    int32_t _n;
    SOptions _options;
    std::mt19937 _random;
    std::vector<std::unique_ptr<LoopbackSocket>> _sockets; // (from, to) at from * n + to
    std::vector<uint16_t> _ports;                          // each endpoint's own, learnt
    std::vector<std::vector<uint8_t>> _last;               // by (from, to)
    std::deque<SHeld> _held;
};
