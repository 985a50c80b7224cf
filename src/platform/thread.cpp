// thread.cpp: Thread records over the platform layer. Every thread starts in
// Thread_StartRoutine, which clears `m_running` when the thread function returns.
#include "platform/thread.h"

#include "os/os_thread.h"
#include "platform/mutex.h"

namespace {

// Runs a caller's function on an OS thread and tracks it in a Thread record that both threads
// share. Start fills the record before creating the thread, the start routine calls the function
// with it, and WaitForExit joins. Stop requests pass through a flag under the record's lock.
int Thread_StartRoutine(void* arg)
{
    auto* thread = static_cast<Thread*>(arg);
    int result = thread->m_function(thread);
    thread->m_running.store(0, std::memory_order_release);
    return result;
}

} // namespace

Thread::Thread()
    : m_handle(nullptr), m_lastError(0), m_stopRequested(0), m_running(0), m_userData(nullptr),
      m_function(nullptr), m_lock(new Mutex("TermMutex"))
{
}

Thread::~Thread()
{
    // The running thread may still use this record and m_lock, so the join must come before the
    // delete.
    WaitForExit();
    delete m_lock;
}

bool Thread::Start(ThreadFunction function, void* userData, const char* name, int priority)
{
    m_userData = userData;
    m_function = function;
    // Set before creation because a short thread may finish first; storing 1 afterwards would
    // overwrite its 0 for good.
    m_running.store(1, std::memory_order_release);
    int err = OsThread_Create(Thread_StartRoutine, this, &m_handle);
    if (err != 0) {
        // A null handle keeps WaitForExit, and so the destructor, from joining a thread that never
        // started.
        m_handle = nullptr;
        m_lastError = err;
        m_running.store(0, std::memory_order_release);
        return false;
    }
    OsThread_SetName(m_handle, name);
    switch (priority) {
    case 0:
        OsThread_SetPriority(m_handle, EOsThreadPriority::BelowNormal);
        break;
    case 1:
        OsThread_SetPriority(m_handle, EOsThreadPriority::Normal);
        break;
    case 2:
        OsThread_SetPriority(m_handle, EOsThreadPriority::TimeCritical);
        break;
    default:
        break;
    }
    return true;
}

void Thread::WaitForExit()
{
    if (!m_handle) return;
    OsThread_Join(m_handle);
    // Makes a second wait return at once instead of joining twice.
    m_handle = nullptr;
}

void Thread::RequestStop()
{
    MutexLock hold(m_lock);
    m_stopRequested = 1;
}

bool Thread::IsStopRequested()
{
    MutexLock hold(m_lock);
    return m_stopRequested != 0;
}

void Thread_Sleep(uint32_t milliseconds)
{
    OsThread_SleepMillis(milliseconds);
}

int Tls_Alloc()
{
    return OsThread_TlsAlloc();
}

bool Tls_SetValue(int index, void* value)
{
    return OsThread_TlsSet(index, value);
}

void* Tls_GetValue(int index)
{
    return OsThread_TlsGet(index);
}

void Tls_Free(int index)
{
    OsThread_TlsFree(index);
}
