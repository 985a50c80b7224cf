// udp_test.cpp: the transport: which datagrams reach the owner as relay messages and which
// raw, the receive loop's end at the first failed receive, and a socket that could not be
// bound.
#include "loopback_socket.h"
#include "rollback_fakes.h"

#include "rollback/udp.h"
#include "rollback/udp_relay_msg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One callback as it was recorded. Only the member that belongs to the handler is filled: raw
// datagrams leave msg at its defaults, relay messages leave bytes empty, so length is kept for
// both.
struct SReceived
{
    bool relay;
    int32_t length;
    std::vector<uint8_t> bytes; // raw datagrams
    UdpRelayMsg msg;            // relay messages
};

// Both handlers append to one vector, so the order between raw datagrams and relay messages is
// kept and a test can match entry i with the i-th datagram sent.
class RecordingCallbacks : public Udp::Callbacks
{
  public:
    void HandleDatagram(const UdpAddress& from, const uint8_t* bytes, int32_t length) override
    {
        // The bytes are copied, so the record does not depend on the receive buffer after the
        // callback returns.
        received.push_back({false, length, std::vector<uint8_t>(bytes, bytes + length), {}});
    }
    void HandleRelayMessage(const UdpAddress& from, const UdpRelayMsg& msg, int32_t length) override
    {
        received.push_back({true, length, {}, msg});
    }
    std::vector<SReceived> received;
};

// A UdpSocket whose receives are counted.
class CountingSocket : public UdpBackend
{
  public:
    // The counter belongs to the test, because the socket itself is moved into the Udp and can no
    // longer be reached. It has to outlive that Udp.
    explicit CountingSocket(uint16_t port, int32_t* receives) : _socket(port), _receives(receives) {}
    void SendTo(const uint8_t* bytes, int32_t length, int32_t flags, const UdpAddress& to) override
    {
        _socket.SendTo(bytes, length, flags, to);
    }
    int32_t RecvFrom(uint8_t* buffer, UdpAddress* from, int32_t size) override
    {
        // Counted before the receive, so a receive that fails or finds nothing counts too.
        ++*_receives;
        return _socket.RecvFrom(buffer, from, size);
    }

  private:
    UdpSocket _socket;
    int32_t* _receives;
};

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(Udp, TheRelayMagicAloneMakesARelayMessage)
{
    PollSinkList sinks;
    RecordingCallbacks owner;
    Udp udp;
    const uint16_t port = InitLoopbackUdp(udp, &sinks, &owner);
    LoopbackSocket peer;

    std::vector<uint8_t> ping(24);
    UdpRelayMsg msg = UdpRelayMsg_Make(UdpRelayMsgType::Ping);
    msg.message_id = 7;
    msg.ping.time = 0x1122334455667788ull;
    // The 24 bytes are only room to encode into; the vector is then cut to the length the encoder
    // returned, which is the length the owner must be told.
    ping.resize(static_cast<size_t>(UdpRelayMsg_Encode(msg, ping.data(), static_cast<int32_t>(ping.size()))));
    std::vector<uint8_t> direct(20, 0); // a direct peer message starts with four zero bytes
    direct[9] = 7;

    struct SCase
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool relay;
    };
    // The first two rows stand on either side of the limit: seven bytes are still raw, the eighth
    // completes the magic and makes a relay message even with nothing behind it.
    const SCase kCases[] = {{"seven bytes of the magic", Bytes("zubrela"), false},
                            {"the magic alone", Bytes("zubrelay"), true},
                            {"a whole ping", ping, true},
                            {"the magic misspelt", Bytes("zubrelaX and more"), false},
                            {"a direct peer message", direct, false},
                            {"an empty datagram", {}, false}};
    // Everything is sent before the single poll, so one OnPoll has to drain all six datagrams, and
    // the empty one must not be taken for the end of the queue.
    for (const SCase& c : kCases)
        peer.SendTo(port, c.bytes);
    const std::string log = LogOf([&] { EXPECT_TRUE(udp.OnPoll()); });
    // An assertion rather than an expectation, since the loop and the checks after it index
    // received.
    ASSERT_EQ(owner.received.size(), std::size(kCases)) << log;
    for (size_t i = 0; i < std::size(kCases); i++) {
        const SReceived& got = owner.received[i];
        EXPECT_EQ(got.relay, kCases[i].relay) << kCases[i].what;
        EXPECT_EQ(got.length, static_cast<int32_t>(kCases[i].bytes.size())) << kCases[i].what;
        if (!got.relay) {
            EXPECT_EQ(got.bytes, kCases[i].bytes) << kCases[i].what;
        }
    }
    // Index 1 is the bare magic. It carries no fields, so what is read here are the values a
    // message has when the datagram ends early.
    const UdpRelayMsg& bare = owner.received[1].msg;
    EXPECT_EQ(bare.type, UdpRelayMsgType::None);
    EXPECT_EQ(bare.message_id, 0u);
    EXPECT_EQ(std::vector<uint8_t>(bare.version, bare.version + 3), (std::vector<uint8_t>{1, 7, 0}));
    // The body is compared as raw bytes from request_info on, over the size of prefs: as many
    // zeros as bytes means that nothing in it was left unset.
    const uint8_t* body = reinterpret_cast<const uint8_t*>(&bare) + offsetof(UdpRelayMsg, request_info);
    EXPECT_EQ(std::count(body, body + sizeof bare.prefs, 0), static_cast<long>(sizeof bare.prefs));
    const UdpRelayMsg& whole = owner.received[2].msg;
    EXPECT_EQ(whole.type, UdpRelayMsgType::Ping);
    EXPECT_EQ(whole.message_id, 7u);
    EXPECT_EQ(whole.ping.time, 0x1122334455667788ull);
    // The count covers raw and relay datagrams alike, the empty one included.
    EXPECT_EQ(udp.PacketsReceived(), std::size(kCases));
}

