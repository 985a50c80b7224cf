/*
 * Checks that Mutex excludes other threads, lets its owner lock again, and can be built in raw
 * storage by Init. The worker functions get their shared data through the m_userData pointer given
 * to Thread::Start, so that data must outlive the threads.
 */
#include "platform/mutex.h"

#include "platform/thread.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

struct SCounter
{
    Mutex* lock;
    long value;
};

int AddUnderLock(Thread* self)
{
    auto* counter = static_cast<SCounter*>(self->m_userData);
    for (int i = 0; i < 20000; ++i) {
        MutexLock hold(counter->lock);
        MutexLock again(counter->lock); // recursive: the same thread takes it twice
        // A plain long has no protection of its own, so a lock that let two threads in could lose
        // increments and miss the total of 80000.
        ++counter->value;
    }
    return 0;
}

TEST(Mutex, SerialisesThreadsAndLetsTheOwnerReenter)
{
    Mutex lock("TestMutex");
    SCounter counter{&lock, 0};
    std::vector<Thread> threads(4);
    for (Thread& thread : threads)
        ASSERT_TRUE(thread.Start(AddUnderLock, &counter, "mutex test", 1));
    for (Thread& thread : threads)
        thread.WaitForExit();
    EXPECT_EQ(counter.value, 4 * 20000);
}

int TakeAndRelease(Thread* self)
{
    auto* lock = static_cast<Mutex*>(self->m_userData);
    lock->Lock();
    lock->Unlock();
    return 7;
}

TEST(Mutex, InitBuildsAWorkingLockInRawStorage)
{
    alignas(Mutex) unsigned char storage[sizeof(Mutex)];
    Mutex::Init(reinterpret_cast<Mutex*>(storage), "TestMutex");
    Mutex* lock = std::launder(reinterpret_cast<Mutex*>(storage));
    EXPECT_TRUE(lock->Lock());
    EXPECT_TRUE(lock->Lock());
    // Each Lock needs its own Unlock; after the first one this thread still owns the mutex.
    lock->Unlock();
    lock->Unlock();
    // Fully released: another thread can take it, or WaitForExit would never return.
    Thread other;
    ASSERT_TRUE(other.Start(TakeAndRelease, lock, "mutex test", 1));
    other.WaitForExit();
    // Nothing destroys an object placed in a byte array, so the destructor is called by hand.
    lock->~Mutex();
}

} // namespace
