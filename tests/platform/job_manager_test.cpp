#include "platform/job_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct SCounts
{
    std::atomic<int> runs{0};
    std::atomic<int> cancels{0};
    std::thread::id runner;
};

void CountRun(void* data)
{
    auto* c = static_cast<SCounts*>(data);
    c->runner = std::this_thread::get_id();
    ++c->runs;
}

void CountCancel(void* data)
{
    ++static_cast<SCounts*>(data)->cancels;
}

} // namespace

TEST(JobManager, KeepsTwoProcessorsForTheGame)
{
    const int cases[][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 6}, {64, 62}};
    for (const auto& c : cases)
        EXPECT_EQ(JobManager::WorkerCountFor(c[0]), c[1]) << c[0] << " processors";

    JobManager jobs;
    jobs.Init(3);
    EXPECT_EQ(jobs.m_workerCount, 1);
}

TEST(JobManager, RefusesWithoutWorkersOrRunFunction)
{
    SCounts counts;
    JobManager empty;
    EXPECT_EQ(empty.AddJob(CountRun, nullptr, &counts), -1);
    JobManager jobs;
    jobs.Init(4);
    EXPECT_EQ(jobs.AddJob(nullptr, nullptr, &counts), -1);
}

TEST(JobManager, SpreadsJobsByQueueLength)
{
    // Threads not started: the queues only fill, so the choice of worker is visible.
    JobManager jobs;
    jobs.Init(5); // three workers
    SCounts counts;
    for (int i = 0; i < 3; ++i)
        jobs.AddJob(CountRun, nullptr, &counts);
    for (int w = 0; w < 3; ++w)
        EXPECT_EQ(jobs.m_workers[w]->m_queued.load(), 1) << "worker " << w;

    jobs.AddJob(CountRun, nullptr, &counts); // all hold one: the lowest index wins
    EXPECT_EQ(jobs.m_workers[0]->m_queued.load(), 2);
    jobs.AddJob(CountRun, nullptr, &counts); // worker 1 now has the fewest
    EXPECT_EQ(jobs.m_workers[1]->m_queued.load(), 2);
    EXPECT_EQ(jobs.QueuedCount(), 5);

    jobs.StopAll(); // never started: the stopping thread runs what is left
    EXPECT_EQ(counts.runs.load(), 5);
    EXPECT_EQ(counts.runner, std::this_thread::get_id());
    EXPECT_EQ(jobs.QueuedCount(), 0);
}

TEST(JobManager, CancelledJobNeverRunsAndCancelsOnce)
{
    JobManager jobs;
    jobs.Init(3);
    SCounts kept, dropped, stoppedWithCancel;
    int64_t a = jobs.AddJob(CountRun, CountCancel, &kept);
    int64_t b = jobs.AddJob(CountRun, CountCancel, &dropped);
    int64_t c = jobs.AddJob(CountRun, CountCancel, &stoppedWithCancel);
    EXPECT_FALSE(jobs.IsJobDone(b));
    EXPECT_TRUE(jobs.CancelJob(b));
    EXPECT_FALSE(jobs.CancelJob(b));
    EXPECT_TRUE(jobs.IsJobDone(b));
    EXPECT_EQ(dropped.cancels.load(), 1);

    // The ring closed the gap: the remaining jobs still come out in order.
    JobWorker* w = jobs.m_workers[0];
    EXPECT_EQ(w->m_queue[w->m_readIndex]->id, a);
    w->RunOne();
    EXPECT_EQ(kept.runs.load(), 1);
    EXPECT_TRUE(jobs.IsJobDone(a));

    jobs.StopAll(); // a job with a cancel function is cancelled, not run
    EXPECT_EQ(stoppedWithCancel.runs.load(), 0);
    EXPECT_EQ(stoppedWithCancel.cancels.load(), 1);
    EXPECT_EQ(dropped.runs.load(), 0);
    EXPECT_TRUE(jobs.IsJobDone(c));
}

TEST(JobManager, RingGrowsAcrossAWrap)
{
    JobManager jobs;
    jobs.Init(1);
    JobWorker* w = jobs.m_workers[0];
    std::vector<SCounts> counts(40);
    std::vector<int64_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(jobs.AddJob(CountRun, nullptr, &counts[size_t(i)]));
    for (int i = 0; i < 5; ++i)
        w->RunOne(); // read index now 5 of 8
    for (int i = 5; i < 40; ++i)
        ids.push_back(jobs.AddJob(CountRun, nullptr, &counts[size_t(i)]));
    EXPECT_GE(w->m_capacity, 36);
    EXPECT_EQ(w->m_highWater, 35);
    for (int i = 5; i < 40; ++i) {
        EXPECT_EQ(w->m_queue[w->m_readIndex]->id, ids[size_t(i)]) << "job " << i;
        w->RunOne();
    }
    for (const SCounts& c : counts)
        EXPECT_EQ(c.runs.load(), 1);
}

TEST(JobManager, RunningWorkersRunEveryJobOnce)
{
    JobManager jobs;
    jobs.Init(4);
    jobs.StartThreads();
    std::vector<SCounts> counts(200);
    for (SCounts& c : counts)
        ASSERT_GE(jobs.AddJob(CountRun, nullptr, &c), 0);
    jobs.StopAll(); // what the workers did not reach runs here
    for (const SCounts& c : counts)
        EXPECT_EQ(c.runs.load(), 1);
    EXPECT_EQ(jobs.QueuedCount(), 0);
}

// Idle workers sleep until a job arrives: each job added while every worker is idle wakes one
// and runs on a worker thread, and StopAll ends workers that sleep with nothing queued.
TEST(JobManager, IdleWorkersWakeForEachJobAndForStop)
{
    JobManager jobs;
    jobs.Init(4);
    jobs.StartThreads();
    auto allIdle = [&] {
        for (int32_t i = 0; i < jobs.m_workerCount; ++i)
            if (jobs.m_workers[i]->m_state.load() != JobWorker::kIdle) return false;
        return true;
    };
    std::vector<SCounts> counts(20);
    for (SCounts& c : counts) {
        while (!allIdle())
            std::this_thread::yield();
        int64_t id = jobs.AddJob(CountRun, nullptr, &c);
        while (!jobs.IsJobDone(id))
            std::this_thread::yield();
        EXPECT_EQ(c.runs.load(), 1);
        EXPECT_NE(c.runner, std::this_thread::get_id());
    }
    while (!allIdle())
        std::this_thread::yield();
    jobs.StopAll();
    for (int32_t i = 0; i < jobs.m_workerCount; ++i)
        EXPECT_EQ(jobs.m_workers[i]->m_state.load(), JobWorker::kStopping);
}

TEST(JobManager, HelpWhileWaitingNeverGoesNegative)
{
    JobManager jobs;
    jobs.Init(1);
    EXPECT_EQ(jobs.HelpWhileWaiting(1000), 1000);
    EXPECT_EQ(jobs.HelpWhileWaiting(-5), 0);
    SCounts c;
    jobs.AddJob(CountRun, nullptr, &c);
    EXPECT_LE(jobs.HelpWhileWaiting(1000), 1000);
    EXPECT_EQ(jobs.HelpWhileWaiting(0), 0);
}
