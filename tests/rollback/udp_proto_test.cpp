// udp_proto_test.cpp: one peer endpoint against another, or against a far side the test
// plays with hand-made messages: the handshake, the sequence window, input compression and
// acknowledgement, the silence timers, the simulated latency, and datagrams that are short,
// forged or malformed.
#include "endpoint_harness.h"
#include "rollback_fakes.h"

#include "rollback/bit_vector.h"
#include "rollback/udp_proto.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One frame of an input bit area: the bits that change, as (new value, bit index).
using SFrameChanges = std::vector<std::pair<bool, int32_t>>;

// Encodes frames the way an endpoint does. Each change takes 10 bits: a 1, the new value and an
// 8-bit index; a 0 ends the frame. A frame with one change is thus 11 bits and an empty one 1 bit.
// Nothing is range-checked, so tests can also build messages that must be refused.
UdpMsg InputMsg(int32_t generation, int32_t start_frame, int32_t input_size,
                const std::vector<SFrameChanges>& frames)
{
    UdpMsg msg(UdpMsgType::Input);
    msg.SetU32(kMsgStartGeneration, static_cast<uint32_t>(generation));
    msg.SetU32(kMsgStartFrame, static_cast<uint32_t>(start_frame));
    msg.bytes[kMsgInputSize] = static_cast<uint8_t>(input_size);
    // The acknowledgement field of an input message carries the frame times two, so -2 is frame
    // -1.
    msg.SetU32(kMsgAckGeneration, static_cast<uint32_t>(-1));
    msg.SetU32(kMsgAckFrame, static_cast<uint32_t>(-2)); // nothing received yet
    int32_t offset = 0;
    for (const SFrameChanges& frame : frames) {
        for (const auto& [on, index] : frame) {
            BitVector_SetBit(msg.bytes + kMsgBits, &offset);
            if (on)
                BitVector_SetBit(msg.bytes + kMsgBits, &offset);
            else
                BitVector_ClearBit(msg.bytes + kMsgBits, &offset);
            BitVector_WriteNibble(msg.bytes + kMsgBits, index, &offset);
        }
        BitVector_ClearBit(msg.bytes + kMsgBits, &offset);
    }
    // Written last, when offset holds the total. Some tests overwrite it afterwards to make the
    // count lie.
    msg.SetU16(kMsgNumBits, static_cast<uint16_t>(offset));
    return msg;
}

GameInput Input(int32_t generation, int32_t frame, std::vector<uint8_t> bytes)
{
    GameInput input(bytes.data(), static_cast<int32_t>(bytes.size()));
    input.generation = generation;
    input.frame = frame;
    return input;
}

// Lists the frames in the order the endpoint delivered them, repeats included, so comparing the
// whole list shows a lost, doubled or extra frame.
std::vector<int32_t> InputFrames(const EndpointSide& side)
{
    std::vector<int32_t> frames;
    for (const EndpointEvent& event : side.events)
        if (event.kind == EndpointEvent::Input) frames.push_back(event.input.frame);
    return frames;
}

TEST(UdpProtocol, TwoEndpointsSyncingAtOnceBothRunAfterFiveRoundTripsEach)
{
    EndpointSide a, b;
    a.Connect(b.port);
    b.Connect(a.port);
    // Until the handshake is done every other message is refused: no magic is 0.
    std::string log = LogOf([&] {
        a.endpoint.SendInputAck();
        Settle(b);
    });
    EXPECT_TRUE(LogHas(log, "recv rejecting input ack.\n")) << log;

    log = LogOf([&] {
        a.endpoint.StartSync();
        b.endpoint.StartSync();
        EXPECT_TRUE(PumpUntil([&] { return a.endpoint.IsRunning() && b.endpoint.IsRunning(); },
                              [&] {
                                  a.Poll();
                                  b.Poll();
                              }));
    });
    for (const EndpointSide* side : {&a, &b}) {
        EXPECT_EQ(side->Count(EndpointEvent::Connected), 1);
        EXPECT_EQ(side->Count(EndpointEvent::Synchronized), 1);
        // The first four replies raise Synchronizing with a count; the fifth raises Synchronized
        // instead, so 5 is not in the list.
        std::vector<int32_t> counts;
        for (const EndpointEvent& event : side->events)
            if (event.kind == EndpointEvent::Synchronizing) {
                counts.push_back(event.count);
                EXPECT_EQ(event.total, 5);
            }
        EXPECT_EQ(counts, (std::vector<int32_t>{1, 2, 3, 4}));
        EXPECT_EQ(side->events.front().kind, EndpointEvent::Connected);
        EXPECT_EQ(side->events.back().kind, EndpointEvent::Synchronized);
    }
    EXPECT_TRUE(LogHas(log, "Synchronized!\n"));
    EXPECT_TRUE(LogHas(log, "Queuing event (event: Synchronized).\n"));
    EXPECT_TRUE(a.endpoint.IsConnected() && b.endpoint.IsConnected());
}

