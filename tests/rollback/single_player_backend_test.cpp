// single_player_backend_test.cpp: one local player without a network: how it starts,
// preferences, its input record, players and the confirmed frame.
#include "rollback_fakes.h"

#include "rollback/single_player_backend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs a backend for one local player by direct calls and reads what it reports from the events a
// FakeGame collects. The running event comes out of Poll, while StartGame only makes it due, and
// the manual and preferences flags of the constructor each hold it back. Inputs enter through
// AddLocalInput, are read with SynchronizeInput and are dropped by EndFrame, which also moves the
// confirmed frame on. Chat and preferences come back as events within the call that sends them.
int32_t RunningEvents(const FakeGame& game)
{
    int32_t count = 0;
    for (const RollbackEvent& event : game.events)
        count += event.code == RollbackEventCode::Running;
    return count;
}

TEST(SinglePlayerBackend, StartsOnTheFirstPollUnlessAskedToWait)
{
    FakeGame game(1);
    SinglePlayerBackend backend(&game, false, false);
    EXPECT_EQ(backend.Poll(), RollbackResult::Ok);
    // A second poll must not report the start again, so the count stays at 1.
    backend.Poll();
    EXPECT_EQ(RunningEvents(game), 1);
    const uint8_t byte = 1;
    EXPECT_EQ(backend.AddLocalInput(0, &byte, 1), RollbackResult::Ok);
}

TEST(SinglePlayerBackend, ManualStartWaitsForStartGame)
{
    FakeGame game(2);
    SinglePlayerBackend backend(&game, true, false);
    for (int i = 0; i < 3; i++)
        backend.Poll();
    EXPECT_EQ(RunningEvents(game), 0);
    const uint8_t bytes[2] = {0xAB, 0xCD};
    EXPECT_EQ(backend.AddLocalInput(0, bytes, 2), RollbackResult::NotSynchronized);
    // The 0xFF bytes and the -1 flags make the zeros below prove that SynchronizeInput wrote them.
    // It answers Ok even before the start, and the refused bytes 0xAB and 0xCD leave no trace.
    uint8_t out[2] = {0xFF, 0xFF};
    int32_t flags = -1;
    EXPECT_EQ(backend.SynchronizeInput(out, 2, &flags), RollbackResult::Ok);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(flags, 0);

    EXPECT_EQ(backend.StartGame(), RollbackResult::Ok);
    EXPECT_EQ(RunningEvents(game), 0) << "the start is due at the next poll";
    backend.Poll();
    EXPECT_EQ(RunningEvents(game), 1);
    EXPECT_EQ(backend.AddLocalInput(0, bytes, 2), RollbackResult::Ok);
}

TEST(SinglePlayerBackend, PreferencesMustBeSetBeforeTheStart)
{
    FakeGame game(1);
    SinglePlayerBackend backend(&game, false, true);
    backend.Poll();
    EXPECT_EQ(RunningEvents(game), 0);
    EXPECT_EQ(backend.StartGame(), RollbackResult::InvalidRequest);
    const std::vector<uint8_t> big(801, 1);
    EXPECT_EQ(backend.SetPlayerPrefs(big.data(), 801), RollbackResult::PrefsTooLarge);
    // A refused oversized set does not count as set, so the start is still refused.
    EXPECT_EQ(backend.StartGame(), RollbackResult::InvalidRequest);

    const uint8_t prefs[3] = {7, 8, 9};
    EXPECT_EQ(backend.SetPlayerPrefs(prefs, 3), RollbackResult::Ok);
    // Exactly one event: the poll, the refused starts and the refused 801 bytes reported nothing.
    // It is an ASSERT because events[0] is read next.
    ASSERT_EQ(game.events.size(), 1u);
    const RollbackEvent& event = game.events[0];
    EXPECT_EQ(event.code, RollbackEventCode::PlayerPrefs);
    EXPECT_EQ(event.player_prefs.player, 0);
    EXPECT_EQ(event.player_prefs.length, 3);
    EXPECT_EQ(event.player_prefs.data[2], 9);
    // The byte after the three given ones reads as zero.
    EXPECT_EQ(event.player_prefs.data[3], 0);

    EXPECT_EQ(backend.StartGame(), RollbackResult::Ok);
    backend.Poll();
    EXPECT_EQ(RunningEvents(game), 1);
    EXPECT_EQ(backend.SetPlayerPrefs(prefs, 3), RollbackResult::InvalidRequest) << "after the start";
}

