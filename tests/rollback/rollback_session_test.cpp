// rollback_session_test.cpp: the session wrapper: an empty session, closing, creating over
// an existing backend, and forwarding to the backends it creates.
#include "rollback_fakes.h"

#include "rollback/rollback_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

TEST(RollbackSession, EmptySessionAnswersNoSession)
{
    // No create call is made on this session, so it has no backend for the whole test.
    RollbackSession session;
    RollbackPlayerStats stats{};
    int32_t handle = 0;
    int32_t flags = 0;
    uint8_t byte = 0;
    struct SCase
    {
        const char* name;
        std::function<RollbackResult()> call;
    };
    // Each entry makes one call with plausible arguments, so that NoSession comes from the missing
    // backend and not from a bad argument. A call added to the wrapper needs its own entry here,
    // since nothing else in the table would notice it.
    const SCase kCases[] = {
        {"AddPlayer",
         [&] {
             return session.AddPlayer({RollbackPlayerType::Local, 1, 0, 0}, &handle);
         }},
        {"AddLocalInput", [&] { return session.AddLocalInput(0, &byte, 1); }},
        {"SynchronizeInput", [&] { return session.SynchronizeInput(&byte, 1, &flags); }},
        {"EndFrame", [&] { return session.EndFrame(); }},
        {"DisconnectPlayer", [&] { return session.DisconnectPlayer(0); }},
        {"GetNetworkStats", [&] { return session.GetNetworkStats(0, &stats); }},
        {"SetFrameDelay", [&] { return session.SetFrameDelay(2); }},
        {"SetDisconnectTimeout", [&] { return session.SetDisconnectTimeout(1); }},
        {"SetDisconnectNotifyStart", [&] { return session.SetDisconnectNotifyStart(1); }},
        {"SetChecksumReporting", [&] { return session.SetChecksumReporting(true); }},
        {"SetRandomInput", [&] { return session.SetRandomInput(true); }},
        {"SyncOnFrame", [&] { return session.SyncOnFrame(true); }},
        {"StartGame", [&] { return session.StartGame(); }},
        {"SendChat", [&] { return session.SendChat("hi", 0); }},
        {"SetPlayerPrefsFor", [&] { return session.SetPlayerPrefsFor(&byte, 1, 0); }},
        {"SetPlayerPrefs", [&] { return session.SetPlayerPrefs(&byte, 1); }},
        {"SetExtraLatency", [&] { return session.SetExtraLatency(1); }},
        {"PollSession", [&] { return session.PollSession(); }},
        {"CloseSession", [&] { return session.CloseSession(); }},
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(c.call(), RollbackResult::NoSession) << c.name;
    // This call returns a frame number and no result code, so -1 is how it reports that there is
    // no session. Frame 0 cannot serve, because it is a real confirmed frame.
    EXPECT_EQ(session.GetConfirmedFrame(), -1);
}

TEST(RollbackSession, CloseLeavesTheSessionEmpty)
{
    FakeGame game(1);
    RollbackSession session;
    ASSERT_EQ(session.CreateSession(&game, "game", 1, 1, 0, 0, false, false), RollbackResult::Ok);
    EXPECT_EQ(session.CloseSession(), RollbackResult::Ok);
    // Closing twice is harmless but not silent: the second call finds no backend and answers like
    // a session that was never created.
    EXPECT_EQ(session.CloseSession(), RollbackResult::NoSession);
    EXPECT_EQ(session.StartGame(), RollbackResult::NoSession);
    EXPECT_EQ(session.GetConfirmedFrame(), -1);
}

TEST(RollbackSession, SinglePlayerSessionForwardsToItsBackend)
{
    FakeGame game(1);
    RollbackSession session;
    ASSERT_EQ(session.CreateSession(&game, "game", 1, 1, 0, 0, false, false), RollbackResult::Ok);
    int32_t handle = -1;
    EXPECT_EQ(session.AddPlayer({RollbackPlayerType::Local, 1, 0, 0}, &handle), RollbackResult::Ok);
    EXPECT_EQ(session.PollSession(), RollbackResult::Ok);
    ASSERT_EQ(game.events.size(), 1u);
    EXPECT_EQ(game.events[0].code, RollbackEventCode::Running);
    // Unsupported, unlike NoSession, shows that the call reached a backend, one that does not
    // offer a frame delay.
    EXPECT_EQ(session.SetFrameDelay(2), RollbackResult::Unsupported);
    EXPECT_EQ(session.DisconnectPlayer(0), RollbackResult::Ok);
    const uint8_t byte = 0x42;
    // The input must be in before the step below, which is expected to play frame 0 with exactly
    // this byte.
    EXPECT_EQ(session.AddLocalInput(handle, &byte, 1), RollbackResult::Ok);
    game.Attach(session);
    game.Step();
    EXPECT_EQ(game.frames.back().input, (std::vector<uint8_t>{0x42}));
    // One step confirms frame 0 at once, with no other player to wait for.
    EXPECT_EQ(session.GetConfirmedFrame(), 0);
    EXPECT_EQ(session.Stats().peers.size(), 0u) << "nothing measured without a network";
}

TEST(RollbackSession, TwoOrMorePlayersMakeADirectNetworkSession)
{
    FakeGame game(1);
    RollbackSession session;
    // A sync test backend is put in first so that the creation below has something to replace.
    ASSERT_EQ(session.CreateSyncTestSession(&game, "game", 2, 1, false, false), RollbackResult::Ok);
    LogOf([&] {
        EXPECT_EQ(session.CreateSession(&game, "game", 3, 1, 0, 0, false, false), RollbackResult::Ok);
    });
    // SetRandomInput serves as a probe for which backend is held: the direct network session
    // answers Unsupported.
    EXPECT_EQ(session.SetRandomInput(false), RollbackResult::Unsupported) << "the sync test is gone";
    EXPECT_EQ(session.StartGame(), RollbackResult::Unsupported) << "a direct session has no relay to ask";
    int32_t handle = -1;
    // Player numbers start at 1 and end at the session's player count, here 3, so 4 is the first
    // one refused. The handle is the number less one, which gives player 3 the handle 2.
    EXPECT_EQ(session.AddPlayer({RollbackPlayerType::Local, 4, 0, 0}, &handle),
              RollbackResult::PlayerOutOfRange);
    EXPECT_EQ(session.AddPlayer({RollbackPlayerType::Local, 3, 0, 0}, &handle), RollbackResult::Ok);
    EXPECT_EQ(handle, 2);
}

TEST(RollbackSession, CreatingAgainDestroysTheOldBackendOnceTheNewOneIsIn)
{
    // Declared before the session and therefore destroyed after it, because a backend still hands
    // saved states back to the game while it is being destroyed.
    FakeGame game(1);
    RollbackSession session;
    ASSERT_EQ(session.CreateSyncTestSession(&game, "game", 1, 1, false, false), RollbackResult::Ok);
    game.Attach(session);
    LogOf([&] {
        // Six turns play frames 0 to 5, so the old backend's answer of 5 differs both from a new
        // backend's 0 and from an empty session's -1.
        for (int i = 0; i < 6; i++) {
            session.PollSession();
            game.Step();
        }
    });
    ASSERT_EQ(session.GetConfirmedFrame(), 5);
    // The old backend hands its saved states back as it goes; the session answers for
    // whichever backend it holds at that moment.
    std::vector<int32_t> seen;
    // Runs in the middle of the next create call, each time a saved state is freed, and records
    // what the session answers at that moment.
    game.on_free = [&] { seen.push_back(session.GetConfirmedFrame()); };
    ASSERT_EQ(session.CreateSyncTestSession(&game, "game", 1, 1, false, false), RollbackResult::Ok);
    // Without a recorded call the loop below would check nothing and the test would pass without
    // proving the order.
    ASSERT_FALSE(seen.empty());
    for (const int32_t frame : seen)
        EXPECT_EQ(frame, 0) << "the new backend (the old one said 5, none -1)";
    // The new backend has not played a frame yet, so a count above zero would mean that the old
    // one kept some of its states.
    EXPECT_EQ(game.live_buffers, 0);
}

} // namespace
