// udp_relay_proto_test.cpp: the client side of the relay protocol against the test relay:
// the round-trip measurement and the join, refusals by reason, a room the client cannot
// hold, ordered delivery of chat, the chat pace and the preferences limit.
#include "endpoint_harness.h"
#include "rollback_fakes.h"
#include "test_relay.h"

#include "rollback/udp_relay_proto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the client's relay protocol against a scripted TestRelay over loopback UDP, one test per
// rule of the protocol. This class owns the client end: its socket passes relay messages to the
// protocol object, and Poll pumps the sinks and moves the resulting events into a list the tests
// read. PumpBoth alternates client and server until a condition holds, and Join uses it to reach
// an answered state with an empty event list. Tests about timing move the clock with ClockShift
// instead of sleeping, and look at what the relay received.
class RelayClientSide : public Udp::Callbacks
{
  public:
    explicit RelayClientSide(uint16_t relay_port)
    {
        port = InitLoopbackUdp(udp, &sinks, this);
        // The protocol keeps using the udp member, so the socket is set up first. The 1 and 42 are
        // the relay_mode and relay_value that the relay later sees in RequestInfo.
        relay = std::make_unique<UdpRelayProtocol>(&udp, 1, kLoopbackAddress, relay_port, 42, false);
        sinks.Add(relay.get());
    }
    void HandleDatagram(const UdpAddress& from, const uint8_t* bytes, int32_t length) override {}
    void HandleRelayMessage(const UdpAddress& from, const UdpRelayMsg& msg, int32_t length) override
    {
        relay->ReceiveMsg(msg);
    }
    void Poll()
    {
        sinks.Pump();
        RelayEvent event;
        // Drains the queue completely, since one pump can produce several events, as when a late
        // chat releases the one waiting behind it.
        while (relay->PopEvent(&event))
            events.push_back(event);
    }

    // Members are destroyed in reverse order, so the protocol goes before the socket it points to,
    // and the socket before the sink list it was given. Keep this order.
    PollSinkList sinks;
    Udp udp;
    std::unique_ptr<UdpRelayProtocol> relay;
    uint16_t port = 0;
    std::vector<RelayEvent> events;
};

// Pumps both sides until `done`.
bool PumpBoth(RelayClientSide& client, TestRelay& server, const std::function<bool()>& done)
{
    bool ok = false;
    // LogOf takes in what is logged while pumping; the text is dropped here, so a test that needs
    // the log must call LogOf itself.
    LogOf([&] {
        ok = PumpUntil(done, [&] {
            client.Poll();
            server.Pump();
        });
    });
    return ok;
}

// A client the relay has answered: room of two, player 0.
void Join(RelayClientSide& client, TestRelay& server)
{
    ASSERT_TRUE(
        PumpBoth(client, server, [&] { return client.relay->GetState() == UdpRelayProtocol::kAnswered; }));
    // kAnswered is also the state after a refusal, so only the event shows that the client really
    // joined.
    ASSERT_EQ(client.events.size(), 1u);
    ASSERT_EQ(client.events[0].kind, RelayEvent::kConnected);
    // Lets the tests count and index later events from zero.
    client.events.clear();
}

