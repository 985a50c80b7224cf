// p2p_backend_test.cpp: sessions of two to four players of the toy game. In processes of
// their own (rollback_peer) over delay, reordering and loss, directly through a forwarder
// or through the test relay, and with a player killed; in this process for the automatic
// input delay, the start rules, and datagrams that are forged or malformed.
#include "endpoint_harness.h"
#include "loopback_socket.h"
#include "peer_process.h"
#include "rollback_fakes.h"
#include "test_relay.h"
#include "toy_game.h"
#include "toy_room.h"
#include "udp_forwarder.h"

#include "rollback/bit_vector.h"
#include "rollback/udp_msg.h"
#include "rollback/wire_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// "Report checksum of confirmed frame: F, checksum: C." lines of a log, by frame.
std::map<int32_t, int64_t> ReportedChecksums(const std::string& log)
{
    // An array and not a pointer, so that sizeof gives the length of the text plus its terminator;
    // the parsing below subtracts that one.
    static constexpr char kLine[] = "Report checksum of confirmed frame: ";
    std::map<int32_t, int64_t> reports;
    // Searching on from at + 1 moves past the current match, without which the loop would not end.
    for (size_t at = log.find(kLine); at != std::string::npos; at = log.find(kLine, at + 1)) {
        int frame = 0;
        long long checksum = 0;
        // Both numbers must be read, so a line cut short is skipped. A frame reported twice keeps
        // its later checksum.
        if (std::sscanf(log.c_str() + at + sizeof kLine - 1, "%d, checksum: %lld.", &frame, &checksum) == 2)
            reports[frame] = checksum;
    }
    return reports;
}