TEST(UdpProtocol, AReplyToAnEarlierSyncRequestDoesNotCount)
{
    ClockShift clock;
    EndpointSide side;
    RawPeer peer;
    side.Connect(peer.socket.Port());
    LogOf([&] { side.endpoint.StartSync(); });
    const std::vector<uint8_t> first = peer.Await(side, UdpMsgType::SyncRequest);
    ASSERT_FALSE(first.empty());
    const uint32_t stale = Wire_Read32(first.data() + kMsgSyncRandom);
    uint32_t current = stale;
    std::string log;
    while (current == stale) { // the retry draws a new random number, which may repeat
        // One millisecond past the retry interval of 2,000 ms, so that the next poll sends a new
        // request.
        clock.Advance(2001);
        log = LogOf([&] {
            const std::vector<uint8_t> retry = peer.Await(side, UdpMsgType::SyncRequest);
            ASSERT_FALSE(retry.empty());
            current = Wire_Read32(retry.data() + kMsgSyncRandom);
        });
        EXPECT_TRUE(LogHas(log, "No luck syncing after 2000 ms... Re-queueing sync packet.\n")) << log;
    }
    UdpMsg reply(UdpMsgType::SyncReply);
    // The endpoint looks for the number of its latest request, and the first one has been replaced
    // by now.
    reply.SetU32(kMsgSyncRandom, stale);
    peer.Send(side.port, reply);
    log = LogOf([&] { Settle(side); });
    EXPECT_TRUE(LogHas(log, "sync reply " + std::to_string(stale) + " != " + std::to_string(current) +
                                ".  Keep looking...\n"))
        << log;
    // Connected would come with the first reply that counts, so none was taken.
    EXPECT_EQ(side.Count(EndpointEvent::Connected), 0);
}

TEST(UdpProtocol, TheSequenceWindowDropsWhatLiesBehind)
{
    EndpointSide side;
    RawPeer peer;
    side.Connect(peer.socket.Port());
    LogOf([&] { peer.Handshake(side); });
    struct SCase
    {
        int32_t sequence; // sent after sequence 10
        bool passes;
    };
    // The distance from the last sequence is taken in 16 bits and may be 0 to 32,768. After 10,
    // sequence 9 is 65,535 ahead and dropped, 32778 is exactly 32,768 ahead and passes, and 32779
    // is one too many.
    constexpr SCase kCases[] = {{9, false}, {10, true}, {32778, true}, {32779, false}};
    for (const SCase& c : kCases) {
        UdpMsg keep_alive(UdpMsgType::KeepAlive);
        // Puts the window back to 10 before each case. This works after 32778 too: counted in 16
        // bits, 10 lies 32,768 ahead of it, which still passes.
        peer.Send(side.port, keep_alive, -1, 10);
        LogOf([&] { Settle(side); });
        peer.Send(side.port, keep_alive, -1, c.sequence);
        const std::string log = LogOf([&] { Settle(side); });
        EXPECT_EQ(LogHas(log, "recv keep alive.\n"), c.passes) << c.sequence << "\n" << log;
        EXPECT_EQ(LogHas(log, "dropping out of order packet (seq: " + std::to_string(c.sequence) +
                                  ", last seq:10)\n"),
                  !c.passes)
            << c.sequence << "\n"
            << log;
    }
}