TEST(SinglePlayerBackend, InputsOfAFrameAreOredAndClearedAtItsEnd)
{
    FakeGame game(2);
    SinglePlayerBackend backend(&game, false, false);
    backend.Poll();
    // The second byte tells OR from overwriting: 0x10 | 0x00 keeps 0x10, and 0x01 | 0x04 gives
    // 0x05. If the later input replaced the earlier one, the result would be 0x04 and 0x00.
    const uint8_t first[2] = {0x01, 0x10};
    const uint8_t second[2] = {0x04, 0x00};
    backend.AddLocalInput(0, first, 2);
    backend.AddLocalInput(0, second, 2);
    uint8_t out[2] = {};
    backend.SynchronizeInput(out, 2, nullptr);
    EXPECT_EQ(out[0], 0x05);
    EXPECT_EQ(out[1], 0x10);
    // Without this step the bits of one frame would still be set in the next, since inputs are
    // only ever added to the record.
    backend.EndFrame();
    backend.SynchronizeInput(out, 2, nullptr);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

TEST(SinglePlayerBackend, InputBeyondThirtyBytesIsCut)
{
    FakeGame game(40);
    SinglePlayerBackend backend(&game, false, false);
    backend.Poll();
    const std::vector<uint8_t> bytes(40, 0x5A);
    // The answer is Ok although ten bytes are dropped, so a caller is not told of the cut.
    EXPECT_EQ(backend.AddLocalInput(0, bytes.data(), 40), RollbackResult::Ok);
    // One byte longer than the size passed below, so index 40 is a guard. Bytes 30 to 39 must be
    // cleared to zero, not left at 0xEE.
    std::vector<uint8_t> out(41, 0xEE);
    backend.SynchronizeInput(out.data(), 40, nullptr);
    EXPECT_EQ(out[29], 0x5A);
    EXPECT_EQ(out[30], 0) << "a record holds 30 bytes";
    EXPECT_EQ(out[39], 0);
    EXPECT_EQ(out[40], 0xEE) << "nothing beyond the caller's size";
}

TEST(SinglePlayerBackend, OnlyPlayerOneAndTheConfirmedFrameCountsEndedFrames)
{
    FakeGame game(1);
    SinglePlayerBackend backend(&game, false, false);
    int32_t handle = -1;
    // Player numbers count from 1 and handles from 0: player 2 is refused and player 1 gets handle
    // 0.
    EXPECT_EQ(backend.AddPlayer({RollbackPlayerType::Local, 2, 0, 0}, &handle),
              RollbackResult::PlayerOutOfRange);
    EXPECT_EQ(backend.AddPlayer({RollbackPlayerType::Local, 1, 0, 0}, &handle), RollbackResult::Ok);
    EXPECT_EQ(handle, 0);
    // The first reading is taken before any frame has ended and gives -1; each EndFrame then adds
    // one. No Poll is made here, so the count does not depend on the start having been reported.
    std::vector<int32_t> confirmed{backend.GetConfirmedFrame()};
    for (int i = 0; i < 3; i++) {
        backend.EndFrame();
        confirmed.push_back(backend.GetConfirmedFrame());
    }
    EXPECT_EQ(confirmed, (std::vector<int32_t>{-1, 0, 1, 2}));
}

TEST(SinglePlayerBackend, ChatComesBackAsAnEventOfAtMost127Characters)
{
    FakeGame game(1);
    SinglePlayerBackend backend(&game, false, false);
    const std::string long_text(200, 'x');
    EXPECT_EQ(backend.SendChat("hello", 3), RollbackResult::Ok);
    // A text that is too long is shortened, not refused: 200 characters go in and 127 arrive.
    EXPECT_EQ(backend.SendChat(long_text.c_str(), 0), RollbackResult::Ok);
    ASSERT_EQ(game.events.size(), 2u);
    EXPECT_EQ(game.events[0].code, RollbackEventCode::ChatMessage);
    EXPECT_EQ(game.events[0].chat.from, 0);
    EXPECT_EQ(game.events[0].chat.to, 3);
    EXPECT_STREQ(game.events[0].chat.text, "hello");
    EXPECT_EQ(std::string(game.events[1].chat.text), std::string(127, 'x'));
}

TEST(SinglePlayerBackend, OperationsItLacksGiveTheBaseAnswers)
{
    FakeGame game(1);
    SinglePlayerBackend backend(&game, false, false);
    RollbackPlayerStats stats{};
    const uint8_t data[1] = {1};
    struct SCase
    {
        const char* name;
        RollbackResult got;
        RollbackResult want;
    };
    // The calls run while this table is being built, from top to bottom and on one backend, so the
    // loop below only compares answers already given.
    const SCase kCases[] = {
        {"DisconnectPlayer", backend.DisconnectPlayer(0), RollbackResult::Ok},
        {"GetNetworkStats", backend.GetNetworkStats(&stats, 0), RollbackResult::Ok},
        {"SetFrameDelay", backend.SetFrameDelay(2), RollbackResult::Unsupported},
        {"SetDisconnectTimeout", backend.SetDisconnectTimeout(100), RollbackResult::Unsupported},
        {"SetDisconnectNotifyStart", backend.SetDisconnectNotifyStart(100), RollbackResult::Unsupported},
        {"SetChecksumReporting", backend.SetChecksumReporting(true), RollbackResult::Unsupported},
        {"SetRandomInput", backend.SetRandomInput(true), RollbackResult::Unsupported},
        {"SetPlayerPrefsFor", backend.SetPlayerPrefsFor(data, 1, 0), RollbackResult::Unsupported},
        {"SetUserToken", backend.SetUserToken("00112233-4455-6677-8899-aabbccddeeff"),
         RollbackResult::Unsupported},
        {"SetExtraLatency", backend.SetExtraLatency(50), RollbackResult::Unsupported},
        {"SyncOnFrame", backend.SyncOnFrame(true), RollbackResult::Ok},
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(c.got, c.want) << c.name;
    // Even the calls that answer Ok report nothing to the game.
    EXPECT_TRUE(game.events.empty());
}

} // namespace
