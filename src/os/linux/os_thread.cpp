// os_thread.cpp: threads, locks and thread-local slots over pthreads.
// A new thread reports its kernel id before OsThread_Create returns, so its priority
// (a per-thread nice value on Linux) can be set from the creating thread.
#include "os/os_thread.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "os/os_clock.h"

struct SOsThread
{
    pthread_t handle;
    OsThreadEntry entry;
    void* arg;
    std::atomic<pid_t> tid; // 0 until the thread has started
    int result;
};

struct SOsLock
{
    pthread_mutex_t mutex;
};

namespace {

void* Trampoline(void* raw)
{
    auto* thread = static_cast<SOsThread*>(raw);
    thread->tid.store(gettid(), std::memory_order_release);
    thread->tid.notify_all();
    thread->result = thread->entry(thread->arg);
    return nullptr;
}

// Windows' "normal" is the process's own level: the main thread's nice value.
int ProcessNice()
{
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    return errno == 0 ? nice : 0;
}

} // namespace

int OsThread_Create(OsThreadEntry entry, void* arg, SOsThread** out)
{
    // From the C heap like the locks: starting a thread leaves the engine's pools alone.
    void* memory = std::malloc(sizeof(SOsThread));
    if (!memory) return ENOMEM;
    auto* thread = new (memory) SOsThread{};
    thread->entry = entry;
    thread->arg = arg;
    int err = pthread_create(&thread->handle, nullptr, Trampoline, thread);
    if (err != 0) {
        std::free(thread);
        return err;
    }
    thread->tid.wait(0, std::memory_order_acquire);
    *out = thread;
    return 0;
}

void OsThread_SetName(SOsThread* thread, const char* name)
{
    char cut[16]; // the kernel keeps 15 bytes and the terminator
    std::snprintf(cut, sizeof cut, "%s", name);
    pthread_setname_np(thread->handle, cut);
}

void OsThread_SetPriority(SOsThread* thread, EOsThreadPriority priority)
{
    id_t tid = static_cast<id_t>(thread->tid.load(std::memory_order_acquire));
    switch (priority) {
    case EOsThreadPriority::BelowNormal:
        setpriority(PRIO_PROCESS, tid, ProcessNice() + 1);
        break;
    case EOsThreadPriority::Normal:
        setpriority(PRIO_PROCESS, tid, ProcessNice()); // may be refused; then it stays
        break;
    case EOsThreadPriority::TimeCritical: {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_RR);
        pthread_setschedparam(thread->handle, SCHED_RR, &param); // EPERM: stays normal
        break;
    }
    }
}

EOsThreadPriority OsThread_GetPriority()
{
    int policy = 0;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    if (policy == SCHED_RR || policy == SCHED_FIFO) return EOsThreadPriority::TimeCritical;
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (errno == 0 && nice > ProcessNice()) return EOsThreadPriority::BelowNormal;
    return EOsThreadPriority::Normal;
}

int OsThread_Join(SOsThread* thread)
{
    pthread_join(thread->handle, nullptr);
    int result = thread->result;
    std::free(thread);
    return result;
}

void OsThread_SleepMillis(uint32_t millis)
{
    OsClock_SleepMicros(int64_t(millis) * 1000);
}

SOsLock* OsThread_CreateLock()
{
    auto* lock = static_cast<SOsLock*>(std::malloc(sizeof(SOsLock)));
    if (!lock) {
        // Nothing can run without its locks, and the allocator itself needs this one.
        std::fputs("Out of memory creating a lock\n", stderr);
        std::abort();
    }
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lock->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return lock;
}

void OsThread_DestroyLock(SOsLock* lock)
{
    if (!lock) return;
    pthread_mutex_destroy(&lock->mutex);
    std::free(lock);
}

void OsThread_Lock(SOsLock* lock)
{
    pthread_mutex_lock(&lock->mutex);
}

void OsThread_Unlock(SOsLock* lock)
{
    pthread_mutex_unlock(&lock->mutex);
}

int OsThread_TlsAlloc()
{
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) return -1;
    return static_cast<int>(key);
}

bool OsThread_TlsSet(int index, void* value)
{
    return index >= 0 && pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}

void* OsThread_TlsGet(int index)
{
    return index >= 0 ? pthread_getspecific(static_cast<pthread_key_t>(index)) : nullptr;
}

void OsThread_TlsFree(int index)
{
    if (index >= 0) pthread_key_delete(static_cast<pthread_key_t>(index));
}
