// mutex.cpp: Mutex over the platform layer's recursive lock.
#include "platform/mutex.h"

#include <new>

#include "os/os_thread.h"

// Ties one OS lock to each object's lifetime and forwards locking to it.
Mutex::Mutex(const char* name) : m_lock(OsThread_CreateLock())
{
}

Mutex::~Mutex()
{
    OsThread_DestroyLock(m_lock);
}

void Mutex::Init(Mutex* holder, const char* name)
{
    // Nothing is allocated for the Mutex itself; holder must be suitably sized and aligned.
    new (holder) Mutex(name);
}

bool Mutex::Lock()
{
    OsThread_Lock(m_lock);
    return true;
}

void Mutex::Unlock()
{
    OsThread_Unlock(m_lock);
}