TEST(Udp, AnIdlePollReceivesOnceAndLogsNothing)
{
    PollSinkList sinks;
    RecordingCallbacks owner;
    int32_t receives = 0;
    Udp udp;
    // Wrapped only to keep the lines Init logs out of the log checked below.
    LogOf([&] { udp.Init(std::make_unique<CountingSocket>(0, &receives), &sinks, &owner); });
    // Polled through the sink list and not by calling OnPoll, so the receive counted below also
    // shows that Init registered the Udp there.
    const std::string log = LogOf([&] { EXPECT_TRUE(sinks.Pump() == false); });
    EXPECT_EQ(receives, 1);
    EXPECT_EQ(log, "");
    EXPECT_TRUE(owner.received.empty());
}

TEST(Udp, ADatagramTooLongForTheBufferEndsTheLoopAndIsLost)
{
    PollSinkList sinks;
    RecordingCallbacks owner;
    Udp udp;
    const uint16_t port = InitLoopbackUdp(udp, &sinks, &owner);
    LoopbackSocket peer;
    // One byte more than the receive buffer holds.
    peer.SendTo(port, std::vector<uint8_t>(kUdpReceiveBufferBytes + 1, 1));
    peer.SendTo(port, Bytes("after"));
    udp.OnPoll();
    EXPECT_TRUE(owner.received.empty()) << "the loop ends at the failed receive";
    // The long datagram was used up by the failed receive, while the one behind it stayed queued;
    // this poll therefore delivers exactly one.
    udp.OnPoll();
    ASSERT_EQ(owner.received.size(), 1u);
    EXPECT_EQ(owner.received[0].bytes, Bytes("after"));

    // Through the real socket the failure is logged with the system's number.
    RecordingCallbacks second_owner;
    PollSinkList second_sinks;
    // Init opens the real socket from a port number, so the port is picked beforehand to give the
    // peer a target.
    const uint16_t free_port = FreeLoopbackPort();
    Udp real;
    LogOf([&] { real.Init(free_port, &second_sinks, &second_owner); });
    peer.SendTo(free_port, std::vector<uint8_t>(kUdpReceiveBufferBytes + 1, 1));
    const std::string log = LogOf([&] { real.OnPoll(); });
    // The number is logged in decimal and then in hexadecimal: 5 * 16 + 10 = 90.
    EXPECT_TRUE(LogHas(log, "recvfrom WSAGetLastError returned 90 (5a).\n")) << log;
    EXPECT_TRUE(second_owner.received.empty());
}

TEST(Udp, ASocketThatCouldNotBindFailsEveryPollWithNoSocket)
{
    // A port held by a socket bound without SO_REUSEADDR.
    LoopbackSocket holder;
    PollSinkList sinks;
    RecordingCallbacks owner;
    Udp udp;
    const std::string bind_log = LogOf([&] { udp.Init(holder.Port(), &sinks, &owner); });
    EXPECT_TRUE(LogHas(bind_log, "UDP could not bind to port " + std::to_string(holder.Port()) + ".\n"))
        << bind_log;
    // Polled twice to show that the failure is reported on each poll, not just on the first.
    for (int poll = 0; poll < 2; poll++) {
        const std::string log = LogOf([&] { udp.OnPoll(); });
        // 10038 is the Winsock code for an operation on something that is not a socket, and 2736
        // is the same number in hexadecimal.
        EXPECT_TRUE(LogHas(log, "recvfrom WSAGetLastError returned 10038 (2736).\n")) << log;
    }
    const uint8_t byte = 0;
    const std::string send_log = LogOf([&] { udp.SendTo(&byte, 1, 0, {kLoopbackAddress, holder.Port()}); });
    EXPECT_TRUE(LogHas(send_log, "unknown error in sendto (erro: -1  wsaerr: 10038).\n")) << send_log;
    EXPECT_TRUE(owner.received.empty());
}

TEST(Udp, BindingPortZeroLogsThePortTheSystemChose)
{
    PollSinkList sinks;
    RecordingCallbacks owner;
    Udp udp;
    const std::string log = LogOf([&] { udp.Init(0, &sinks, &owner); });
    EXPECT_TRUE(LogHas(log, "UDP bound to port ")) << log;
    // The line must name the port in use, not the zero that was asked for. The check above is
    // needed as well, since an empty log would pass this one.
    EXPECT_FALSE(LogHas(log, "UDP bound to port 0.\n")) << log;
}

} // namespace