TEST(UdpProtocol, InputsAreDeltasAgainstTheLastAcknowledgedInput)
{
    struct SCase
    {
        const char* what;
        std::vector<GameInput> inputs; // sent in turn; the last message is measured
        int32_t bits;
    };
    // Before any acknowledgement the first pending frame is compared with all zeros and each later
    // one with the frame before it. Two zero frames cost 1 bit each; a change costs 11 bits and
    // the same input again 1 more, 12 in all.
    const SCase kCases[] = {
        {"two unchanged frames", {Input(0, 0, {0, 0, 0, 0}), Input(0, 1, {0, 0, 0, 0})}, 2},
        {"one changed bit of four bytes", {Input(0, 0, {0, 0, 0x10, 0})}, 11},
        {"a change, then the same again", {Input(0, 0, {1}), Input(0, 1, {1})}, 12},
    };
    for (const SCase& c : kCases) {
        // A new endpoint per case, as inputs left unacknowledged would be sent again along with
        // the next case's.
        EndpointSide side;
        RawPeer peer;
        side.Connect(peer.socket.Port());
        LogOf([&] { peer.Handshake(side); });
        peer.Receive();
        LogOf([&] {
            for (const GameInput& input : c.inputs)
                side.endpoint.SendInput(input);
        });
        std::vector<uint8_t> last;
        // Each SendInput repeats the inputs still pending, so the last message is the one that
        // holds them all.
        for (std::vector<uint8_t>& datagram : peer.Receive())
            if (datagram[kMsgType] == static_cast<uint8_t>(UdpMsgType::Input)) last = std::move(datagram);
        ASSERT_FALSE(last.empty()) << c.what;
        EXPECT_EQ(Wire_Read16(last.data() + kMsgNumBits), c.bits) << c.what;
        // 63 bytes come before the bits, which are rounded up to whole bytes: 2 bits make 64
        // bytes, 11 or 12 make 65.
        EXPECT_EQ(static_cast<int32_t>(last.size()), 63 + (c.bits + 7) / 8) << c.what;
        EXPECT_EQ(last[kMsgInputSize], c.inputs[0].size) << c.what;
    }
    // The changed bit: 1 (a change), 1 (its value), its index 20 in 8 bits, 0 (frame end).
    EndpointSide side;
    RawPeer peer;
    side.Connect(peer.socket.Port());
    LogOf([&] { peer.Handshake(side); });
    peer.Receive();
    // 0x10 is bit 4 of byte 2, so its index is 2 * 8 + 4 = 20.
    LogOf([&] { side.endpoint.SendInput(Input(0, 0, {0, 0, 0x10, 0})); });
    const std::vector<uint8_t> msg = peer.Await(side, UdpMsgType::Input);
    ASSERT_FALSE(msg.empty());
    int32_t offset = 0;
    const uint8_t* bits = msg.data() + kMsgBits;
    EXPECT_EQ(BitVector_ReadBit(bits, &offset), 1);
    EXPECT_EQ(BitVector_ReadBit(bits, &offset), 1);
    EXPECT_EQ(BitVector_ReadNibble(bits, &offset), 20);
    EXPECT_EQ(BitVector_ReadBit(bits, &offset), 0);
}

TEST(UdpProtocol, PendingInputsBeyondTheBitLimitWaitForLaterMessages)
{
    EndpointSide side;
    RawPeer peer;
    side.Connect(peer.socket.Port());
    LogOf([&] { peer.Handshake(side); });
    peer.Receive();
    // Every one of 240 bits flips twice: each frame costs 2,401 bits, two would pass 4,096.
    const std::vector<uint8_t> ones(30, 0xFF), zeros(30, 0);
    LogOf([&] {
        side.endpoint.SendInput(Input(0, 0, ones));
        side.endpoint.SendInput(Input(0, 1, zeros));
    });
    // Two messages go out, one per SendInput, and both carry frame 0 alone. The second frame stays
    // queued and is not lost.
    std::vector<uint16_t> counts;
    for (const std::vector<uint8_t>& datagram : peer.Receive())
        if (datagram[kMsgType] == static_cast<uint8_t>(UdpMsgType::Input))
            counts.push_back(Wire_Read16(datagram.data() + kMsgNumBits));
    EXPECT_EQ(counts, (std::vector<uint16_t>{2401, 2401})) << "the second frame waits for the first's ack";
    UdpMsg ack(UdpMsgType::InputAck);
    ack.SetU32(kMsgInputAckGeneration, 0);
    ack.SetU32(kMsgInputAckFrame, 0);
    peer.Send(side.port, ack);
    LogOf([&] {
        // Waits for the queue to fall from 2 to 1, so that frame 0 is gone before the next send.
        PumpUntil(
            [&] {
                RollbackPlayerStats stats{};
                side.endpoint.GetNetworkStats(&stats);
                return stats.send_queue_length == 1;
            },
            [&] { side.Poll(); });
        // This send carries both pending frames: 2,401 bits for frame 1 and 1 for the unchanged
        // frame 2 make 2,402, which is under the limit.
        side.endpoint.SendInput(Input(0, 2, zeros));
    });
    const std::vector<uint8_t> next = peer.Await(side, UdpMsgType::Input);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(static_cast<int32_t>(Wire_Read32(next.data() + kMsgStartFrame)), 1);
    EXPECT_EQ(Wire_Read16(next.data() + kMsgNumBits), 2401 + 1)
        << "frame 1 against frame 0, frame 2 unchanged";
}

