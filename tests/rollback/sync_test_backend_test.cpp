// sync_test_backend_test.cpp: the sync test over the fake game: every frame re-simulated
// from the one before, random input for the other players, the frames around SyncOnFrame,
// and a game with unsaved state reported as such.
#include "rollback_fakes.h"

#include "rollback/sync_test_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

// Couples a fake game with a backend that runs without a StartGame call, and drives the two one
// frame at a time. Tests read the results straight from the public members.
class SyncTestRun
{
  public:
    SyncTestRun(int32_t players, int32_t input_size, bool step_unsaved = false)
        : game(players * input_size, step_unsaved), backend(&game, players, input_size, false, false),
          m_inputSize(input_size)
    {
        game.Attach(backend);
        backend.Poll();
    }

    // What the frame driver does: poll, add the local input, run the frame.
    void Frame(uint8_t local = 0)
    {
        backend.Poll();
        const std::vector<uint8_t> bytes(static_cast<size_t>(m_inputSize), local);
        // An ASSERT in a void helper only leaves that helper: a refused input skips this frame's
        // Step, while the loop in Frames carries on.
        ASSERT_EQ(backend.AddLocalInput(0, bytes.data(), m_inputSize), RollbackResult::Ok);
        game.Step();
    }
    // The input value is the loop index cut to a byte, so it starts at 0 again on each call and
    // after 255. LogOf captures the log text, which is dropped here.
    void Frames(int32_t count)
    {
        LogOf([&] {
            for (int32_t i = 0; i < count; i++)
                Frame(static_cast<uint8_t>(i));
        });
    }

    // The frames as first simulated, without the re-simulations.
    std::vector<FakeGame::SFrame> FirstRuns() const
    {
        std::vector<FakeGame::SFrame> out;
        // Keeps the recorded order, so while first runs start at frame 0 and leave no gap, a
        // frame's number is also its index in the result.
        for (const FakeGame::SFrame& frame : game.frames)
            if (!frame.resimulated) out.push_back(frame);
        return out;
    }

    FakeGame game;
    SyncTestBackend backend;

  private:
    int32_t m_inputSize;
};

TEST(SyncTestBackend, EveryFrameAfterTheFirstIsSimulatedTwice)
{
    SyncTestRun run(1, 1);
    run.Frames(10);
    EXPECT_EQ(run.game.advances, 9) << "frame 1 has no frame before it to compare from";
    std::vector<int32_t> want;
    // Reaching frame N loads frame N - 1 and runs it again, from N = 2 on, so ten frames give the
    // loads 1 to 9.
    for (int32_t f = 1; f <= 9; f++)
        want.push_back(f);
    EXPECT_EQ(run.game.loads, want);
    EXPECT_EQ(run.game.state.frame, 10);
    const std::vector<FakeGame::SFrame> first = run.FirstRuns();
    for (const FakeGame::SFrame& frame : run.game.frames) {
        if (!frame.resimulated) continue;
        EXPECT_EQ(frame.input, first[static_cast<size_t>(frame.frame)].input) << "frame " << frame.frame;
    }
}

TEST(SyncTestBackend, OtherPlayersGetRandomInputTheFirstOnlyItsOwn)
{
    std::srand(12345);
    SyncTestRun run(2, 4);
    run.Frames(20);
    const std::vector<FakeGame::SFrame> frames = run.FirstRuns();
    ASSERT_EQ(frames.size(), 20u);
    for (size_t f = 0; f < frames.size(); f++) {
        // Eight bytes per frame: player 0's are 0 to 3, each equal to the frame number, and player
        // 1's are 4 to 7.
        const std::vector<uint8_t>& input = frames[f].input;
        EXPECT_EQ(std::vector<uint8_t>(input.begin(), input.begin() + 4), std::vector<uint8_t>(4, uint8_t(f)))
            << "frame " << f;
        if (f > 0) {
            const std::vector<uint8_t>& before = frames[f - 1].input;
            EXPECT_NE(std::vector<uint8_t>(input.begin() + 4, input.end()),
                      std::vector<uint8_t>(before.begin() + 4, before.end()))
                << "frame " << f;
        }
    }
    EXPECT_TRUE(run.game.calls.empty()) << "the re-simulations ran with the same inputs";

    std::srand(12345);
    SyncTestRun plain(2, 4);
    // Without random input player 1's bytes stay zero. The third frame has index 2, hence four 2s
    // and four 0s.
    plain.backend.SetRandomInput(false);
    plain.Frames(3);
    EXPECT_EQ(plain.FirstRuns()[2].input, (std::vector<uint8_t>{2, 2, 2, 2, 0, 0, 0, 0}));
}

TEST(SyncTestBackend, ConfirmedFrameIsTheFrameBeforeButAtLeastZero)
{
    SyncTestRun run(1, 1);
    // The first entry is taken before any frame. After 1, 2 and 3 frames, the frame before the
    // current one is 0, 1 and 2.
    std::vector<int32_t> confirmed{run.backend.GetConfirmedFrame()};
    for (int i = 0; i < 3; i++) {
        run.Frames(1);
        confirmed.push_back(run.backend.GetConfirmedFrame());
    }
    EXPECT_EQ(confirmed, (std::vector<int32_t>{0, 0, 1, 2}));
}