TEST(UdpRelayProtocol, ThreePingsMeasureTheRoundTripThenOnePingASecond)
{
    ClockShift clock;
    // The relay stays silent on pings so that the test can send each pong itself and decide how
    // long the round trip lasts.
    TestRelay server({.answer_pings = false});
    RelayClientSide client(server.Port());
    const uint32_t round_trips[3] = {10, 20, 60};
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(PumpBoth(client, server, [&] {
            // An exact count: a further ping sent before the pong would overshoot it and the wait
            // would fail.
            return server.Received(UdpRelayMsgType::Ping).size() == static_cast<size_t>(i + 1);
        }));
        // The clock moves between the ping's arrival and its pong. The pong echoes the ping's own
        // time, so the client sees this step as the round trip.
        clock.Advance(round_trips[i]);
        UdpRelayMsg pong = UdpRelayMsg_Make(UdpRelayMsgType::Pong);
        pong.ping.time = server.Received(UdpRelayMsgType::Ping).back().msg.ping.time;
        server.SendToPort(client.port, pong, false);
    }
    ASSERT_TRUE(
        PumpBoth(client, server, [&] { return !server.Received(UdpRelayMsgType::RequestInfo).empty(); }));
    const auto requests = server.Received(UdpRelayMsgType::RequestInfo);
    // The average of 10, 20 and 60, plus the real time the pumping itself took (a loaded
    // machine adds a few milliseconds to each round trip).
    EXPECT_GE(requests.front().msg.request_info.round_trip_ms, 30u);
    // (10 + 20 + 60) / 3 = 30, with 15 ms of room for pumping. The range also excludes the last
    // sample, 60, and the middle one, 20.
    EXPECT_LT(requests.front().msg.request_info.round_trip_ms, 45u) << "the average of 10, 20 and 60";
    EXPECT_EQ(requests.front().msg.request_info.relay_mode, 1u);
    EXPECT_EQ(requests.front().msg.request_info.relay_value, 42u);
    EXPECT_EQ(server.Received(UdpRelayMsgType::Ping).size(), 3u);
    // The request must come after the whole measurement, since it carries the average.
    for (const auto& got : server.received) {
        if (got.msg.type == UdpRelayMsgType::Ping) {
            EXPECT_LT(got.time, requests.front().time);
        }
    }

    UdpRelayMsg info = UdpRelayMsg_Make(UdpRelayMsgType::ResponseInfo);
    info.response_info.room_size = 2;
    server.SendToPort(client.port, info);
    ASSERT_TRUE(
        PumpBoth(client, server, [&] { return client.relay->GetState() == UdpRelayProtocol::kAnswered; }));
    const size_t pings = server.Received(UdpRelayMsgType::Ping).size();
    // Stops 10 ms short of the one-second interval, which leaves a little room for real time spent
    // pumping.
    clock.Advance(990);
    PumpBoth(client, server, [] { return true; });
    EXPECT_EQ(server.Received(UdpRelayMsgType::Ping).size(), pings) << "not yet a second";
    // The first step brings the shift to 990 + 1001 = 1991 ms, past one second but short of two,
    // so exactly one ping is due. The second step makes the next one due.
    for (int second = 1; second <= 2; second++) {
        clock.Advance(1001);
        ASSERT_TRUE(PumpBoth(
            client, server, [&] { return server.Received(UdpRelayMsgType::Ping).size() == pings + second; }));
    }
}

TEST(UdpRelayProtocol, WithoutAPongTheMeasurementStartsOverAfterTwoSeconds)
{
    ClockShift clock;
    TestRelay server({.answer_pings = false});
    RelayClientSide client(server.Port());
    ASSERT_TRUE(PumpBoth(client, server, [&] { return server.Received(UdpRelayMsgType::Ping).size() == 1; }));
    // One millisecond below the limit, so the client must neither ping again nor leave its waiting
    // state.
    clock.Advance(1999);
    for (int i = 0; i < 5; i++)
        PumpBoth(client, server, [] { return true; });
    EXPECT_EQ(server.Received(UdpRelayMsgType::Ping).size(), 1u);
    EXPECT_EQ(client.relay->GetState(), UdpRelayProtocol::kAwaitingPong);
    // Now 1999 + 2 = 2001 ms have been added, which is past the two seconds.
    clock.Advance(2);
    ASSERT_TRUE(PumpBoth(client, server, [&] { return server.Received(UdpRelayMsgType::Ping).size() == 2; }));
    EXPECT_EQ(client.relay->GetState(), UdpRelayProtocol::kAwaitingPong) << "the first of three new pings";
}