TEST(UdpProtocol, AnAcknowledgementAlsoRemovesItsOwnFrame)
{
    EndpointSide side;
    RawPeer peer;
    side.Connect(peer.socket.Port());
    LogOf([&] { peer.Handshake(side); });
    LogOf([&] {
        for (int32_t frame = 0; frame < 4; frame++)
            side.endpoint.SendInput(Input(0, frame, {static_cast<uint8_t>(frame)}));
    });
    auto pending = [&] {
        RollbackPlayerStats stats{};
        side.endpoint.GetNetworkStats(&stats);
        return stats.send_queue_length;
    };
    EXPECT_EQ(pending(), 4);
    UdpMsg ack(UdpMsgType::InputAck);
    ack.SetU32(kMsgInputAckGeneration, 0);
    // An input-ack carries the plain frame number. Acknowledging 2 drops frames 0, 1 and 2 and
    // leaves frame 3.
    ack.SetU32(kMsgInputAckFrame, 2);
    peer.Send(side.port, ack);
    std::string log = LogOf([&] { PumpUntil([&] { return pending() == 1; }, [&] { side.Poll(); }); });
    EXPECT_EQ(pending(), 1);
    EXPECT_TRUE(LogHas(log, "Throwing away acked pending output frame (0, 2)\n")) << log;
    // An input message acknowledges by its own field (frame × 2).
    UdpMsg input = InputMsg(0, 0, 1, {{}});
    input.SetU32(kMsgAckGeneration, 0);
    // 6 is read as frame 3, the last one pending, so the queue empties.
    input.SetU32(kMsgAckFrame, 3 * 2);
    peer.Send(side.port, input);
    LogOf([&] { PumpUntil([&] { return pending() == 0; }, [&] { side.Poll(); }); });
    EXPECT_EQ(pending(), 0);
}

TEST(UdpProtocol, SilenceInterruptsAfterTheNotifyStartAndDisconnectsAfterTheTimeout)
{
    ClockShift clock;
    // Unsigned subtraction puts the clock 1,000 ms short of 2^32, so the 5,000 ms timeout is
    // measured over the wrap.
    clock.Advance(0u - Rollback_TimeMillis() - 1000); // both timers run out across the wrap
    EndpointSide side;
    RawPeer peer;
    side.Connect(peer.socket.Port());
    side.endpoint.SetDisconnectTimeout(5000);
    side.endpoint.SetDisconnectNotifyStart(750);
    LogOf([&] { peer.Handshake(side); });
    side.events.clear();
    // 740 ms of silence is 10 ms short of the notify start; the next step makes it 760.
    clock.Advance(740);
    LogOf([&] { side.Poll(); });
    EXPECT_EQ(side.Count(EndpointEvent::NetworkInterrupted), 0);
    clock.Advance(20);
    std::string log = LogOf([&] { side.Poll(); });
    ASSERT_EQ(side.Count(EndpointEvent::NetworkInterrupted), 1);
    // What is left until the disconnect: 5,000 - 750 = 4,250 ms, not counting the 10 ms by which
    // the poll came late.
    EXPECT_EQ(side.events.back().disconnect_timeout, 4250);
    EXPECT_TRUE(LogHas(log, "Endpoint has stopped receiving packets for 750 ms.  Sending notification.\n"))
        << log;
    // 760 + 4,230 = 4,990 ms, still below the timeout; the 20 ms that follow pass it.
    clock.Advance(4230);
    LogOf([&] { side.Poll(); });
    EXPECT_EQ(side.Count(EndpointEvent::Disconnected), 0);
    clock.Advance(20);
    log = LogOf([&] { side.Poll(); });
    EXPECT_EQ(side.Count(EndpointEvent::Disconnected), 1);
    EXPECT_TRUE(LogHas(log, "Endpoint has stopped receiving packets for 5000 ms.  Disconnecting.\n")) << log;
    // Anything handled afterwards resumes the connection; the state changes only by Disconnect.
    UdpMsg keep_alive(UdpMsgType::KeepAlive);
    peer.Send(side.port, keep_alive);
    LogOf([&] {
        PumpUntil([&] { return side.Count(EndpointEvent::NetworkResumed) == 1; }, [&] { side.Poll(); });
    });
    EXPECT_EQ(side.Count(EndpointEvent::NetworkResumed), 1);
    EXPECT_TRUE(side.endpoint.IsRunning());
}