TEST(SyncTestBackend, FramesRightAfterSyncOnFrameAreNotVerified)
{
    SyncTestRun run(1, 1);
    run.Frames(50);
    EXPECT_EQ(run.backend.SyncOnFrame(true), RollbackResult::Ok);
    // Read after SyncOnFrame, so that re-simulations the call might run itself do not enter the
    // comparison.
    const int32_t advances = run.game.advances;
    run.Frames(2); // reaching 51 and 52
    EXPECT_EQ(run.game.advances, advances);
    run.Frames(1); // reaching 53
    EXPECT_EQ(run.game.advances, advances + 1);
    EXPECT_EQ(run.game.loads.back(), 52);
}

TEST(SyncTestBackend, DeterministicGameRunsAThousandFramesQuietly)
{
    std::srand(7);
    SyncTestRun run(2, 2);
    testing::internal::CaptureStderr();
    run.Frames(1000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(run.game.advances, 999);
    EXPECT_TRUE(run.game.calls.empty());
    // The expected number does not grow with the frames run: one buffer lost per frame would leave
    // about a thousand more.
    EXPECT_EQ(run.game.live_buffers, 2 * kSyncSavedFrames);
}

TEST(SyncTestBackend, UnsavedStateIsReportedAndTheSessionGoesOn)
{
    SyncTestRun run(1, 1, true);
    testing::internal::CaptureStderr();
    // Two frames are the fewest that give a check: reaching frame 2 loads frame 1 and runs it
    // again.
    run.Frames(2);
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string state_size = std::to_string(sizeof(FakeGame::SState));
    EXPECT_EQ(run.game.calls,
              (std::vector<std::string>{"log state-original.log " + state_size,
                                        "log state-rollback.log " + state_size,
                                        "compare " + state_size + " " + state_size + " differ"}));
    std::smatch match;
    // regex_match needs the whole text to fit, so a second report or any other line on stderr
    // fails the test.
    ASSERT_TRUE(std::regex_match(
        errors, match, std::regex("Checksum for frame 2 does not match saved \\(([0-9]+) != ([0-9]+)\\)\n")))
        << errors;
    EXPECT_NE(match[1].str(), match[2].str());

    run.Frames(3);
    EXPECT_EQ(run.game.state.frame, 5);
    EXPECT_EQ(run.game.advances, 4);
}

TEST(SyncTestBackend, WaitsForItsStartAndChecksPlayers)
{
    FakeGame game(2);
    // The last argument makes the session wait for StartGame; polling alone does not start it.
    SyncTestBackend backend(&game, 2, 1, false, true);
    const uint8_t byte = 1;
    backend.Poll();
    EXPECT_EQ(backend.AddLocalInput(0, &byte, 1), RollbackResult::NotSynchronized);
    // Refused while player 1's preferences are not set. SetPlayerPrefsFor supplies them and raises
    // an event naming player 1, after which the same call succeeds.
    EXPECT_EQ(backend.StartGame(), RollbackResult::InvalidRequest);
    const uint8_t prefs[2] = {1, 2};
    EXPECT_EQ(backend.SetPlayerPrefsFor(prefs, 2, 1), RollbackResult::Ok);
    ASSERT_EQ(game.events.size(), 1u);
    EXPECT_EQ(game.events[0].player_prefs.player, 1);
    EXPECT_EQ(backend.StartGame(), RollbackResult::Ok);
    backend.Poll();
    ASSERT_EQ(game.events.size(), 2u);
    EXPECT_EQ(game.events[1].code, RollbackEventCode::Running);
    EXPECT_EQ(backend.SetPlayerPrefs(prefs, 2), RollbackResult::InvalidRequest);

    int32_t handle = -1;
    // Player numbers count from 1 and handles from 0, so number 2 gets handle 1, and with two
    // players the numbers 3 and 0 are both out of range.
    EXPECT_EQ(backend.AddPlayer({RollbackPlayerType::Remote, 2, 0, 0}, &handle), RollbackResult::Ok);
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(backend.AddPlayer({RollbackPlayerType::Remote, 3, 0, 0}, &handle),
              RollbackResult::PlayerOutOfRange);
    EXPECT_EQ(backend.AddPlayer({RollbackPlayerType::Local, 0, 0, 0}, &handle),
              RollbackResult::PlayerOutOfRange);
    EXPECT_EQ(backend.AddLocalInput(1, &byte, 1), RollbackResult::Ok);
    EXPECT_EQ(backend.AddLocalInput(2, &byte, 1), RollbackResult::PlayerOutOfRange);
    EXPECT_EQ(backend.AddLocalInput(-1, &byte, 1), RollbackResult::PlayerOutOfRange);
}

TEST(SyncTestBackend, InputsStayWithinTheCallersBuffer)
{
    FakeGame game(1);
    SyncTestBackend backend(&game, 2, 3, false, false);
    backend.Poll();
    const uint8_t bytes[3] = {1, 2, 3};
    backend.AddLocalInput(0, bytes, 3);
    // Two players of three bytes make six, but the call is told of four, so the fifth byte here is
    // a guard that must keep its value. Bytes 0 to 2 are player 0's; byte 3 belongs to player 1
    // and is not checked.
    uint8_t out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    LogOf([&] { EXPECT_EQ(backend.SynchronizeInput(out, 4, nullptr), RollbackResult::Ok); });
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[4], 0xEE);
}

} // namespace
