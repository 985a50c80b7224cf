// job_manager.cpp: job workers. A worker's ring keeps one slot free (it doubles when only
// one is left), so the write index never catches up with the read index.
// The current job id is set under the worker's lock in the same step that takes the job off
// the ring, so IsJobDone never sees a job that has left the queue but not yet started.
#include "platform/job_manager.h"

#include "platform/mutex.h"
#include "platform/thread.h"
#include "platform/timing.h"

#include <cstdlib>
#include <cstring>
#include <thread>

JobManager* g_JobManager = nullptr;

namespace {

// Shared by all workers, so an id is unique across them. Ids start at 0, which leaves -1 free to
// mean no job.
std::atomic<int64_t> g_nextJobId{0};

constexpr int32_t kInitialCapacity = 8;

int JobWorker_ThreadProc(Thread* self)
{
    auto* worker = static_cast<JobWorker*>(self->m_userData);
    while (!self->IsStopRequested())
        worker->RunOne();
    return 0;
}

void RunAndFree(SJob* job)
{
    job->run(job->data);
    delete job;
}

} // namespace

JobWorker::JobWorker(uint32_t index)
    : m_thread(new Thread()), m_queue(new SJob*[kInitialCapacity]()), m_readIndex(0), m_writeIndex(0),
      m_queued(0), m_capacity(kInitialCapacity), m_highWater(0), m_index(index), m_state(kRunning),
      m_currentJob(-1), m_lock(new Mutex("JobWorker"))
{
}

JobWorker::~JobWorker()
{
    // Must come first: it ends the thread and empties the ring, both of which use the members
    // deleted below.
    Stop();
    delete m_thread;
    delete[] m_queue;
    delete m_lock;
}

bool JobWorker::StartThread()
{
    return m_thread->Start(JobWorker_ThreadProc, this, "Job Worker Thread", 1);
}

int64_t JobWorker::AddJob(JobFunction run, JobFunction cancel, void* data)
{
    SJob* job = new SJob{g_nextJobId.fetch_add(1), run, cancel, data};
    MutexLock hold(m_lock);
    // The growth happens before the insert: with capacity 8, the eighth waiting job finds 7 queued
    // and doubles the ring to 16.
    if (m_queued.load() >= m_capacity - 1) {
        int32_t oldCapacity = m_capacity;
        int32_t newCapacity = oldCapacity == 0 ? 2 : oldCapacity * 2;
        SJob** ring = new SJob*[size_t(newCapacity)]();
        std::memcpy(ring, m_queue, sizeof(SJob*) * size_t(oldCapacity));
        // Example with capacity 8, read index 3 and write index 2: the jobs in slots 0 and 1 are
        // copied to 8 and 9, and the write index becomes 10, so the order from slot 3 onward is
        // unbroken.
        if (m_writeIndex < m_readIndex) {
            // The ring had wrapped: its front part goes behind the old end.
            std::memcpy(ring + oldCapacity, ring, sizeof(SJob*) * size_t(m_writeIndex));
            m_writeIndex += oldCapacity;
        }
        delete[] m_queue;
        m_queue = ring;
        m_capacity = newCapacity;
    }
    m_queue[m_writeIndex] = job;
    m_writeIndex = (m_writeIndex + 1) % m_capacity;
    int32_t queued = m_queued.fetch_add(1) + 1;
    if (queued > m_highWater) m_highWater = queued;
    Wake(); // under the ring's lock; the sleeper takes only the wake lock
    return job->id;
}

// Done means neither running nor waiting here, so a cancelled job counts as done too. The lock
// keeps a job from moving from the ring to running between the two checks.
bool JobWorker::IsJobDone(int64_t id)
{
    MutexLock hold(m_lock);
    if (m_currentJob.load() == id) return false;
    for (int32_t i = m_readIndex; i != m_writeIndex; i = (i + 1) % m_capacity)
        if (m_queue[i]->id == id) return false;
    return true;
}

// Reaches only waiting jobs; one that RunOne has taken is no longer on the ring and gives false.
// The cancel callback runs with the worker's lock held.
bool JobWorker::CancelJob(int64_t id)
{
    MutexLock hold(m_lock);
    for (int32_t i = m_readIndex; i != m_writeIndex; i = (i + 1) % m_capacity) {
        SJob* job = m_queue[i];
        if (job->id != id) continue;
        if (job->cancel != nullptr) job->cancel(job->data);
        delete job;
        // Closes the gap and keeps the order. With capacity 8 and jobs in slots 6, 7, 0 and 1,
        // cancelling slot 7 moves 0 to 7 and 1 to 0, and the write index goes from 2 back to 1.
        for (int32_t j = i, next = (i + 1) % m_capacity; next != m_writeIndex;
             j = next, next = (next + 1) % m_capacity)
            m_queue[j] = m_queue[next];
        m_writeIndex = (m_writeIndex + m_capacity - 1) % m_capacity;
        m_queue[m_writeIndex] = nullptr;
        m_queued.fetch_sub(1);
        return true;
    }
    return false;
}

void JobWorker::RunOne()
{
    SJob* job = nullptr;
    // This test without the lock spares an idle worker from taking it. The ring is tested again
    // under the lock, because a cancel may have emptied it in between.
    if (m_queued.load() > 0) {
        MutexLock hold(m_lock);
        if (m_readIndex != m_writeIndex) {
            m_state.store(kRunning);
            job = m_queue[m_readIndex];
            m_queue[m_readIndex] = nullptr;
            m_readIndex = (m_readIndex + 1) % m_capacity;
            m_queued.fetch_sub(1);
            m_currentJob.store(job->id);
        }
    }
    if (job == nullptr) {
        m_state.store(kIdle);
        WaitForWork();
        return;
    }
    // Runs without the lock, so other threads can add, cancel and query jobs meanwhile.
    job->run(job->data);
    // Cleared only after the run returns, so IsJobDone turns true no sooner than the work is
    // finished.
    m_currentJob.store(-1);
    delete job;
}