TEST(UdpProtocol, ASendLatencyHoldsDatagramsBothWays)
{
    ClockShift clock;
    EndpointSide side;
    RawPeer peer;
    side.Connect(peer.socket.Port());
    LogOf([&] { peer.Handshake(side); });
    side.endpoint.SetSendLatency(90);
    peer.Receive();
    // Out: two thirds of the latency at least, four thirds at most.
    LogOf([&] { side.endpoint.SendInputAck(); });
    // A latency of 90 gives a delay from 60 ms up to 119, so nothing may leave at 59 and
    // everything has left by 120.
    clock.Advance(59);
    LogOf([&] { side.Poll(); });
    // A real pause: loopback delivery runs on system time, which the shifted clock does not move.
    OsClock_SleepMicros(2000);
    EXPECT_TRUE(peer.Receive().empty());
    clock.Advance(61);
    LogOf([&] { side.Poll(); });
    EXPECT_FALSE(peer.Await(side, UdpMsgType::InputAck).empty());
    // In: handled at the first poll 60 to 119 ms after it arrived.
    UdpMsg keep_alive(UdpMsgType::KeepAlive);
    peer.Send(side.port, keep_alive);
    OsClock_SleepMicros(2000);
    std::string log = LogOf([&] { side.Poll(); });
    clock.Advance(59);
    log += LogOf([&] { side.Poll(); });
    EXPECT_FALSE(LogHas(log, "recv keep alive.\n")) << log;
    clock.Advance(61);
    log = LogOf([&] { side.Poll(); });
    EXPECT_TRUE(LogHas(log, "recv keep alive.\n")) << log;
}

TEST(UdpProtocol, NegativeTestingAidsCountAsNone)
{
    ClockShift clock;
    // The endpoint reads both variables while it is constructed, so they are set just before and
    // can be removed at once without affecting it. Removing them keeps them from endpoints built
    // later.
    setenv("rollback_network_delay", "-100", 1);
    setenv("rollback_oop_percent", "100", 1);
    EndpointSide side;
    unsetenv("rollback_network_delay");
    unsetenv("rollback_oop_percent");
    RawPeer peer;
    side.Connect(peer.socket.Port());
    // Every datagram is held back once (up to 999 ms: the latency counts as 0), none delayed.
    std::string log = LogOf([&] { side.endpoint.SendInputAck(); });
    EXPECT_TRUE(LogHas(log, "creating rogue oop (seq: 0  delay: ")) << log;
    // Passes the longest hold of 999 ms, whatever was drawn.
    clock.Advance(1000);
    log = LogOf([&] { side.Poll(); });
    EXPECT_TRUE(LogHas(log, "sending rogue oop!")) << log;
    EXPECT_FALSE(peer.Await(side, UdpMsgType::InputAck).empty());
    // And incoming datagrams are handled at once.
    UdpMsg request(UdpMsgType::SyncRequest);
    peer.Send(side.port, request);
    // The clock is not advanced here, so the request has to be handled without a delay.
    log = LogOf([&] { Settle(side); });
    EXPECT_TRUE(LogHas(log, "recv sync-request (0).\n")) << log;
}

