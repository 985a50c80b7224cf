// os_thread.h: threads, recursive locks, thread-local slots and a millisecond sleep.
// Lock memory comes from the C heap and never through operator new, so the engine's
// allocator can take these locks before anything else in the process exists.
#pragma once
#include <cstdint>

struct SOsThread; // one started thread; owned by whoever joins it
struct SOsLock;   // one recursive lock

enum class EOsThreadPriority
{
    BelowNormal,
    Normal,
    TimeCritical
};

using OsThreadEntry = int (*)(void* arg);

// Starts `entry(arg)` on a new thread with the default stack. Returns 0 and the thread in
// *out, or the system's error number (nothing started).
int OsThread_Create(OsThreadEntry entry, void* arg, SOsThread** out);

// Names the thread for debuggers and `top`; names longer than the system allows are cut.
void OsThread_SetName(SOsThread* thread, const char* name);

// Time critical needs privileges this process may lack; then the thread stays at normal.
void OsThread_SetPriority(SOsThread* thread, EOsThreadPriority priority);

// The calling thread's priority as the engine sees it.
EOsThreadPriority OsThread_GetPriority();

// Waits for the thread to end, releases it and returns its entry's result.
int OsThread_Join(SOsThread* thread);

void OsThread_SleepMillis(uint32_t millis);

SOsLock* OsThread_CreateLock();
void OsThread_DestroyLock(SOsLock* lock);
void OsThread_Lock(SOsLock* lock);
void OsThread_Unlock(SOsLock* lock);

// Thread-local slots: an index valid for every thread, each thread seeing its own value
// (null until set). -1 when no slot is left.
int OsThread_TlsAlloc();
bool OsThread_TlsSet(int index, void* value);
void* OsThread_TlsGet(int index);
void OsThread_TlsFree(int index);