TEST(UdpRelayProtocol, ARefusalSaysWhyByItsReason)
{
    struct SCase
    {
        int32_t reason;
        RelayEvent::Kind kind;
    };
    // Reasons 4 and 6 have events of their own, 0 and 7 both mean a full game, and 2, 3 and 5 fall
    // to the general rejection.
    constexpr SCase kCases[] = {
        {4, RelayEvent::kNotSupportedProtocolVersion},
        {6, RelayEvent::kHighLatency},
        {0, RelayEvent::kGameFull},
        {7, RelayEvent::kGameFull},
        {2, RelayEvent::kConnectionRejected},
        {3, RelayEvent::kConnectionRejected},
        {5, RelayEvent::kConnectionRejected},
    };
    for (const SCase& c : kCases) {
        TestRelay server({.reject_reason = c.reason});
        RelayClientSide client(server.Port());
        ASSERT_TRUE(PumpBoth(client, server, [&] { return !client.events.empty(); })) << c.reason;
        EXPECT_EQ(client.events[0].kind, c.kind) << c.reason;
        // A refusal counts as an answer too; callers must tell it from a join by the event.
        EXPECT_EQ(client.relay->GetState(), UdpRelayProtocol::kAnswered);
        if (c.kind == RelayEvent::kNotSupportedProtocolVersion) {
            EXPECT_EQ(client.events[0].not_supported.reason, 4);
            EXPECT_STREQ(client.events[0].not_supported.text, "relay says no (4)");
        }
    }
}

TEST(UdpRelayProtocol, ARoomTheClientCannotHoldIsARefusal)
{
    struct SCase
    {
        int32_t room_size;
        int32_t you;
        bool joins;
    };
    // A room is accepted with 1 to 4 places and a player index below its size. So {4, 3} is the
    // last place of the largest room, while {2, 2} points one past the end of a room of two.
    constexpr SCase kCases[] = {{5, 0, false}, {0, 0, false}, {2, 2, false}, {4, 3, true}, {1, 0, true}};
    for (const SCase& c : kCases) {
        // Without an automatic answer, the response built below is the one that decides the case.
        TestRelay server({.answer_requests = false});
        RelayClientSide client(server.Port());
        ASSERT_TRUE(
            PumpBoth(client, server, [&] { return !server.Received(UdpRelayMsgType::RequestInfo).empty(); }));
        UdpRelayMsg info = UdpRelayMsg_Make(UdpRelayMsgType::ResponseInfo);
        info.response_info.room_size = static_cast<uint8_t>(c.room_size);
        info.response_info.you = static_cast<uint8_t>(c.you);
        server.SendToPort(client.port, info);
        // Pumps by hand rather than through PumpBoth because the log text is checked afterwards.
        const std::string log = LogOf([&] {
            PumpUntil([&] { return !client.events.empty(); },
                      [&] {
                          client.Poll();
                          server.Pump();
                      });
        });
        ASSERT_FALSE(client.events.empty()) << c.room_size << " " << c.you;
        EXPECT_EQ(client.events[0].kind, c.joins ? RelayEvent::kConnected : RelayEvent::kConnectionRejected)
            << c.room_size << " " << c.you;
        // Checks both directions: a refused room must log the line, and an accepted one must not.
        EXPECT_EQ(LogHas(log, "Rejecting relay response-info"), !c.joins) << log;
    }
}

