// spectator_backend_test.cpp: a spectator against a host the test plays (its answers while
// it waits, the order of what it hands out, a record it no longer holds, the 30-byte
// record), how many spectators a session takes and when, and a spectator following a
// session of two player processes to the same state.
#include "endpoint_harness.h"
#include "peer_process.h"
#include "rollback_fakes.h"
#include "toy_game.h"
#include "toy_room.h"
#include "udp_forwarder.h"

#include "rollback/bit_vector.h"
#include "rollback/rollback_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// An input message of the host: `frames` records of `size` bytes from `start`, the first
// changing the bits `first_on` from the last input, the rest unchanged.
UdpMsg HostInputs(int32_t start, int32_t frames, int32_t size, const std::vector<int32_t>& first_on)
{
    UdpMsg msg(UdpMsgType::Input);
    msg.SetU32(kMsgStartGeneration, static_cast<uint32_t>(-1)); // the host sets none
    msg.SetU32(kMsgStartFrame, static_cast<uint32_t>(start));
    msg.bytes[kMsgInputSize] = static_cast<uint8_t>(size);
    msg.SetU32(kMsgAckGeneration, static_cast<uint32_t>(-1));
    msg.SetU32(kMsgAckFrame, static_cast<uint32_t>(-2));
    // A position in bits, not bytes; each BitVector call writes there and moves it on.
    int32_t offset = 0;
    uint8_t* bits = msg.bytes + kMsgBits;
    for (int32_t frame = 0; frame < frames; frame++) {
        if (frame == 0) {
            // A changed bit is written as two set bits and its index, and a clear bit ends the
            // frame. An unchanged frame therefore costs one bit: 68 frames with an empty first_on
            // make a message of 68 bits.
            for (const int32_t index : first_on) {
                BitVector_SetBit(bits, &offset);
                BitVector_SetBit(bits, &offset);
                BitVector_WriteNibble(bits, index, &offset);
            }
        }
        BitVector_ClearBit(bits, &offset);
    }
    // Known only once all frames are written, so it has to come after the loop.
    msg.SetU16(kMsgNumBits, static_cast<uint16_t>(offset));
    return msg;
}

// Runs a real spectator session against a raw socket that plays the host on the same thread. A
// test calls Start, then Handshake, then Deliver for each host message, and reads the result
// through Synchronize, whose buffer length is the size it asks for. Nothing arrives at the session
// without Poll.
class SpectatorFixture : public ::testing::Test
{
  protected:
    void Start(int32_t players, int32_t input_size)
    {
        game = std::make_unique<ToyGame>(players, input_size);
        game->session = &session;
        LogOf([&] {
            session.CreateSpectatorSession(game.get(), "toy", players, input_size, port, "127.0.0.1",
                                           host.socket.Port());
        });
    }
    void Poll() { session.PollSession(); }
    RollbackResult Synchronize(std::vector<uint8_t>& out)
    {
        int32_t flags = -1;
        return session.SynchronizeInput(out.data(), static_cast<int32_t>(out.size()), &flags);
    }
    void Handshake()
    {
        LogOf([&] {
            // The session is polled from within the host's answering, because both ends share this
            // thread and neither would move on while the other waited.
            host.AnswerSync([&] { Poll(); }, port);
            // A failed ASSERT leaves only this lambda, so the test body carries on after it.
            ASSERT_TRUE(PumpUntil([&] { return game->running; }, [&] { Poll(); }));
        });
    }
    void Deliver(UdpMsg msg)
    {
        host.Send(port, msg);
        LogOf([&] {
            // Ten polls with 300 microseconds between them give the datagram about 3 ms to cross
            // the loopback and be handled; a single poll could come too early.
            for (int i = 0; i < 10; i++) {
                Poll();
                OsClock_SleepMicros(300);
            }
        });
    }

    uint16_t port = FreeLoopbackPort();
    RawPeer host;
    RollbackSession session;
    std::unique_ptr<ToyGame> game;
};

TEST_F(SpectatorFixture, AnswersSixThenFourUntilFrameZeroThenTheHostsInputsInOrder)
{
    Start(2, 2);
    // Two players of two bytes each make the four bytes of a frame.
    std::vector<uint8_t> out(4, 0xEE);
    EXPECT_EQ(Synchronize(out), RollbackResult::NotSynchronized);
    Handshake();
    EXPECT_EQ(game->Count(RollbackEventCode::PeerConnected), 1);
    EXPECT_EQ(game->Count(RollbackEventCode::PeerSynchronizing), 4);
    EXPECT_EQ(game->Count(RollbackEventCode::PeerSynchronized), 1);
    EXPECT_EQ(Synchronize(out), RollbackResult::PredictionBarrier) << "frame 0 has not arrived";

    // Bit 0 is 0x01 in byte 0, bit 9 is 0x02 in byte 1 and bit 31 is 0x80 in byte 3. Frames 1 and
    // 2 change nothing, so they repeat the same four bytes.
    Deliver(HostInputs(0, 3, 4, {0, 9, 31}));
    for (int32_t frame = 0; frame < 3; frame++) {
        ASSERT_EQ(Synchronize(out), RollbackResult::Ok) << frame;
        EXPECT_EQ(out, (std::vector<uint8_t>{0x01, 0x02, 0x00, 0x80})) << frame;
    }
    // All three frames have been handed out and frame 3 is not here yet, so the answer is to wait
    // again.
    EXPECT_EQ(Synchronize(out), RollbackResult::PredictionBarrier);
    size_t acks = 0;
    for (const std::vector<uint8_t>& datagram : host.Receive())
        acks += datagram[kMsgType] == static_cast<uint8_t>(UdpMsgType::InputAck);
    EXPECT_GE(acks, 1u) << "each input is acknowledged";

    // Frames 3 to 70 before the game asks for 3: frame 67 has taken its place in the ring.
    Deliver(HostInputs(3, 68, 4, {}));
    // Frames 3 and 67 are 64 apart and share a ring entry. The answer differs from
    // PredictionBarrier because polling longer cannot bring frame 3 back.
    EXPECT_EQ(Synchronize(out), RollbackResult::GeneralFailure);
}

