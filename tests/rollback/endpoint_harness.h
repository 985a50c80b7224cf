// endpoint_harness.h: one peer endpoint on a transport of its own (EndpointSide), and the
// far side played by the test with hand-made messages (RawPeer). Everything runs on
// 127.0.0.1 and is pumped by the test itself.
#pragma once

#include "loopback_socket.h"

#include "os/os_clock.h"
#include "rollback/udp.h"
#include "rollback/udp_msg.h"
#include "rollback/udp_proto.h"
#include "rollback/wire_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Pumps until `done` or two seconds of real time have passed; answers `done`.
inline bool PumpUntil(const std::function<bool()>& done, const std::function<void()>& pump)
{
    const int64_t deadline = OsClock_NowMicros() + 2'000'000;
    while (!done()) {
        if (OsClock_NowMicros() > deadline) return false;
        pump();
        OsClock_SleepMicros(200);
    }
    return true;
}

// Polls a few times over a few milliseconds: long enough for a loopback datagram.
template <typename Side> void Settle(Side& side)
{
    for (int i = 0; i < 10; i++) {
        side.Poll();
        OsClock_SleepMicros(300);
    }
}

class EndpointSide : public Udp::Callbacks
{
  public:
    EndpointSide() { port = InitLoopbackUdp(udp, &sinks, this); }

    void Connect(uint16_t peer_port, int32_t queue = 0)
    {
        for (ConnectStatus& record : status)
            record = ConnectStatus_Initial();
        endpoint.Init(&udp, &sinks, queue, kLoopbackAddress, peer_port, status, 0);
    }
    void HandleDatagram(const UdpAddress& from, const uint8_t* bytes, int32_t length) override
    {
        if (endpoint.MatchesSender(from, bytes, length))
            endpoint.ReceiveMsg(bytes, length);
        else
            strangers++;
    }
    void Poll()
    {
        sinks.Pump();
        EndpointEvent event;
        while (endpoint.PopEvent(&event))
            events.push_back(event);
    }
    int32_t Count(EndpointEvent::Kind kind) const
    {
        int32_t count = 0;
        for (const EndpointEvent& event : events)
            count += event.kind == kind;
        return count;
    }

    PollSinkList sinks;
    Udp udp;
    UdpProtocol endpoint;
    ConnectStatus status[UDP_MSG_MAX_PLAYERS];
    uint16_t port = 0;
    std::vector<EndpointEvent> events;
    int32_t strangers = 0; // datagrams from elsewhere
};

class RawPeer
{
  public:
    // Every datagram waiting.
    std::vector<std::vector<uint8_t>> Receive()
    {
        std::vector<std::vector<uint8_t>> got;
        uint8_t buffer[2048];
        for (int32_t length; (length = socket.Receive(buffer, sizeof buffer, nullptr)) >= 0;)
            got.emplace_back(buffer, buffer + length);
        return got;
    }
    // The next datagram of `type`, calling `pump` while none has come.
    std::vector<uint8_t> Await(const std::function<void()>& pump, UdpMsgType type)
    {
        std::vector<uint8_t> found;
        PumpUntil(
            [&] {
                for (std::vector<uint8_t>& datagram : Receive())
                    if (found.empty() && datagram.size() > 9 &&
                        datagram[kMsgType] == static_cast<uint8_t>(type))
                        found = std::move(datagram);
                return !found.empty();
            },
            pump);
        return found;
    }
    std::vector<uint8_t> Await(EndpointSide& side, UdpMsgType type)
    {
        return Await([&] { side.Poll(); }, type);
    }
    // Answers five sync requests of whatever `pump` drives, on `port`.
    void AnswerSync(const std::function<void()>& pump, uint16_t port)
    {
        for (int round = 0; round < 5; round++) {
            const std::vector<uint8_t> request = Await(pump, UdpMsgType::SyncRequest);
            ASSERT_FALSE(request.empty()) << "round " << round;
            UdpMsg reply(UdpMsgType::SyncReply);
            reply.SetU32(kMsgSyncRandom, Wire_Read32(request.data() + kMsgSyncRandom));
            Send(port, reply);
        }
    }
    // Sends `msg` with this peer's magic and the next sequence (or `sequence`), cut to
    // `length` bytes when that is not negative.
    void Send(uint16_t to, UdpMsg& msg, int32_t length = -1, int32_t sequence = -1)
    {
        msg.SetU16(kMsgMagic, magic);
        msg.SetU16(kMsgSequence, static_cast<uint16_t>(sequence >= 0 ? sequence : next_seq++));
        socket.SendTo(to, msg.bytes, length >= 0 ? length : msg.PacketSize());
    }
    // Answers the side's five sync requests; the side then runs with this peer's magic.
    void Handshake(EndpointSide& side)
    {
        side.endpoint.StartSync();
        AnswerSync([&] { side.Poll(); }, side.port);
        ASSERT_TRUE(PumpUntil([&] { return side.endpoint.IsRunning(); }, [&] { side.Poll(); }));
    }

    LoopbackSocket socket;
    uint16_t magic = 0x5A5A;
    uint16_t next_seq = 0;
};