TEST(UdpRelayProtocol, ChatIsDeliveredInOrderAndOnce)
{
    TestRelay server({});
    RelayClientSide client(server.Port());
    Join(client, server);
    auto chat = [&](uint32_t sequence, const char* text) {
        UdpRelayMsg msg = UdpRelayMsg_Make(UdpRelayMsgType::ChatMsg);
        msg.chat.source = 1;
        msg.chat.destination = 0;
        msg.chat.sequence = sequence;
        std::strcpy(msg.chat.text, text);
        server.SendToPort(client.port, msg);
        // LastId has to be read straight after the send, before another message replaces it; the
        // id is what Acked is asked about.
        return server.LastId();
    };
    const uint32_t second = chat(1, "second");
    // An acknowledgement means received, not delivered: chat 1 is acknowledged while it is still
    // held back.
    ASSERT_TRUE(PumpBoth(client, server, [&] { return server.Acked(second); }));
    EXPECT_TRUE(client.events.empty()) << "chat 1 waits for chat 0";
    chat(0, "first");
    ASSERT_TRUE(PumpBoth(client, server, [&] { return client.events.size() == 2; }));
    EXPECT_STREQ(client.events[0].chat.text, "first");
    EXPECT_STREQ(client.events[1].chat.text, "second");
    const uint32_t again = chat(0, "first again");
    ASSERT_TRUE(PumpBoth(client, server, [&] { return server.Acked(again); }));
    // Gives a wrongly delivered duplicate further passes to show up before the events are counted.
    for (int i = 0; i < 5; i++)
        PumpBoth(client, server, [] { return true; });
    EXPECT_EQ(client.events.size(), 2u) << "a second chat 0 is acknowledged and dropped";
}

TEST(UdpRelayProtocol, TwoChatsOfOneFrameLeaveAtLeast100MsApart)
{
    ClockShift clock;
    TestRelay server({});
    RelayClientSide client(server.Port());
    Join(client, server);
    LogOf([&] {
        client.relay->SendChat("one", -1);
        client.relay->SendChat("two", -1);
    });
    ASSERT_TRUE(
        PumpBoth(client, server, [&] { return server.Received(UdpRelayMsgType::ChatMsg).size() == 1; }));
    // 99 ms is one short of the pace, so the second chat must still be queued on the client.
    clock.Advance(99);
    for (int i = 0; i < 5; i++)
        PumpBoth(client, server, [] { return true; });
    ASSERT_EQ(server.Received(UdpRelayMsgType::ChatMsg).size(), 1u);
    clock.Advance(1);
    ASSERT_TRUE(
        PumpBoth(client, server, [&] { return server.Received(UdpRelayMsgType::ChatMsg).size() == 2; }));
    const auto chats = server.Received(UdpRelayMsgType::ChatMsg);
    EXPECT_STREQ(chats[0].msg.chat.text, "one");
    EXPECT_STREQ(chats[1].msg.chat.text, "two");
    EXPECT_GE(chats[1].time - chats[0].time, 100u);
    EXPECT_EQ(chats[0].msg.chat.source, -1);
    // Sequences start at 0, so the second chat carries 1, the numbering that ordered delivery
    // relies on.
    EXPECT_EQ(chats[1].msg.chat.sequence, 1u);
}

TEST(UdpRelayProtocol, PreferencesLongerThan800BytesArriveAs800)
{
    TestRelay server({});
    RelayClientSide client(server.Port());
    Join(client, server);
    UdpRelayMsg prefs = UdpRelayMsg_Make(UdpRelayMsgType::PlayerPrefs);
    prefs.prefs.player = 1;
    // Claims more than the data field holds; the event must report the 800 bytes that really
    // arrived.
    prefs.prefs.length = 1000;
    for (int i = 0; i < kRelayPrefsBytes; i++)
        prefs.prefs.data[i] = static_cast<uint8_t>(i);
    server.SendToPort(client.port, prefs);
    ASSERT_TRUE(PumpBoth(client, server, [&] { return !client.events.empty(); }));
    const RelayEvent& event = client.events[0];
    ASSERT_EQ(event.kind, RelayEvent::kPlayerPrefs);
    EXPECT_EQ(event.prefs.length, 800);
    EXPECT_EQ(event.prefs.player, 1);
    // The pattern repeats after 256 values, so the last byte is 799 - 3 * 256 = 31. Being nonzero,
    // it shows that the copy reached the end.
    EXPECT_EQ(event.prefs.data[799], static_cast<uint8_t>(799));
}

} // namespace