TEST_F(SpectatorFixture, NeverHandsOutMoreThanARecordOf30Bytes)
{
    Start(4, 10); // 40 bytes a frame, more than a record holds
    Handshake();
    std::vector<int32_t> all;
    // 240 bits are the 30 bytes of a full record, so every byte of it becomes 0xFF.
    for (int32_t i = 0; i < 240; i++)
        all.push_back(i);
    Deliver(HostInputs(0, 1, 30, all));
    std::vector<uint8_t> out(40, 0xAA);
    ASSERT_EQ(Synchronize(out), RollbackResult::Ok);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 30), std::vector<uint8_t>(30, 0xFF));
    // The ten bytes past the record must be cleared, not left at 0xAA.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 30, out.end()), std::vector<uint8_t>(10, 0));
}

TEST(SpectatorBackend, ASessionTakes32SpectatorsWhoFitARecordBeforeItRuns)
{
    ToyGame game(2, 2);
    RollbackSession session;
    LogOf([&] {
        ASSERT_EQ(session.CreateSession(&game, "toy", 2, 2, 0, 0, false, false), RollbackResult::Ok);
        int32_t handle = -1;
        // Adding a spectator needs no reply from it, and the same address and port may be added 32
        // times over.
        const uint16_t nobody = FreeLoopbackPort();
        for (int32_t i = 0; i < 32; i++)
            EXPECT_EQ(
                session.AddPlayer({RollbackPlayerType::Spectator, 0, kLoopbackAddress, nobody}, &handle),
                RollbackResult::Ok)
                << i;
        EXPECT_EQ(session.AddPlayer({RollbackPlayerType::Spectator, 0, kLoopbackAddress, nobody}, &handle),
                  RollbackResult::TooManySpectators);

        // Now a frame takes 2 * 16 = 32 bytes, two more than a record holds; the session above
        // needed only 2 * 2 = 4.
        ASSERT_EQ(session.CreateSession(&game, "toy", 2, 16, 0, 0, false, false), RollbackResult::Ok);
        EXPECT_EQ(session.AddPlayer({RollbackPlayerType::Spectator, 0, kLoopbackAddress, nobody}, &handle),
                  RollbackResult::InvalidRequest)
            << "two players of 16 bytes do not fit a record of 30";
    });

    ToyRoom* room = nullptr;
    std::unique_ptr<ToyRoom> owned;
    LogOf([&] {
        owned = std::make_unique<ToyRoom>(2, UdpForwarder::SOptions{});
        room = owned.get();
        room->AddPlayers();
        // The room must be running before the call below, since that state is what the refusal is
        // about.
        ASSERT_TRUE(PumpUntil([&] { return room->AllRunning(); }, [&] { room->Pump(20); }));
    });
    int32_t handle = -1;
    EXPECT_EQ(
        room->players[0].session->AddPlayer({RollbackPlayerType::Spectator, 0, kLoopbackAddress, 9}, &handle),
        RollbackResult::InvalidRequest)
        << "once the session runs";
}

TEST(SpectatorBackend, FollowsASessionOfTwoProcessesToTheirState)
{
    // Endpoints: 0 and 1 the players, 2 the spectator, which player 1 hosts.
    UdpForwarder forwarder(3, {.drop_share = 0.05, .seed = 11});
    const std::vector<std::string> common = {"--players", "2", "--input-size", "2", "--frames", "300"};
    auto args = [&](std::vector<std::string> extra) {
        std::vector<std::string> all = common;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    const std::vector<std::string> env;
    // PortFor takes the sender's endpoint and then the receiver's, counted from 0, while --me and
    // --peer count players from 1. All traffic thus passes through the forwarder, which drops 5
    // percent of it.
    PeerProcess host(args({"--me", "1", "--peer", "2:" + std::to_string(forwarder.PortFor(0, 1)),
                           "--spectator", std::to_string(forwarder.PortFor(0, 2))}),
                     env);
    PeerProcess other(args({"--me", "2", "--peer", "1:" + std::to_string(forwarder.PortFor(1, 0))}), env);
    PeerProcess spectator(args({"--spectate", std::to_string(forwarder.PortFor(2, 0))}), env);
    std::vector<PeerProcess*> all = {&host, &other, &spectator};
    // The forwarder works only while it is pumped here; without that no datagram would pass
    // between the processes.
    ASSERT_TRUE(RunUntil(
        all, [&] { return host.HasLine("done ") && other.HasLine("done ") && spectator.HasLine("done "); },
        [&] { forwarder.Pump(); }, 20));
    EXPECT_EQ(*spectator.Line("done "), *host.Line("done "));
    EXPECT_EQ(*other.Line("done "), *host.Line("done "));
    ASSERT_TRUE(spectator.HasLine("sync "));
    EXPECT_EQ(*spectator.Line("sync "), "sync 6") << "synchronising first";
    EXPECT_TRUE(spectator.HasLine("sync 0"));
    // Every standard input is closed before the first Wait, so waiting for one process does not
    // delay closing the others.
    for (PeerProcess* process : all)
        process->CloseStdin();
    for (PeerProcess* process : all)
        EXPECT_EQ(process->Wait(), 0);
}

} // namespace
