// thread.h: the engine's thread record with a cooperative stop flag, a millisecond sleep
// and thread-local slots.
// Stopping a thread: RequestStop() (sets the flag under "TermMutex"), then WaitForExit().
// The thread function polls IsStopRequested() once per round of its loop.
#pragma once
#include <atomic>
#include <cstdint>

class Mutex;
struct SOsThread;

class Thread;
using ThreadFunction = int (*)(Thread* self); // reads its user data from the record

class Thread
{
  public:
    Thread();
    ~Thread(); // waits for a started thread that nobody waited for
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // priority: 0 below normal, 1 normal, 2 time critical, anything else the default.
    // On failure keeps the system's error number in m_lastError and returns false.
    bool Start(ThreadFunction function, void* userData, const char* name, int priority);
    void WaitForExit();

    void RequestStop();
    bool IsStopRequested();

    SOsThread* m_handle;            // null when not started or already waited for
    int m_lastError;                // error number of a failed start
    uint8_t m_stopRequested;        // guarded by m_lock
    std::atomic<uint8_t> m_running; // 1 from Start until the function returns
    void* m_userData;
    ThreadFunction m_function;
    Mutex* m_lock; // "TermMutex"
};

void Thread_Sleep(uint32_t milliseconds);

int Tls_Alloc(); // -1 when no slot is left
bool Tls_SetValue(int index, void* value);
void* Tls_GetValue(int index);
void Tls_Free(int index);