// Builds the command line of one player. Players count from 1 on the command line and from 0 in
// the forwarder, hence the subtractions. Each peer is given as a forwarder port for that pair and
// direction, so the traffic passes through the simulated loss.
std::vector<std::string> DirectArgs(int32_t players, int32_t me, const UdpForwarder& forwarder,
                                    std::vector<std::string> extra)
{
    std::vector<std::string> args = {
        "--players", std::to_string(players), "--input-size", "2", "--frames", "600",
        "--me",      std::to_string(me)};
    for (int32_t other = 1; other <= players; other++)
        if (other != me) {
            args.push_back("--peer");
            args.push_back(std::to_string(other) + ":" +
                           std::to_string(forwarder.PortFor(me - 1, other - 1)));
        }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Serves as the end condition of the process tests: it turns true once each player has printed a
// line with this prefix.
bool AllHave(const std::vector<std::unique_ptr<PeerProcess>>& peers, const std::string& prefix)
{
    for (const auto& peer : peers)
        if (!peer->HasLine(prefix)) return false;
    return true;
}

// The pointers are borrowed, so the list may be used only while `peers` keeps its processes.
std::vector<PeerProcess*> Raw(const std::vector<std::unique_ptr<PeerProcess>>& peers)
{
    std::vector<PeerProcess*> raw;
    for (const auto& peer : peers)
        raw.push_back(peer.get());
    return raw;
}

// Every player reached the same last state, some prediction failed, and every frame two
// players reported a checksum of has the same checksum in both. With `every_report` each
// reported all of 0 to 10 and every 60th frame from 70 (with three or more players a
// frame's state may leave the ten kept before the frame is confirmed: no report then).
void ExpectAgreement(const std::vector<std::unique_ptr<PeerProcess>>& peers, bool every_report)
{
    // Line answers a pointer that is null when there is no such line, so callers must have waited
    // for "done " in every process first.
    const std::string done = *peers[0]->Line("done ");
    std::vector<std::map<int32_t, int64_t>> reports;
    bool rolled_back = false;
    for (const auto& peer : peers) {
        EXPECT_EQ(*peer->Line("done "), done);
        const std::string log = peer->Log();
        // One rollback in one player is enough; without any, equal checksums would say nothing
        // about replaying frames.
        rolled_back = rolled_back || LogHas(log, "Now catching up one frame at the time!\n");
        reports.push_back(ReportedChecksums(log));
    }
    EXPECT_TRUE(rolled_back) << "the seeded inputs make predictions fail";
    std::map<int32_t, int32_t> reporters;
    for (size_t i = 0; i < reports.size(); i++) {
        EXPECT_GE(reports[i].size(), 4u) << "player " << i + 1;
        for (const auto& [frame, checksum] : reports[i]) {
            // Frame 70 passes since 70 - 10 = 60; frame 60 does not, since 50 is no multiple of
            // 60.
            EXPECT_TRUE(frame <= 10 || (frame - 10) % 60 == 0)
                << "frame " << frame << " is not one to report";
            reporters[frame]++;
            // Looking only at earlier players compares each pair once, including frames that just
            // two of several players reported.
            for (size_t j = 0; j < i; j++) {
                // The count is asked first because operator[] would insert a missing frame with
                // checksum 0 and report a false difference.
                if (reports[j].count(frame)) {
                    EXPECT_EQ(reports[j][frame], checksum) << "frame " << frame;
                }
            }
        }
    }
    // Agreement is worth little if the players reported different frames, so at least two must be
    // common to all.
    int32_t shared = 0;
    for (const auto& [frame, count] : reporters)
        shared += count == static_cast<int32_t>(peers.size());
    EXPECT_GE(shared, 2) << "frames every player reported";
    if (!every_report) return;
    // Visits 0 to 9 one by one, then 10, 70 and so on up to 550. A frame nobody reported is
    // inserted here with a count of 0 and fails the check.
    for (int32_t frame = 0; frame < 600; frame += frame < 10 ? 1 : 60)
        EXPECT_EQ(reporters[frame], static_cast<int32_t>(peers.size())) << "frame " << frame;
}

// Closes every stdin before waiting for any process, so that none is waited for while another has
// not yet been told to end. An exit code other than 0 fails the test.
void StopAll(const std::vector<std::unique_ptr<PeerProcess>>& peers)
{
    for (const auto& peer : peers)
        peer->CloseStdin();
    for (const auto& peer : peers)
        EXPECT_EQ(peer->Wait(), 0);
}

// The network the process tests play over: 60 ms of simulated latency each way (40 to
// 79 ms at each end), a tenth of the datagrams reordered by up to 1.6 s, a tenth lost.
// An input delay of 20 frames keeps the game from waiting at the prediction barrier most
// of the time, so 600 frames take a few seconds; predictions still fail often.
const std::vector<std::string> kRoughNetwork = {"rollback_network_delay=60", "rollback_oop_percent=10"};
const std::vector<std::string> kGameArgs = {"--checksums", "--delay", "20"};

// With three or four players a frame is confirmed only once every peer has said it has
// every other's input: two hops. Its checksum can be reported only while its state is among
// the ten kept, so these games run at 300 frames a second over a latency of 3 ms.
const std::vector<std::string> kBusyNetwork = {"rollback_network_delay=3", "rollback_oop_percent=10"};
const std::vector<std::string> kBusyGameArgs = {"--checksums", "--fps", "300"};

// Plays one whole game between separate processes. The forwarder lives in this process and moves
// datagrams only when pumped, so RunUntil has to pump it while it waits. The seed is the player
// count, which gives each size of game its own fixed seed.
void RunDirect(int32_t players, const std::vector<std::string>& env,
               const std::vector<std::string>& game_args)
{
    UdpForwarder forwarder(players, {.drop_share = 0.1, .seed = static_cast<uint32_t>(players)});
    std::vector<std::unique_ptr<PeerProcess>> peers;
    for (int32_t me = 1; me <= players; me++)
        peers.push_back(std::make_unique<PeerProcess>(DirectArgs(players, me, forwarder, game_args), env));
    ASSERT_TRUE(RunUntil(
        Raw(peers), [&] { return AllHave(peers, "done "); }, [&] { forwarder.Pump(); }, 30));
    // The processes end before their logs are compared, so the logs no longer grow while they are
    // read.
    StopAll(peers);
    ExpectAgreement(peers, players == 2);
    // Makes sure that datagrams really were lost; otherwise the game would have proved nothing
    // about loss.
    EXPECT_GT(forwarder.dropped, 0);
}

TEST(Peer2PeerBackend, TwoPeersStayInStepThroughLatencyReorderingAndLoss)
{
    RunDirect(2, kRoughNetwork, kGameArgs);
}

TEST(Peer2PeerBackend, ThreePeersStayInStep)
{
    RunDirect(3, kBusyNetwork, kBusyGameArgs);
}

TEST(Peer2PeerBackend, FourPeersStayInStep)
{
    RunDirect(4, kBusyNetwork, kBusyGameArgs);
}

TEST(Peer2PeerBackend, TwoPeersThroughTheRelayAgreeOnEveryChecksum)
{
    TestRelay relay({.room_size = 2, .drop_share = 0.1, .seed = 3});
    std::vector<std::unique_ptr<PeerProcess>> peers;
    for (int32_t i = 0; i < 2; i++) {
        // Both players get the same arguments, with no --me and no --peer: in a relayed game the
        // relay tells each one its number.
        std::vector<std::string> args = {"--players", "2",   "--input-size", "2",
                                         "--frames",  "600", "--relay",      std::to_string(relay.Port())};
        args.insert(args.end(), kGameArgs.begin(), kGameArgs.end());
        peers.push_back(std::make_unique<PeerProcess>(args, kRoughNetwork));
    }
    ASSERT_TRUE(RunUntil(
        Raw(peers), [&] { return AllHave(peers, "done "); }, [&] { relay.Pump(); }, 30));
    StopAll(peers);
    ExpectAgreement(peers, true);
    EXPECT_GT(relay.dropped, 0);
    EXPECT_TRUE(relay.mismatches.empty());
    // These frames fit the reporting pattern: 250 - 10 = 240, which is four times 60.
    for (const int32_t frame : {0, 10, 70, 250})
        EXPECT_EQ(relay.checksums[frame].size(), 2u) << "both reported frame " << frame;
    // A player may send its request more than once, so distinct sender ports are counted and not
    // messages.
    std::set<uint16_t> asked;
    for (const auto& request : relay.Received(UdpRelayMsgType::StartGameRequest))
        asked.insert(request.from_port);
    EXPECT_EQ(asked.size(), 2u) << "each player asked for the start";
}

TEST(Peer2PeerBackend, AKilledPeerIsReportedSilentThenDisconnectedAndPlaysOnAsZero)
{
    UdpForwarder forwarder(2, {});
    std::vector<std::unique_ptr<PeerProcess>> peers;
    for (int32_t me = 1; me <= 2; me++)
        peers.push_back(std::make_unique<PeerProcess>(DirectArgs(2, me, forwarder, {"--timeout", "1500"}),
                                                      std::vector<std::string>{}));
    // Both must be well into the game before the kill, so that the silence is a lost peer and not
    // a failed start.
    ASSERT_TRUE(RunUntil(
        Raw(peers), [&] { return AllHave(peers, "frame 100"); }, [&] { forwarder.Pump(); }, 10));
    peers[1]->Kill();
    PeerProcess& survivor = *peers[0];
    // Only the survivor is watched from here on. Its "done " line shows that it played all its
    // frames although the other player was gone.
    ASSERT_TRUE(RunUntil(
        {&survivor}, [&] { return survivor.HasLine("done "); }, [&] { forwarder.Pump(); }, 10));
    EXPECT_TRUE(survivor.HasLine("event 1006 1")) << "ConnectionInterrupted";
    EXPECT_TRUE(survivor.HasLine("event 1004 1")) << "PeerDisconnected";
    const std::string* disconnected = survivor.Line("disconnected 1 ");
    ASSERT_NE(disconnected, nullptr);
    // Starting values that fail both checks below, should the line not parse.
    int32_t zero = 0, nonzero = -1;
    std::sscanf(disconnected->c_str(), "disconnected 1 %d %d", &zero, &nonzero);
    EXPECT_GT(zero, 0) << *disconnected;
    EXPECT_EQ(nonzero, 0) << "a disconnected player's input is zero";
    // StopAll would also expect exit code 0 from the killed process, so the survivor is stopped by
    // itself.
    survivor.CloseStdin();
    EXPECT_EQ(survivor.Wait(), 0);
    const std::string log = survivor.Log();
    EXPECT_TRUE(LogHas(log, "Endpoint has stopped receiving packets for 750 ms.  Sending notification.\n"));
    EXPECT_TRUE(LogHas(log, "Endpoint has stopped receiving packets for 1500 ms.  Disconnecting.\n"));
}

// The session in this process: clock moves, the start rules, hostile datagrams.

// A room built without its log lines on the test's output.
std::unique_ptr<ToyRoom> QuietRoom(int32_t players, UdpForwarder::SOptions options, bool add_players = true)
{
    std::unique_ptr<ToyRoom> room;
    LogOf([&] {
        room = std::make_unique<ToyRoom>(players, options);
        if (add_players) room->AddPlayers();
    });
    return room;
}

// Pumps until `done`; with `frame_micros` the players advance at most once in that time
// and only poll in between.
bool PumpRoom(ToyRoom& room, int32_t frames, const std::function<bool()>& done, double seconds = 5,
              int64_t frame_micros = 0)
{
    const int64_t deadline = OsClock_NowMicros() + static_cast<int64_t>(seconds * 1e6);
    // Zero lies in the past, so the first pass always advances the players.
    int64_t next_frame = 0;
    while (!done()) {
        const int64_t now = OsClock_NowMicros();
        if (now > deadline) return false;
        const bool advance = now >= next_frame;
        // The next frame is counted from this pass and not from when the last one was due, so a
        // late pass is not followed by a burst of frames. With frame_micros at 0 every pass
        // advances.
        if (advance) next_frame = now + frame_micros;
        room.Pump(frames, advance);
        OsClock_SleepMicros(200);
    }
    return true;
}

TEST(Peer2PeerBackend, TheAutomaticDelayFollowsTheRoundTrip)
{
    // 50 ms each way: a round trip of 100 ms, one way three frames at 60 a second; the peer
    // reports no delay of its own, so the target is 3 + 3, reached in steps of at most 5.
    const auto owned = QuietRoom(2, {.hold_ms = 50});
    ToyRoom& room = *owned;
    RollbackSession& session = *room.players[0].session;
    std::string log = LogOf([&] {
        // A delay of -1 hands the choice to the session, which adjusts it while the game runs.
        EXPECT_EQ(session.SetFrameDelay(-1), RollbackResult::Ok);
        // The delay is adjusted at frame 60, so the game must get past it. A frame every 16 ms is
        // close to the 60 a second in which the one-way time is counted; running faster would not
        // match that reckoning.
        ASSERT_TRUE(PumpRoom(
            room, 70, [&] { return room.players[0].game->state.frame >= 65; }, 10, 16'000));
        // The statistics are sampled twice a second.
        PumpRoom(
            room, 70, [&] { return session.Stats().input_delay != 0; }, 1);
    });
    EXPECT_TRUE(LogHas(log, "frame delay set to 5.\n")) << "from 0 to 5 at frame 60";
    EXPECT_FALSE(LogHas(log, "frame delay set to 6.\n")) << "within 2 of 6 it stays";
    EXPECT_EQ(session.Stats().input_delay, 5);
    ASSERT_EQ(session.Stats().peers.size(), 1u);
    // Two holds of 50 ms set the lower bound; the upper one leaves 34 ms for the time between
    // pumps.
    EXPECT_GE(session.Stats().peers[0].round_trip_ms, 100);
    EXPECT_LT(session.Stats().peers[0].round_trip_ms, 134);
}

TEST(Peer2PeerBackend, WithoutALocalPlayerTheSessionNeitherStartsNorTakesADelay)
{
    const auto owned = QuietRoom(2, {}, false);
    ToyRoom& room = *owned;
    int32_t handle = -1;
    // Player 0 gets only its remote peer, while player 1 gets both. That lets the connection come
    // up while one side has nobody to play locally.
    LogOf([&] {
        room.players[0].session->AddPlayer(
            {RollbackPlayerType::Remote, 2, kLoopbackAddress, room.forwarder.PortFor(0, 1)}, &handle);
        room.players[1].session->AddPlayer({RollbackPlayerType::Local, 2, 0, 0}, &handle);
        // The handle must be saved here, because the next AddPlayer writes the remote player's
        // handle to the same variable.
        room.players[1].game->local_handle = handle;
        room.players[1].session->AddPlayer(
            {RollbackPlayerType::Remote, 1, kLoopbackAddress, room.forwarder.PortFor(1, 0)}, &handle);
    });
    EXPECT_EQ(room.players[0].session->SetFrameDelay(3), RollbackResult::InvalidRequest);
    LogOf([&] { PumpRoom(room, 50, [&] { return room.players[1].game->running; }); });
    // The condition is never true, so this pumps for the full 0.3 seconds and gives player 0 time
    // to start if it were going to.
    LogOf([&] {
        PumpRoom(
            room, 50, [] { return false; }, 0.3);
    });
    // Player 1 is running and player 0 has synchronized, so the missing start is due to the
    // missing local player and not to the network.
    EXPECT_TRUE(room.players[1].game->running);
    EXPECT_EQ(room.players[0].game->Count(RollbackEventCode::PeerSynchronized), 1);
    EXPECT_EQ(room.players[0].game->Count(RollbackEventCode::Running), 0);
}

TEST(Peer2PeerBackend, APeerSilentForFiveSecondsIsDisconnectedAndItsInputIsZero)
{
    ClockShift clock;
    const auto owned = QuietRoom(2, {});
    ToyRoom& room = *owned;
    ToyGame& game = *room.players[0].game;
    LogOf([&] { ASSERT_TRUE(PumpRoom(room, 50, [&] { return room.AllReached(50); })); });
    room.players[1].session->CloseSession();
    // Just past the 750 ms of silence after which the notice is sent.
    clock.Advance(751);
    LogOf([&] {
        PumpRoom(room, 100, [&] { return game.Count(RollbackEventCode::ConnectionInterrupted) == 1; });
    });
    ASSERT_EQ(game.Count(RollbackEventCode::ConnectionInterrupted), 1);
    // The event tells how much time is left: 5000 - 750 = 4250. Reading the last event works
    // because pumping stops as soon as the notice is counted.
    EXPECT_EQ(game.events.back().connection_interrupted.disconnect_timeout, 4250);
    EXPECT_EQ(game.Count(RollbackEventCode::PeerDisconnected), 0);
    // Together with the first step the silence is now 5001 ms, just over the limit of five
    // seconds.
    clock.Advance(4250);
    // The survivor has to reach frame 100, which leaves enough frames after the disconnect to
    // count the zero inputs.
    LogOf([&] { ASSERT_TRUE(PumpRoom(room, 100, [&] { return game.state.frame >= 100; })); });
    ASSERT_EQ(game.Count(RollbackEventCode::PeerDisconnected), 1);
    EXPECT_GT(game.disconnected_zero_frames[1], 40);
    EXPECT_EQ(game.disconnected_nonzero_frames[1], 0);
}

// A hand-made datagram for the test's table: from a socket of its own, or injected by the
// forwarder from the address player 0 trusts for player 1.
struct SHostile
{
    // Names the case in a failed check.
    const char* what;
    bool injected;
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> make; // from the last input of 1 to 0
    // Part of the log line that must appear, which proves that the datagram was refused for the
    // intended reason and not for another.
    const char* log;
};

// Works on a copy, so the real datagram stays as it was. One too short for the field is returned
// unchanged instead of being written past its end. The value wraps at 16 bits: sequence 200 less
// 1000 becomes 64736.
std::vector<uint8_t> WithU16(std::vector<uint8_t> bytes, int32_t offset, uint16_t value)
{
    if (bytes.size() < static_cast<size_t>(offset) + 2) return bytes;
    Wire_Write16(bytes.data() + offset, value);
    return bytes;
}

// The 32-bit counterpart, with the same rule for short datagrams.
std::vector<uint8_t> WithU32(std::vector<uint8_t> bytes, int32_t offset, uint32_t value)
{
    if (bytes.size() < static_cast<size_t>(offset) + 4) return bytes;
    Wire_Write32(bytes.data() + offset, value);
    return bytes;
}

TEST(Peer2PeerBackend, ForgedAndMalformedDatagramsAreDroppedAndThePeersStayInStep)
{
    const auto owned = QuietRoom(2, {});
    ToyRoom& room = *owned;
    // Both players must be exchanging inputs, since the cases below start from a real input
    // message.
    LogOf([&] { ASSERT_TRUE(PumpRoom(room, 100, [&] { return room.AllReached(60); })); });
    LoopbackSocket stranger;
    const uint16_t seq_offset = kMsgSequence;
    // Rows built from `last` keep the other header fields of a genuine message, so the datagram
    // gets as far as the check the row is about.
    const SHostile kCases[] = {
        {"a stranger's short datagram", false, [](auto) { return std::vector<uint8_t>(5, 1); },
         "Ignoring a datagram of 5 bytes from port"},
        {"a stranger's copy of a real input", false, [](auto last) { return last; },
         "no endpoint has that peer."},
        {"short", true, [](auto) { return std::vector<uint8_t>(10, 0); },
         "Dropping malformed message of 10 bytes for queue 1: shorter than a header."},
        {"a wrong magic", true,
         [](auto last) { return WithU16(last, kMsgMagic, Wire_Read16(last.data() + kMsgMagic) + 1); },
         "recv rejecting game-compressed-input"},
        {"an old sequence", true,
         [&](auto last) { return WithU16(last, seq_offset, Wire_Read16(last.data() + seq_offset) - 1000); },
         "dropping out of order packet"},
        {"4096 bits", true,
         [](auto last) {
             // 4096 bits are 512 bytes. With that many present after the 63 bytes of header, the
             // bits do not run past the datagram, and only the limit on the count can refuse it.
             last.resize(63 + 512);
             return WithU16(last, kMsgNumBits, 4096);
         },
         "a bit count of 4096 or more."},
        {"bits past the datagram", true, [](auto last) { return WithU16(last, kMsgNumBits, 4000); },
         "bits past the end of the datagram."},
        {"a bit index past the input", true,
         [](auto last) {
             // One frame: a change of bit 200 of a 2-byte input.
             std::vector<uint8_t> msg(last.begin(), last.begin() + 63);
             // The header is kept and the real input bits are replaced by two zeroed bytes.
             msg.resize(63 + 2);
             int32_t offset = 0;
             BitVector_SetBit(msg.data() + 63, &offset);
             BitVector_SetBit(msg.data() + 63, &offset);
             // A 2-byte input has bits 0 to 15, so index 200 would fall outside it.
             BitVector_WriteNibble(msg.data() + 63, 200, &offset);
             BitVector_ClearBit(msg.data() + 63, &offset);
             // Each write moved `offset` on, so it now holds the exact number of bits and the
             // length check has nothing to object to.
             return WithU16(msg, kMsgNumBits, static_cast<uint16_t>(offset));
         },
         "a bit index lies past the input."},
        {"a frame jump", true,
         [](auto last) {
             // Moving the start 1000 frames ahead leaves a gap after the last frame received,
             // which cannot be filled.
             return WithU32(last, kMsgStartFrame, Wire_Read32(last.data() + kMsgStartFrame) + 1000);
         },
         "follows frame"},
        {"a generation going back", true,
         [](auto last) { return WithU32(last, kMsgStartGeneration, static_cast<uint32_t>(-5)); },
         "generation -5 is older than 0"},
    };
    for (const SHostile& c : kCases) {
        // The last input message player 1 sent to player 0, seen by the forwarder.
        const std::vector<uint8_t> last = room.forwarder.Last(1, 0);
        // The table's functions read header fields and copy the first 63 bytes without checking
        // the length themselves.
        ASSERT_GT(last.size(), 63u);
        // The offsets changed above belong to an input message, so any other type would make the
        // cases meaningless.
        ASSERT_EQ(last[kMsgType], static_cast<uint8_t>(UdpMsgType::Input));
        const std::vector<uint8_t> bytes = c.make(last);
        const std::string log = LogOf([&] {
            // An injected datagram arrives from the address the session knows and reaches the
            // endpoint's own checks. One from the stranger's socket must already be refused for
            // its sender.
            if (c.injected)
                room.forwarder.Inject(1, 0, bytes);
            else
                stranger.SendTo(room.players[0].port, bytes);
            for (int i = 0; i < 20; i++) {
                // The game goes on during these rounds, so more rows or more rounds bring it
                // closer to frame 300, where the states are compared.
                room.Pump(600);
                OsClock_SleepMicros(200);
            }
        });
        EXPECT_TRUE(LogHas(log, c.log)) << c.what;
        // Bad bytes from the network have to be dropped; they must not trip an assertion, which
        // would end the program.
        EXPECT_FALSE(LogHas(log, "Assertion")) << c.what;
    }
    // The frame limit equals the goal, so the player who gets there first waits and both states
    // belong to frame 300.
    LogOf([&] { ASSERT_TRUE(PumpRoom(room, 300, [&] { return room.AllReached(300); })); });
    // Another tenth of a second lets the last inputs arrive, so that states still resting on
    // predictions are corrected before the hashes are compared.
    LogOf([&] {
        PumpRoom(
            room, 300, [] { return false; }, 0.1);
    });
    EXPECT_EQ(room.players[0].game->state.Hash(), room.players[1].game->state.Hash());
    EXPECT_EQ(room.players[0].game->Count(RollbackEventCode::PeerDisconnected), 0);
}

// Relayed sessions of the toy game in this process, and the test relay.
class RelayRoom
{
  public:
    RelayRoom(TestRelay::SOptions options, int32_t players, bool manual_start, bool use_prefs)
        : relay(options)
    {
        for (int32_t i = 0; i < players; i++) {
            games.push_back(std::make_unique<ToyGame>(players, 1));
            sessions.push_back(std::make_unique<RollbackSession>());
            // The game lives on the heap, so this reference and the one captured below stay valid
            // when the vector grows.
            ToyGame& game = *games.back();
            game.session = sessions.back().get();
            // Set before the session is created, so the event that carries the player's number
            // cannot be missed.
            game.on_event = [&game](const RollbackEvent& event) {
                if (event.code == RollbackEventCode::RelayConnected)
                    game.local_handle = event.relay_connected.local_player;
            };
            EXPECT_EQ(sessions.back()->CreateRelaySession(&game, "toy", 1, 1, "127.0.0.1", relay.Port(), 7,
                                                          "0123abcd-4567-89ef-0123-456789abcdef",
                                                          manual_start, use_prefs),
                      RollbackResult::Ok);
        }
    }
    // A game at its frame limit still polls, so it keeps answering the others. The relay is pumped
    // last and can pass on in the same round what the games have just sent.
    void Pump(int32_t frames)
    {
        for (auto& game : games)
            if (game->state.frame < frames)
                game->RunFrame();
            else
                game->session->PollSession();
        relay.Pump();
    }
    bool Pumped(const std::function<bool()>& done, double seconds = 5)
    {
        bool ok = false;
        LogOf([&] { ok = PumpUntil(done, [&] { Pump(100); }); });
        return ok;
    }

    // The relay comes first because the constructor needs its port for the sessions. Members are
    // destroyed in reverse order, so the sessions go before the games they were given.
    TestRelay relay;
    std::vector<std::unique_ptr<ToyGame>> games;
    std::vector<std::unique_ptr<RollbackSession>> sessions;
};

// The session of relay player `player`.
ToyGame& PlayerGame(RelayRoom& room, int32_t player)
{
    // The relay hands out the numbers, so the order in which the games were made says nothing
    // about them. The handles are right only after each game has had its RelayConnected event.
    for (auto& game : room.games)
        if (game->local_handle == player) return *game;
    return *room.games[0];
}

TEST(Peer2PeerBackend, ARelayedSessionTakesDatagramsFromTheRelayAlone)
{
    std::unique_ptr<RelayRoom> room;
    LogOf([&] { room = std::make_unique<RelayRoom>(TestRelay::SOptions{}, 2, false, false); });
    ASSERT_TRUE(
        room->Pumped([&] { return room->games[0]->state.frame >= 30 && room->games[1]->state.frame >= 30; }));
    ToyGame& player0 = PlayerGame(*room, 0);
    // Player 0's port as the relay knows it, which is where the stranger has to send.
    const uint16_t port0 = room->relay.clients()[0].port;

    LoopbackSocket stranger;
    // The same message is sent again by the relay at the end, where it does end the game, so the
    // sender is the only difference.
    UdpRelayMsg end = UdpRelayMsg_Make(UdpRelayMsgType::EndGame);
    std::strcpy(end.end_game.text, "over");
    uint8_t bytes[kRelaySendBufferBytes];
    stranger.SendTo(port0, bytes, UdpRelayMsg_Encode(end, bytes, sizeof bytes));
    std::vector<uint8_t> peer_datagram(20, 0);
    // The type byte makes this a message between peers, which is refused by a different log line
    // than a relay message.
    peer_datagram[kMsgType] = static_cast<uint8_t>(UdpMsgType::KeepAlive);
    stranger.SendTo(port0, peer_datagram);
    const std::string log = LogOf([&] {
        for (int i = 0; i < 20; i++) {
            room->Pump(100);
            OsClock_SleepMicros(300);
        }
    });
    // With the stranger's own port in the text, no other ignored datagram can satisfy the checks.
    const std::string from = "from port " + std::to_string(stranger.Port()) + ": not the relay.\n";
    EXPECT_TRUE(LogHas(log, "Ignoring a relay msg " + from)) << log.substr(0, 2000);
    EXPECT_TRUE(LogHas(log, "Ignoring a datagram of 20 bytes " + from));
    EXPECT_EQ(player0.Count(RollbackEventCode::GameEnded), 0);

    room->relay.SendToPlayer(0, end);
    ASSERT_TRUE(room->Pumped([&] { return player0.Count(RollbackEventCode::GameEnded) == 1; }));
    EXPECT_STREQ(player0.events.back().game_ended.text, "over") << "the relay itself may end the game";
}

TEST(Peer2PeerBackend, ARoomTooLargeForTheSessionIsARejection)
{
    std::unique_ptr<RelayRoom> room;
    LogOf([&] { room = std::make_unique<RelayRoom>(TestRelay::SOptions{.room_size = 5}, 1, false, false); });
    ToyGame& game = *room->games[0];
    std::string log = LogOf([&] {
        // Calls PumpUntil directly because RelayRoom::Pumped drops the log it captures, and the
        // rejection line is needed here.
        PumpUntil([&] { return game.Count(RollbackEventCode::ConnectionRejected) == 1; },
                  [&] { room->Pump(10); });
    });
    EXPECT_EQ(game.Count(RollbackEventCode::ConnectionRejected), 1);
    EXPECT_TRUE(LogHas(log, "Rejecting relay response-info: room size 5, player 0.\n"));
    EXPECT_EQ(game.Count(RollbackEventCode::RelayConnected), 0);
    // Keeps pumping after the rejection to see that the game does not start later.
    LogOf([&] {
        for (int i = 0; i < 10; i++)
            room->Pump(10);
    });
    EXPECT_FALSE(game.running);
}

TEST(Peer2PeerBackend, ChatAndPreferencesTravelThroughTheRelayBeforeTheStart)
{
    std::unique_ptr<RelayRoom> room;
    LogOf([&] { room = std::make_unique<RelayRoom>(TestRelay::SOptions{}, 2, true, true); });
    ASSERT_TRUE(room->Pumped([&] {
        return room->games[0]->Count(RollbackEventCode::PeerSynchronized) == 1 &&
               room->games[1]->Count(RollbackEventCode::PeerSynchronized) == 1;
    }));
    ToyGame& player0 = PlayerGame(*room, 0);
    ToyGame& player1 = PlayerGame(*room, 1);
    RollbackSession& session0 = *player0.session;
    const std::vector<uint8_t> too_long(801, 1);
    const uint8_t prefs[3] = {'a', 'b', 'c'};
    // The two refused calls come first, and player 1 must then see exactly one set of preferences,
    // the valid one.
    LogOf([&] {
        EXPECT_EQ(session0.SetPlayerPrefs(too_long.data(), 801), RollbackResult::PrefsTooLarge);
        EXPECT_EQ(session0.SetPlayerPrefs(prefs, -1), RollbackResult::InvalidRequest);
        EXPECT_EQ(session0.SetPlayerPrefs(prefs, 3), RollbackResult::Ok);
        EXPECT_EQ(session0.SendChat("hello", 1), RollbackResult::Ok);
    });
    ASSERT_TRUE(room->Pumped([&] {
        return player1.Count(RollbackEventCode::ChatMessage) == 1 &&
               player1.Count(RollbackEventCode::PlayerPrefs) == 1;
    }));
    // Chat and preferences may arrive in either order, so the events are searched and not taken by
    // position.
    for (const RollbackEvent& event : player1.events) {
        if (event.code == RollbackEventCode::ChatMessage) {
            EXPECT_EQ(event.chat.from, 0);
            EXPECT_EQ(event.chat.to, 1);
            EXPECT_STREQ(event.chat.text, "hello");
        }
        if (event.code == RollbackEventCode::PlayerPrefs) {
            EXPECT_EQ(event.player_prefs.player, 0);
            EXPECT_EQ(event.player_prefs.length, 3);
            // Three bytes were sent without a terminator, so the string is built with an explicit
            // length.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(event.player_prefs.data), 3), "abc");
        }
    }
    EXPECT_FALSE(player0.running || player1.running) << "a manual start waits for the relay's word";
    LogOf([&] {
        EXPECT_EQ(session0.StartGame(), RollbackResult::Ok);
        EXPECT_EQ(player1.session->StartGame(), RollbackResult::Ok);
    });
    ASSERT_TRUE(room->Pumped([&] { return player0.running && player1.running; }));
    // The preferences may have been sent more than once by now, so the count is compared with this
    // value and not with 1.
    const size_t sent = room->relay.Received(UdpRelayMsgType::PlayerPrefs).size();
    // The call still answers Ok while the game runs; only the relay's count shows that nothing was
    // sent.
    EXPECT_EQ(session0.SetPlayerPrefs(prefs, 3), RollbackResult::Ok);
    LogOf([&] {
        for (int i = 0; i < 10; i++)
            room->Pump(10);
    });
    EXPECT_EQ(room->relay.Received(UdpRelayMsgType::PlayerPrefs).size(), sent) << "nothing sent once running";

    // A session without a relay has no path for chat or preferences, and each call refuses with
    // its own result.
    ToyGame direct_game(2, 1);
    RollbackSession direct;
    LogOf([&] { direct.CreateSession(&direct_game, "toy", 2, 1, 0, 0, false, false); });
    EXPECT_EQ(direct.SendChat("hello", 1), RollbackResult::Unsupported);
    EXPECT_EQ(direct.SetPlayerPrefs(prefs, 3), RollbackResult::InvalidRequest);
    RollbackSession bad_token;
    LogOf([&] {
        // The token is checked when the session is created, so a malformed one is refused by this
        // call itself.
        EXPECT_EQ(bad_token.CreateRelaySession(&direct_game, "toy", 1, 1, "127.0.0.1", 9, 0, "not a token",
                                               false, false),
                  RollbackResult::InvalidUserToken);
    });
}

} // namespace