TEST(UdpProtocol, MalformedOrForgedDatagramsAreDroppedWhole)
{
    EndpointSide side;
    RawPeer peer;
    side.Connect(peer.socket.Port());
    LogOf([&] { peer.Handshake(side); });
    // Sets bit 0 in frame 0. The cases below are tried against this state: frame 1 is next and its
    // reference is 0x01.
    UdpMsg first = InputMsg(0, 0, 1, {{{true, 0}}});
    peer.Send(side.port, first);
    LogOf([&] { PumpUntil([&] { return InputFrames(side).size() == 1; }, [&] { side.Poll(); }); });
    ASSERT_EQ(InputFrames(side), (std::vector<int32_t>{0}));

    // Each case breaks one rule, and log is a part of the line that names it, so a message refused
    // for another reason fails the test.
    struct SCase
    {
        const char* what;
        UdpMsg msg;
        int32_t length; // -1: the message's own size
        const char* log;
        int32_t sequence = -1;
        uint16_t magic = 0x5A5A;
    };
    UdpMsg big_count = InputMsg(0, 1, 1, {{}});
    // The datagram is sent with 63 + 512 bytes, room for exactly 4,096 bits, so the bit limit is
    // what refuses it and not the length.
    big_count.SetU16(kMsgNumBits, 4096);
    UdpMsg past_end = InputMsg(0, 1, 1, {{}});
    // 100 bits need 13 bytes, but the datagram is cut to 5 after the first 63.
    past_end.SetU16(kMsgNumBits, 100);
    // Bit indexes must be below input size * 8: with one byte 8 is the first one out, with 30
    // bytes 240 is, and 250 lies past it. Frames must follow on, so after frame 0 a message
    // starting at 2 leaves a gap.
    const SCase kCases[] = {
        {"five bytes", InputMsg(0, 1, 1, {{}}), 5,
         "Dropping malformed message of 5 bytes for queue 0: shorter than a header."},
        {"a cut sync reply", UdpMsg(UdpMsgType::SyncReply), 15, "shorter than its type."},
        {"a cut input", InputMsg(0, 1, 1, {{}}), 40, "shorter than its type."},
        {"4096 bits", big_count, 63 + 512, "a bit count of 4096 or more."},
        {"bits past the datagram", past_end, 63 + 5, "bits past the end of the datagram."},
        {"input size 0", InputMsg(0, 1, 0, {{}}), -1, "an input size outside 1 to 30."},
        {"input size 31", InputMsg(0, 1, 31, {{}}), -1, "an input size outside 1 to 30."},
        {"a bit past the input", InputMsg(0, 1, 1, {{{true, 8}}}), -1, "a bit index lies past the input."},
        {"a bit past the record", InputMsg(0, 1, 30, {{{true, 250}}}), -1,
         "a bit index lies past the input."},
        {"a frame jump", InputMsg(0, 2, 1, {{}}), -1,
         "Dropping input message for queue 0: frame 2 follows frame 0"},
        {"a negative start frame", InputMsg(0, -5, 1, {{}}), -1, "start frame -5."},
        {"a wrong magic", InputMsg(0, 1, 1, {{{true, 1}}}), -1, "recv rejecting game-compressed-input (0, 1)",
         -1, 0x1234},
        {"an old sequence", InputMsg(0, 1, 1, {{{true, 1}}}), -1, "dropping out of order packet", 0},
    };
    for (const SCase& c : kCases) {
        UdpMsg msg = c.msg;
        // The peer's own magic comes back after each send, as the messages after the loop must
        // pass.
        const uint16_t magic = peer.magic;
        peer.magic = c.magic;
        peer.Send(side.port, msg, c.length, c.sequence);
        peer.magic = magic;
        const std::string log = LogOf([&] { Settle(side); });
        EXPECT_TRUE(LogHas(log, c.log)) << c.what << "\n" << log;
        EXPECT_EQ(InputFrames(side), (std::vector<int32_t>{0})) << c.what;
    }
    // A frame whose last change would end past the bit count.
    UdpMsg cut_change = InputMsg(0, 1, 1, {{{true, 3}}});
    // The change really takes 10 bits; a count of 5 stops after the 1, the value and three of the
    // eight index bits.
    cut_change.SetU16(kMsgNumBits, 5);
    peer.Send(side.port, cut_change);
    const std::string log = LogOf([&] { Settle(side); });
    EXPECT_TRUE(LogHas(log, "a change runs past the bit count.")) << log;

    // Frame 1 is still the one expected, because no refused message moved the endpoint on. Bit 1
    // on top of frame 0's 0x01 gives 0x03; a trace of the cut change's bit 3 would show as 0x0B.
    UdpMsg next = InputMsg(0, 1, 1, {{{true, 1}}, {}});
    peer.Send(side.port, next);
    LogOf([&] { PumpUntil([&] { return InputFrames(side).size() == 3; }, [&] { side.Poll(); }); });
    EXPECT_EQ(InputFrames(side), (std::vector<int32_t>{0, 1, 2})) << "sound messages still pass";
    EXPECT_EQ(side.events.back().input.bits[0], 0x03) << "frame 2 repeats frame 1: bits 0 and 1";
}

} // namespace
