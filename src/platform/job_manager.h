// job_manager.h: the pool of background workers for independent jobs (image decoding,
// asynchronous bundle reads). Each worker owns a ring of queued jobs under its own lock;
// AddJob spreads jobs over the workers by queue length. A job runs outside every lock.
// An idle worker sleeps on its condition variable until a job or a stop request arrives.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class Mutex;
class Thread;

using JobFunction = void (*)(void* data);

struct SJob
{
    int64_t id;
    JobFunction run;
    JobFunction cancel; // may be null
    void* data;
};

class JobWorker
{
  public:
    explicit JobWorker(uint32_t index);
    ~JobWorker();
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    bool StartThread();
    int64_t AddJob(JobFunction run, JobFunction cancel, void* data);
    bool IsJobDone(int64_t id);
    bool CancelJob(int64_t id);
    // Stops the thread, then cancels (or, without a cancel function, runs here) every job
    // still queued, so no job is lost and none runs twice.
    void Stop();
    // One round of the worker loop: run the next job, or go idle until a job is queued or
    // a stop is requested.
    void RunOne();

    enum : uint32_t
    {
        kRunning = 1,
        kIdle = 2,
        kStopping = 3
    };

    Thread* m_thread;
    SJob** m_queue; // ring of m_capacity entries, guarded by m_lock
    int32_t m_readIndex;
    int32_t m_writeIndex;
    std::atomic<int32_t> m_queued; // read without the lock by the loop and the probes
    int32_t m_capacity;
    int32_t m_highWater; // most jobs ever queued at once
    uint32_t m_index;
    std::atomic<uint32_t> m_state;
    std::atomic<int64_t> m_currentJob; // -1 when none
    Mutex* m_lock;                     // "JobWorker"

  private:
    void WaitForWork();
    void Wake();

    std::mutex m_wakeLock; // orders the idle test against AddJob and Stop
    std::condition_variable m_wake;
};

class JobManager
{
  public:
    JobManager();
    ~JobManager(); // stops and frees every worker
    JobManager(const JobManager&) = delete;
    JobManager& operator=(const JobManager&) = delete;

    // One worker per processor, less two, at least one. processorCount 0 asks the system.
    void Init(int processorCount = 0);
    void StartThreads();
    int64_t AddJob(JobFunction run, JobFunction cancel, void* data); // -1 when refused
    bool IsJobDone(int64_t id);
    bool CancelJob(int64_t id); // true when a queued job was found and cancelled
    int QueuedCount();
    void StopAll();
    // The frame tick passes its remaining wait in microseconds; no job runs on the caller.
    int64_t HelpWhileWaiting(int64_t micros);

    static int WorkerCountFor(int processorCount);

    JobWorker** m_workers;
    int32_t m_workerCount;
    bool m_started;
};

extern JobManager* g_JobManager; // made by start-up; null before
