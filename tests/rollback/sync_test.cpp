// sync_test.cpp: frame synchronisation over two queues (0 local, 1 remote) with the fake
// game as listener: checksums, the prediction barrier, rollback and re-simulation,
// SyncOnFrame and its generations, disconnected players and the ring of saved states.
#include "rollback_fakes.h"

#include "rollback/sync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives Sync one frame at a time with one-byte inputs, queue 0 as the local player and queue 1 as
// the remote one. A frame takes the remote input if there is one, then the local input, then a
// game step; leaving the remote input out makes Sync predict it. CheckPredictions later compares
// predictions with what arrived, loads a saved state and has the game step again. FakeGame records
// frames, loads and saves for the checks, and the connection statuses are shared with Sync, so a
// test can change them at any time.
GameInput Input(uint8_t value, int32_t generation = 0, int32_t frame = 0)
{
    GameInput input(&value, 1);
    input.generation = generation;
    input.frame = frame;
    return input;
}

// Member order matters: sync is built after the statuses it is given and destroyed before game, to
// which it hands its saved states back.
class SyncTest : public testing::Test
{
  protected:
    SyncTest() : game(2), sync(statuses)
    {
        // Eight frames of prediction, two players, one byte of input each.
        sync.Configure(&game, 8, 2, 1);
        game.Attach(sync);
    }

    RollbackResult AddLocal(uint8_t value)
    {
        // The input's own frame stays 0 for every call; Sync places it at its current frame.
        GameInput input = Input(value);
        std::vector<GameInput> stored;
        return sync.AddLocalInput(0, input, active, &stored);
    }

    // Local input `value`, the remote one first when given, then one game frame.
    void Frame(uint8_t local, int remote = -1)
    {
        // A negative value means no remote input. Generation and frame are read from Sync, so the
        // input still fits after SyncOnFrame has started a new generation.
        if (remote >= 0)
            sync.AddRemoteInput(
                1, Input(static_cast<uint8_t>(remote), sync.GetGeneration(), sync.GetFrameCount()));
        // On failure this leaves Frame before the step, but the calling test goes on.
        ASSERT_EQ(AddLocal(local), RollbackResult::Ok) << "frame " << sync.GetFrameCount();
        game.Step();
    }

    FakeGame game;
    ConnectStatus statuses[2] = {ConnectStatus_Initial(), ConnectStatus_Initial()};
    Sync sync;
    const bool active[2] = {true, true};
};

