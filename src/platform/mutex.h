// mutex.h: the engine's named recursive lock.
// The OS lock is taken from the C heap, never from the memory manager, because the memory
// manager itself locks with these. The name only documents the lock and is not kept.
#pragma once

struct SOsLock;

class Mutex
{
  public:
    explicit Mutex(const char* name);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Builds a Mutex in place in raw storage (embedded fields, locks made on first use).
    static void Init(Mutex* holder, const char* name);

    bool Lock(); // always true; the same thread may take it again
    void Unlock();

  private:
    SOsLock* m_lock;
};

// Holds a Mutex for one scope.
class MutexLock
{
  public:
    explicit MutexLock(Mutex* mutex) : m_mutex(mutex) { m_mutex->Lock(); }
    ~MutexLock() { m_mutex->Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex* m_mutex;
};
