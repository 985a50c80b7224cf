/*
 * Checks Thread's start, priority, stop and wait behaviour, and the per-thread slots. Each worker
 * gets its Thread record, finds the test's data in m_userData and leaves its findings there. The
 * test reads plain result fields only after WaitForExit, which ensures that the worker has
 * finished writing them. The data is declared before the Thread, so it outlives the wait in the
 * Thread's destructor.
 */
#include "platform/thread.h"

#include "os/os_thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include <sys/resource.h>

namespace {

// The starting values differ from what a normal-priority run reports, so a worker that never ran
// is noticed.
struct SProbe
{
    std::atomic<bool> go{true}; // the thread waits for it before looking at itself
    Thread* seenRecord = nullptr;
    EOsThreadPriority priority = EOsThreadPriority::BelowNormal;
    uint8_t runningInside = 0;
};

int RecordWhatTheThreadSees(Thread* self)
{
    auto* probe = static_cast<SProbe*>(self->m_userData);
    // Blocks while go is false. With the default of true it passes straight through.
    probe->go.wait(false);
    probe->seenRecord = self;
    probe->priority = OsThread_GetPriority();
    probe->runningInside = self->m_running.load();
    return 3;
}

TEST(Thread, RunsTheFunctionWithItsRecordAndClearsRunningAfterwards)
{
    SProbe probe;
    Thread thread;
    // Linux limits thread names to 15 bytes and a terminator; a longer one must not make Start
    // fail.
    ASSERT_TRUE(thread.Start(RecordWhatTheThreadSees, &probe, "A name longer than fifteen bytes", 1));
    thread.WaitForExit();
    EXPECT_EQ(probe.seenRecord, &thread);
    EXPECT_EQ(probe.runningInside, 1);
    EXPECT_EQ(thread.m_running.load(), 0);
    EXPECT_EQ(probe.priority, EOsThreadPriority::Normal);
    thread.WaitForExit(); // a second wait returns at once
}

TEST(Thread, PrioritiesMapAndUnknownValuesLeaveNormal)
{
    struct SCase
    {
        int priority;
        EOsThreadPriority want;
    };
    constexpr SCase kCases[] = {{0, EOsThreadPriority::BelowNormal},
                                {1, EOsThreadPriority::Normal},
                                {-1, EOsThreadPriority::Normal},
                                {7, EOsThreadPriority::Normal}};
    // A process already at the lowest level has nothing below it.
    bool canGoLower = getpriority(PRIO_PROCESS, 0) < 19;
    for (const SCase& c : kCases) {
        // Skips the below-normal case when the process itself already has nice value 19.
        if (c.want == EOsThreadPriority::BelowNormal && !canGoLower) continue;
        SProbe probe;
        probe.go = false; // Start applies the priority before it returns; look after that
        Thread thread;
        EXPECT_TRUE(thread.Start(RecordWhatTheThreadSees, &probe, "priority test", c.priority));
        // The value has to change before the notification: a woken waiter checks it again and goes
        // back to sleep if it is still false.
        probe.go = true;
        probe.go.notify_all();
        thread.WaitForExit();
        EXPECT_EQ(probe.priority, c.want) << "priority " << c.priority;
    }
    SProbe probe;
    Thread critical; // needs privileges; without them the thread silently stays normal
    EXPECT_TRUE(critical.Start(RecordWhatTheThreadSees, &probe, "priority test", 2));
    // The priority reached depends on the privileges of the process, so only a successful start is
    // required.
    critical.WaitForExit();
}

int LoopUntilStopped(Thread* self)
{
    auto* rounds = static_cast<std::atomic<int>*>(self->m_userData);
    while (!self->IsStopRequested())
        rounds->fetch_add(1);
    return 0;
}

TEST(Thread, StopFlagEndsACooperativeLoop)
{
    std::atomic<int> rounds{0};
    Thread thread;
    ASSERT_TRUE(thread.Start(LoopUntilStopped, &rounds, "stop test", 1));
    // The request may arrive before the loop has begun, so rounds can stay 0 and is not checked.
    thread.RequestStop();
    thread.WaitForExit();
    EXPECT_TRUE(thread.IsStopRequested());
    EXPECT_EQ(thread.m_running.load(), 0);
}

TEST(Thread, RecordDestroyedWithoutWaitingStillWaits)
{
    std::atomic<int> rounds{0};
    {
        Thread thread;
        ASSERT_TRUE(thread.Start(LoopUntilStopped, &rounds, "stop test", 1));
        // The destructor waits for the thread, so without this request the loop would never end
        // and the block would never be left.
        thread.RequestStop();
    }
    int after = rounds.load();
    Thread_Sleep(1);
    EXPECT_EQ(rounds.load(), after); // the thread is gone, not still counting
}

struct SSlotCheck
{
    int slot;
    bool emptyAtStart;
    bool keptOwnValue;
};

int UseSlot(Thread* self)
{
    auto* check = static_cast<SSlotCheck*>(self->m_userData);
    check->emptyAtStart = Tls_GetValue(check->slot) == nullptr;
    // The address of a local differs from the main thread's pointer, so a slot shared between
    // threads would be noticed.
    int mine = 0;
    Tls_SetValue(check->slot, &mine);
    check->keptOwnValue = Tls_GetValue(check->slot) == &mine;
    return 0;
}

TEST(Thread, TlsSlotsHoldOneValuePerThread)
{
    int slot = Tls_Alloc();
    ASSERT_GE(slot, 0);
    int main = 1;
    EXPECT_TRUE(Tls_SetValue(slot, &main));

    // Both results start as false, so the checks pass only if the worker has set them.
    SSlotCheck check{slot, false, false};
    Thread worker;
    ASSERT_TRUE(worker.Start(UseSlot, &check, "tls test", 1));
    worker.WaitForExit();
    EXPECT_TRUE(check.emptyAtStart);
    EXPECT_TRUE(check.keptOwnValue);
    // The worker stored its own pointer in the same slot, yet this thread still sees the one it
    // set.
    EXPECT_EQ(Tls_GetValue(slot), &main);
    Tls_Free(slot);
    EXPECT_FALSE(Tls_SetValue(-1, &main));
    EXPECT_EQ(Tls_GetValue(-1), nullptr);
}

} // namespace