TEST(SyncChecksum, FletcherVariantOverSignedWords)
{
    struct SCase
    {
        std::vector<uint8_t> bytes;
        uint32_t want;
    };
    // 5000 bytes are 2500 words, more than six blocks of 360, and the values pass 0x80 so that
    // negative words occur too.
    std::vector<uint8_t> large(5000);
    for (size_t i = 0; i < large.size(); i++)
        large[i] = static_cast<uint8_t>(i * 7 + 0x80);
    // The empty case shows both sums starting at 0xFFFF. Word 0x8000 read as signed is -32768, and
    // 0xFFFF - 0x8000 gives 0x7FFF; read as unsigned it would fold to 0x8000. Cases of odd length
    // check that a last single byte counts.
    const SCase kCases[] = {
        {{}, 0xFFFFFFFFu},
        {{0x01}, 0x00000001u},
        {{'a', 'b', 'c'}, 0xC52562C4u},
        {{0x00, 0x80}, 0x7FFF7FFFu}, // one negative word
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(Sync_Checksum(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.want)
            << c.bytes.size() << " bytes";
    // Blocks of 360 words: a long state changes its checksum with any one byte.
    const uint32_t before = Sync_Checksum(large.data(), static_cast<int32_t>(large.size()));
    // Byte 4000 lies in word 2000, in the sixth block, so a checksum that stopped after the first
    // blocks would miss the change.
    large[4000] ^= 1;
    EXPECT_NE(Sync_Checksum(large.data(), static_cast<int32_t>(large.size())), before);
}

TEST_F(SyncTest, PredictionBarrierHoldsLocalInputUntilRemoteInputArrives)
{
    LogOf([&] {
        // Frames 0 to 7 pass without any remote input, which uses up the eight predicted frames.
        for (int f = 0; f <= 7; f++)
            Frame(static_cast<uint8_t>(f));
    });
    RollbackResult result = RollbackResult::Ok;
    const std::string log = LogOf([&] { result = AddLocal(8); });
    EXPECT_EQ(result, RollbackResult::PredictionBarrier);
    EXPECT_TRUE(LogHas(log, "Rejecting input from emulator: reached prediction barrier.\n")) << log;
    EXPECT_EQ(sync.GetRefusedInputs(), 1);
    // A refused input does not move the frame count, so the caller has to offer it again.
    EXPECT_EQ(sync.GetFrameCount(), 8);

    LogOf([&] {
        sync.AddRemoteInput(1, Input(0, 0, 0));
        EXPECT_EQ(AddLocal(8), RollbackResult::PredictionBarrier) << "8 frames ahead of frame 0";
        sync.AddRemoteInput(1, Input(0, 0, 1));
        // With remote frame 1 known, the distance is 8 - 1 = 7, which is below the limit of 8.
        EXPECT_EQ(AddLocal(8), RollbackResult::Ok);
    });
}

TEST_F(SyncTest, WrongPredictionRollsBackAndResimulatesToThePresent)
{
    const std::string first = LogOf([&] {
        for (int f = 0; f <= 2; f++)
            Frame(static_cast<uint8_t>(f), 0x20);
        for (int f = 3; f <= 5; f++)
            Frame(static_cast<uint8_t>(f)); // remote 3 to 5 predicted
        // No real input for frames 3 to 5 has arrived, so there is nothing to find wrong yet.
        sync.CheckPredictions();
    });
    EXPECT_TRUE(LogHas(first, "prediction ok.  proceeding.\n"));
    ASSERT_EQ(game.frames.size(), 6u);
    EXPECT_EQ(game.frames[4].input, (std::vector<uint8_t>{4, 0x20})) << "the last remote input repeated";

    const std::string log = LogOf([&] {
        // The prediction was 0x20, so all three inputs differ, but a single load of frame 3, the
        // earliest, covers them.
        for (int f = 3; f <= 5; f++)
            sync.AddRemoteInput(1, Input(0x21, 0, f));
        sync.CheckPredictions();
    });
    EXPECT_TRUE(LogHas(log, "frame 3 does not match prediction.  marking error.\n")) << log;
    EXPECT_TRUE(LogHas(log, "Reset from: 6, to: 3. Now catching up one frame at the time!\n")) << log;
    EXPECT_EQ(game.loads, (std::vector<int32_t>{3}));
    EXPECT_EQ(game.advances, 3);
    ASSERT_EQ(game.frames.size(), 9u);
    for (int f = 3; f <= 5; f++) {
        // Repeated frames are appended after the first six, so frame 3 is found at index 6.
        const FakeGame::SFrame& again = game.frames[static_cast<size_t>(f + 3)];
        EXPECT_EQ(again.frame, f);
        EXPECT_TRUE(again.resimulated);
        EXPECT_EQ(again.input, (std::vector<uint8_t>{static_cast<uint8_t>(f), 0x21}));
    }
    EXPECT_EQ(sync.GetFrameCount(), 6);
    EXPECT_EQ(game.state.frame, 6);
    EXPECT_FALSE(sync.InRollback());
    EXPECT_EQ(sync.GetResimulatedFrames(), 3);
    LogOf([&] { sync.CheckPredictions(); });
    EXPECT_EQ(game.advances, 3) << "the rollback is done with";
}

TEST_F(SyncTest, AppliedSyncOnFrameStartsANewGeneration)
{
    bool synced = false;
    LogOf([&] {
        for (int f = 0; f < 100; f++)
            Frame(1, 2);
        // The hook runs inside the step of frame 100, after both inputs are in, and removes itself
        // so that later frames do not synchronise again.
        game.on_step = [&] {
            synced = sync.SyncOnFrame(true, active);
            game.on_step = nullptr;
        };
        Frame(1, 2); // frame 100, whose inputs are all there
    });
    EXPECT_TRUE(synced);
    // The new generation is named after the frame that follows the synchronised one: 100 + 1.
    EXPECT_EQ(sync.GetGeneration(), 101);
    EXPECT_EQ(sync.GetLastConfirmedFrame(), 100);

    const std::string log = LogOf([&] {
        // The frame number is right but the generation is old, so 9 is dropped and the 4 from
        // Frame is used.
        sync.AddRemoteInput(1, Input(9, 0, 101));
        Frame(3, 4); // generation 101
    });
    EXPECT_TRUE(LogHas(log, "Dropping received input from old generation frame (0, 101).\n")) << log;
    EXPECT_EQ(game.frames.back().input, (std::vector<uint8_t>{3, 4}));
}

TEST_F(SyncTest, SyncOnFrameWithAPlayerBehindRerunsTheFrame)
{
    LogOf([&] {
        for (int f = 0; f < 5; f++)
            Frame(1, 2);
    });
    bool synced = true;
    std::string log = LogOf([&] {
        game.on_step = [&] {
            synced = sync.SyncOnFrame(false, active);
            game.on_step = nullptr;
        };
        Frame(1); // the remote input of frame 5 is still missing
    });
    EXPECT_FALSE(synced);
    EXPECT_TRUE(LogHas(log, "SyncOnFrame _framecount: 5, min_confirmed_frame: 4.\n")) << log;

    log = LogOf([&] {
        // The value equals the prediction, yet frame 5 is loaded and run again, because
        // SyncOnFrame had failed in it for want of this input.
        sync.AddRemoteInput(1, Input(2, 0, 5)); // as predicted: no input was wrong
        sync.CheckPredictions();
    });
    EXPECT_TRUE(LogHas(log, "rerunning frame. first_incorrect: -1, _rerun_frame: 5.\n")) << log;
    EXPECT_EQ(game.loads, (std::vector<int32_t>{5}));
    EXPECT_EQ(game.advances, 1);
    EXPECT_EQ(sync.GetFrameCount(), 6);
}

TEST_F(SyncTest, DisconnectedPlayersInputIsZeroAfterItsLastFrame)
{
    LogOf([&] {
        for (int f = 0; f < 4; f++)
            Frame(static_cast<uint8_t>(0x10 + f), 0x30 + f);
    });
    statuses[1].disconnected = 1;
    // The queue does hold 0x33 for frame 3, but the status overrules it, so that frame reads as
    // zero with bit 1 set for player 1.
    statuses[1].last_frame = 2;
    uint8_t values[2];
    LogOf([&] {
        EXPECT_EQ(sync.GetConfirmedInputs(values, 2, 2), 0);
        EXPECT_EQ(values[0], 0x12);
        EXPECT_EQ(values[1], 0x32);
        EXPECT_EQ(sync.GetConfirmedInputs(values, 2, 3), 1 << 1);
        EXPECT_EQ(values[1], 0);
        EXPECT_EQ(sync.GetConfirmedInputs(values, 2, 40), 1 << 1) << "not in the queue: zero";
        // The local value is zero as well, but its flag stays clear: the flags tell of
        // disconnection, not of missing input.
        EXPECT_EQ(values[0], 0);
        // Input that still arrives for the disconnected player does not bring its value back.
        sync.AddRemoteInput(1, Input(0x77, 0, 4));
        ASSERT_EQ(AddLocal(0x14), RollbackResult::Ok);
        EXPECT_EQ(sync.SynchronizeInputs(values, 2), 1 << 1);
    });
    EXPECT_EQ(values[0], 0x14);
    EXPECT_EQ(values[1], 0);
}

TEST_F(SyncTest, OnlyTheLastTenFramesKeepTheirStates)
{
    LogOf([&] {
        for (int f = 0; f < 12; f++)
            Frame(1, 1);
    });
    uint32_t checksum = 0;
    EXPECT_FALSE(sync.GetFrameChecksum(2, &checksum)) << "10 frames back: its entry holds frame 12";
    EXPECT_FALSE(sync.GetFrameChecksum(-1, &checksum));
    EXPECT_FALSE(sync.GetFrameChecksum(13, &checksum));
    ASSERT_TRUE(sync.GetFrameChecksum(12, &checksum));
    const Sync::SavedFrame& last = sync.GetLastSavedFrame();
    EXPECT_EQ(last.frame, 12);
    EXPECT_EQ(checksum, Sync_Checksum(last.state, last.state_size));
    // Frames 3 to 12 are the ten states kept, so 3 is the oldest one left.
    EXPECT_TRUE(sync.GetFrameChecksum(3, &checksum));
    // One state is saved before frame 0 and one after each of the 12 steps.
    EXPECT_EQ(game.saves, 13);
    EXPECT_EQ(game.live_buffers, 2 * kSyncSavedFrames) << "replaced states went back to the listener";
}

TEST(SyncLifetime, DestroyingSyncHandsEveryStateBack)
{
    // Declared outside the block so that it outlives Sync and can count the buffers its destructor
    // returns.
    FakeGame game(1);
    {
        Sync sync(nullptr);
        sync.Configure(&game, 8, 1, 1);
        game.Attach(sync);
        const bool active[1] = {true};
        LogOf([&] {
            for (int f = 0; f < 4; f++) {
                GameInput input = Input(1);
                std::vector<GameInput> stored;
                ASSERT_EQ(sync.AddLocalInput(0, input, active, &stored), RollbackResult::Ok);
                game.Step();
            }
        });
        // Five states, the first and one after each of four steps, at two buffers each.
        EXPECT_EQ(game.live_buffers, 10);
    }
    EXPECT_EQ(game.live_buffers, 0);
}

} // namespace