void JobWorker::WaitForWork()
{
    std::unique_lock<std::mutex> hold(m_wakeLock);
    // The condition is tested before sleeping and after each wake-up, so work queued earlier is
    // not missed and a spurious wake-up goes back to sleep.
    m_wake.wait(hold, [this] { return m_queued.load() > 0 || m_thread->IsStopRequested(); });
}

void JobWorker::Wake()
{
    // The caller changes the count or the stop flag before this. Taking the lock means a sleeper
    // has either not tested its condition yet or is already waiting, so the notification cannot
    // fall between the two.
    std::lock_guard<std::mutex> hold(m_wakeLock);
    m_wake.notify_one();
}

void JobWorker::Stop()
{
    m_state.store(kStopping);
    m_thread->RequestStop();
    // A sleeping worker would not notice the stop request by itself.
    Wake();
    // A job in progress is finished first; after this no worker thread takes jobs from the ring.
    m_thread->WaitForExit();
    MutexLock hold(m_lock);
    while (m_readIndex != m_writeIndex) {
        SJob* job = m_queue[m_readIndex];
        m_queue[m_readIndex] = nullptr;
        m_readIndex = (m_readIndex + 1) % m_capacity;
        m_queued.fetch_sub(1);
        if (job->cancel != nullptr) {
            job->cancel(job->data);
            delete job;
        } else {
            // A job without a cancel callback is still run, here on the stopping thread, so its
            // work is not dropped.
            RunAndFree(job);
        }
    }
    m_readIndex = m_writeIndex = 0;
}

JobManager::JobManager() : m_workers(nullptr), m_workerCount(0), m_started(false)
{
}

JobManager::~JobManager()
{
    for (int32_t i = 0; i < m_workerCount; ++i)
        delete m_workers[i];
    delete[] m_workers;
}

// Leaves two processors free but gives at least one worker: 8 gives 6, while 3, 2 and 1 give 1.
int JobManager::WorkerCountFor(int processorCount)
{
    return processorCount - 2 > 1 ? processorCount - 2 : 1;
}

void JobManager::Init(int processorCount)
{
    if (m_workers != nullptr) return;
    // hardware_concurrency may return 0 when the count is unknown; WorkerCountFor then still gives
    // one worker.
    if (processorCount <= 0) processorCount = int(std::thread::hardware_concurrency());
    m_workerCount = WorkerCountFor(processorCount);
    m_workers = new JobWorker*[size_t(m_workerCount)];
    for (int32_t i = 0; i < m_workerCount; ++i)
        m_workers[i] = new JobWorker(uint32_t(i));
}

// Init must come first, since the flag is set even when there are no workers. Jobs added before
// this call wait in their rings until the threads start.
void JobManager::StartThreads()
{
    if (m_started) return;
    for (int32_t i = 0; i < m_workerCount; ++i)
        m_workers[i]->StartThread();
    m_started = true;
}

int64_t JobManager::AddJob(JobFunction run, JobFunction cancel, void* data)
{
    if (m_workerCount == 0 || run == nullptr) return -1;
    // Up to 8 workers are each looked at in order; with more, 8 random picks, possibly repeated,
    // keep the cost fixed.
    const int probes = m_workerCount < 8 ? m_workerCount : 8;
    JobWorker* best = nullptr;
    int32_t bestQueued = 0;
    for (int i = 0; i < probes; ++i) {
        JobWorker* w = m_workerCount > 8 ? m_workers[std::rand() % m_workerCount] : m_workers[i];
        // Read without the worker's lock, so it is only a hint for spreading the load. A running
        // job is not included.
        int32_t queued = w->m_queued.load();
        if (queued == 0) {
            best = w;
            break;
        }
        // The strict comparison keeps the first of equals: queue lengths 3, 1, 2, 1 choose the
        // second worker.
        if (best == nullptr || queued < bestQueued) {
            best = w;
            bestQueued = queued;
        }
    }
    return best->AddJob(run, cancel, data);
}

// An id does not tell its worker, so all are asked. Jobs do not move between workers, so asking
// them one after another cannot miss one.
bool JobManager::IsJobDone(int64_t id)
{
    for (int32_t i = 0; i < m_workerCount; ++i)
        if (!m_workers[i]->IsJobDone(id)) return false;
    return true;
}

bool JobManager::CancelJob(int64_t id)
{
    for (int32_t i = 0; i < m_workerCount; ++i)
        if (m_workers[i]->CancelJob(id)) return true;
    return false;
}

// The counts are read one by one, so the sum is approximate while workers are busy, and running
// jobs are left out.
int JobManager::QueuedCount()
{
    int total = 0;
    for (int32_t i = 0; i < m_workerCount; ++i)
        total += m_workers[i]->m_queued.load();
    return total;
}

// Stops the workers one after another but keeps the objects; the destructor deletes them later.
void JobManager::StopAll()
{
    for (int32_t i = 0; i < m_workerCount; ++i)
        m_workers[i]->Stop();
}

int64_t JobManager::HelpWhileWaiting(int64_t micros)
{
    if (m_workerCount > 0 && m_workers[0]->m_queued.load() > 0) {
        int64_t first = Timing_GetTime();
        micros -= Timing_GetTime() - first;
    }
    return micros > 0 ? micros : 0;
}
