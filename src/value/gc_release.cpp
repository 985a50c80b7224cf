// gc_release.cpp: the collected list, the deferred-release list, the arrays waiting for
// deletion and the "GC Thread" that frees swept objects beside the game.
// Invariant: see gc_release.h; in short the collector thread frees memory, the main thread
// releases counts, and requests done == made means the thread holds nothing.
#include "value/gc_release.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/thread.h"
#include "platform/timing.h"
#include "value/object.h"
#include "value/ref_array.h"

namespace {

// Upper limit on one pacing interval of the collector thread. At 60 frames per second the period
// of 16666 is shorter and wins; at 24 the period would be 41666, so this cap applies.
constexpr int64_t kWakeCap = 40000; // microseconds

// Grows by reallocating, which moves items as raw bytes, so T must be trivially copyable; here it
// is instantiated with pointers. There is no destructor: the storage stays until Release.
template <class T> struct SGrowList
{
    T* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    void Push(T item)
    {
        if (count == capacity) {
            // Capacity runs 64, 128, 256 and so on; setting count to 0 keeps the storage for the
            // next batch.
            capacity = capacity ? capacity * 2 : 64;
            items = static_cast<T*>(
                MemoryManager::Realloc(items, size_t(capacity) * sizeof(T), __FILE__, __LINE__));
        }
        items[count++] = item;
    }
    void Release()
    {
        // Frees only the list's storage, not the objects its items point to.
        MemoryManager::Free(items);
        *this = SGrowList{};
    }
};

// Written by the main thread while the collector thread is idle, read by the thread after a
// request; the request counters order the two.
SGrowList<KVObjectBase*> g_collected;
SGrowList<KVObjectBase*> g_mainThreadKinds; // main thread only
// Arrays wait here after their batch because g_deferred stores pointers to cells, not copies; the
// arrays go only once those entries have been processed.
SGrowList<RefDynamicArrayOfRValue*> g_arraysToDelete;
// Filled by whichever thread runs DoWork and emptied by GC_ProcessDecRefList. It has no lock, so
// the main thread may touch it only while no request is pending.
SGCDeferredList g_deferred;
KVObjectBase* g_threadReuse[kObjectKindCount]; // collector-side reuse lists

// Made is raised by the main thread, done by the collector thread. Made 5 and done 4 means one
// batch is still being worked on.
std::atomic<int32_t> g_requestsMade{0};
std::atomic<int32_t> g_requestsDone{0};
std::atomic<int64_t> g_collectionTime{0};
std::atomic<int64_t> g_framePeriod{1000000 / 60};

Thread* g_thread = nullptr;

// Never destroyed: the thread may still wait on them while the process exits.
struct SWakeSignal
{
    std::mutex lock;
    std::condition_variable signal;
};
SWakeSignal& WakeSignal()
{
    static SWakeSignal* wake = new SWakeSignal();
    return *wake;
}

// Decides which list GCRelease_Add uses. A kind missing from the switch is freed on the main
// thread.
bool ThreadMayFree(int32_t kind)
{
    switch (kind) {
    case OBJECT_KIND_STRUCT:
    case OBJECT_KIND_ACCESSOR:
    case OBJECT_KIND_METHOD:
    case OBJECT_KIND_PROPERTY:
    case OBJECT_KIND_ARRAY:
    case OBJECT_KIND_WEAKREF:
        return true;
    default:
        return false;
    }
}

// Frees one swept object without touching a reference count (either thread).
void ReleaseToPool(KVObjectBase* obj)
{
    obj->FreeDeferred(false, &g_deferred);
    const int32_t kind = obj->m_objectKind;
    if (kind == OBJECT_KIND_ARRAY) {
        g_arraysToDelete.Push(static_cast<RefDynamicArrayOfRValue*>(obj));
    } else if (KVObject_IsPooledKind(kind)) {
        // Pooled objects are reset rather than deleted, then linked at the head of their kind's
        // list. GC_ProcessDecRefList later moves them to the shared reuse lists.
        obj->m_className = nullptr;
        obj->m_prototype = nullptr;
        obj->m_flags = OBJF_EXTENSIBLE;
        obj->m_generation = 0;
        obj->m_reusePrev = nullptr;
        obj->m_reuseNext = g_threadReuse[kind];
        g_threadReuse[kind] = obj;
    } else {
        delete obj;
    }
}

void DeleteArrays()
{
    for (int32_t i = 0; i < g_arraysToDelete.count; ++i) {
        if (g_arraysToDelete.items[i] == nullptr) g_DebugConsole->Output("NULL array found in free list\n");
        delete g_arraysToDelete.items[i];
    }
    g_arraysToDelete.count = 0;
}

// One request: the arrays of the previous request go first (their elements have been
// released by now), then the handed-over objects.
void DoWork()
{
    DeleteArrays();
    for (int32_t i = 0; i < g_collected.count; ++i)
        ReleaseToPool(g_collected.items[i]);
    g_collected.count = 0;
}

bool RequestPending()
{
    // The acquire load of done pairs with the thread's increment: once this returns false, the
    // main thread also sees everything DoWork wrote to the lists.
    return g_requestsDone.load(std::memory_order_acquire) < g_requestsMade.load(std::memory_order_acquire);
}

int CollectorThreadMain(Thread* self)
{
    int64_t previous = -1;
    int64_t sleep = 0;
    bool firstSleep = true;
    while (!self->IsStopRequested()) {
        const int64_t t = Timing_GetTime();
        int64_t wake = t + kWakeCap;
        if (previous >= 0) {
            const int64_t period = g_framePeriod.load(std::memory_order_relaxed);
            // With work pending, the interval is the time since the previous pass, otherwise a
            // full frame period; the smallest of the three limits wins.
            const int64_t elapsed = RequestPending() ? t - previous : period;
            wake = t + std::min({elapsed, period, kWakeCap});
        }
        previous = t;
        if (RequestPending()) {
            DoWork();
            g_collectionTime.store(Timing_GetTime() - t, std::memory_order_relaxed);
            // Must follow DoWork, since this increment is what lets the main thread touch the
            // shared lists again.
            g_requestsDone.fetch_add(1, std::memory_order_acq_rel);
        }
        const int64_t left = wake - Timing_GetTime();
        if (firstSleep) {
            sleep = 0;
            firstSleep = false;
        } else {
            // The sleep grows slowly and shrinks at once. With 16000 left and sleep 0, x is 11200
            // and sleep becomes 320, then 633 on the next pass; if left drops to 500, x is 350 and
            // sleep falls straight to 350.
            const int64_t x = int64_t(double(left) * 0.7);
            sleep = sleep > x ? x : sleep + int64_t(double(left - sleep) * 0.02);
        }
        // A pass that overran its wake time has a negative left, which makes x and then sleep
        // negative.
        if (sleep < 0) sleep = 0;
        // A new request or a stop wakes the thread early.
        std::unique_lock<std::mutex> hold(WakeSignal().lock);
        // The predicate is tested before waiting, so a request made during the pass is picked up
        // without sleeping.
        WakeSignal().signal.wait_for(hold, std::chrono::microseconds(sleep),
                                     [self] { return RequestPending() || self->IsStopRequested(); });
    }
    return 0;
}

void Wake()
{
    // The counters change outside this lock. Taking it here keeps the notify from falling between
    // the thread's predicate test and its wait, where it would be lost.
    std::lock_guard<std::mutex> hold(WakeSignal().lock);
    WakeSignal().signal.notify_all();
}

// Spins until the thread has finished every request. Calling it on the collector thread with a
// request pending would never return, because that thread does the counting.
void WaitIdle()
{
    while (RequestPending())
        std::this_thread::yield();
}

} // namespace

bool GCDeferred_NeedsMainThread(const RValue& value)
{
    const uint32_t kind = RValue_Kind(value);
    return kind == VALUE_STRING || kind == VALUE_ARRAY ||
           (kind == VALUE_PTR && (value.flags & RVF_OWNED_PTR));
}

// Records the cell's address, so the cell must stay valid until GC_ProcessDecRefList runs.
// poolCell says whether the cell itself then returns to the value pool.
void GCDeferred_Push(SGCDeferredList* list, RValue* cell, bool poolCell)
{
    if (list->count == list->capacity) {
        list->capacity = list->capacity ? list->capacity * 2 : 256;
        list->entries = static_cast<SGCDeferredEntry*>(MemoryManager::Realloc(
            list->entries, size_t(list->capacity) * sizeof(SGCDeferredEntry), __FILE__, __LINE__));
    }
    list->entries[list->count++] = SGCDeferredEntry{cell, poolCell};
}

SRValueLocalList* GCDeferred_FreeCells(SGCDeferredList* list)
{
    return &list->freeCells;
}

void GCRelease_Add(KVObjectBase* obj)
{
    if (ThreadMayFree(obj->m_objectKind))
        g_collected.Push(obj);
    else
        g_mainThreadKinds.Push(obj);
}

void GCRelease_FreeMainThreadKinds()
{
    for (int32_t i = 0; i < g_mainThreadKinds.count; ++i)
        g_mainThreadKinds.items[i]->Free(false); // these kinds delete themselves
    g_mainThreadKinds.count = 0;
}

int32_t GCRelease_HandOver(bool threaded)
{
    // Read before the request is made, because the thread sets the list's count back to 0 as soon
    // as it has worked through it.
    const int32_t count = g_collected.count;
    if (count == 0) return 0;
    if (threaded && g_thread != nullptr) {
        g_requestsMade.fetch_add(1, std::memory_order_acq_rel);
        Wake();
        return count;
    }
    const int64_t t0 = Timing_GetTime();
    DoWork();
    GC_ProcessDecRefList();
    // Without the thread, the whole sequence runs here: DoWork queues the arrays, the deferred
    // values are released, and this batch's arrays can go at once instead of waiting for the next
    // request.
    DeleteArrays();
    g_collectionTime.store(Timing_GetTime() - t0, std::memory_order_relaxed);
    return count;
}

// Main-thread half of a release; the collector thread must be idle, as both lists are used without
// a lock.
void GC_ProcessDecRefList()
{
    for (int32_t kind = 0; kind < kObjectKindCount; ++kind) {
        while (KVObjectBase* obj = g_threadReuse[kind]) {
            // The head advances before the object is parked, since parking may reuse its link.
            g_threadReuse[kind] = obj->m_reuseNext;
            KVObject_ParkForReuse(obj);
        }
    }
    SRValueLocalList cells;
    for (int32_t i = g_deferred.count - 1; i >= 0; --i) {
        RValue* cell = g_deferred.entries[i].cell;
        switch (RValue_Kind(*cell)) {
        case VALUE_STRING:
        case VALUE_PTR:
            RValue_Free(cell);
            break;
        case VALUE_ARRAY:
            if (g_ArrayCopyOnWrite && cell->arr) cell->arr->DecRef();
            break;
        default:
            g_DebugConsole->Output("Invalid rval found in decref list\n");
            break;
        }
        *cell = RValue_MakeUnset();
        // Pool cells are gathered locally and given back in one splice after the loop; other cells
        // are only left unset.
        if (g_deferred.entries[i].poolCell) RValuePool_Free(cell, &cells);
    }
    g_deferred.count = 0;
    RValuePool_Splice(&cells);
    RValuePool_Splice(&g_deferred.freeCells);
}

// Leaves swept arrays pending. GCRelease_DeletePendingArrays belongs after this call, when no
// deferred entry can still point into them.
void GCRelease_Drain()
{
    WaitIdle();
    GC_ProcessDecRefList();
}

void GCRelease_DeletePendingArrays()
{
    WaitIdle();
    DeleteArrays();
}

bool GCRelease_ThreadRunning()
{
    return g_thread != nullptr;
}

bool GCRelease_ThreadIdle()
{
    return !RequestPending();
}

void GCRelease_StartThread()
{
    if (g_thread != nullptr) return;
    g_thread = new Thread();
    if (!g_thread->Start(CollectorThreadMain, nullptr, "GC Thread", 1)) {
        g_DebugConsole->Output("GC Thread failed to start (error %d); collecting on the main thread\n",
                               g_thread->m_lastError);
        // With g_thread null again, GCRelease_HandOver takes its inline path.
        delete g_thread;
        g_thread = nullptr;
    }
}

void GCRelease_StopThread()
{
    if (g_thread == nullptr) return;
    // Must precede the stop request: the loop tests for a stop before looking for work, so a
    // pending request could stay undone and a later WaitIdle would spin forever.
    WaitIdle();
    g_thread->RequestStop();
    Wake();
    g_thread->WaitForExit();
    delete g_thread;
    g_thread = nullptr;
}

int64_t GCRelease_CollectionTime()
{
    return g_collectionTime.load(std::memory_order_relaxed);
}

void GCRelease_ResetCollectionTime()
{
    g_collectionTime.store(0, std::memory_order_relaxed);
}

void GCRelease_SetFrameRate(double framesPerSecond)
{
    // Rates below 2, including 0 and negative ones, count as 1, which rules out a division by
    // zero. 60 gives 16666 microseconds, 1.5 gives 1000000.
    const double rate = framesPerSecond >= 2.0 ? framesPerSecond : 1.0;
    g_framePeriod.store(int64_t(1000000.0 / rate), std::memory_order_relaxed);
}

// Drops the lists' storage without releasing what the entries refer to, so the lists must be
// drained and the thread stopped first.
void GCRelease_FreeLists()
{
    g_collected.Release();
    g_mainThreadKinds.Release();
    g_arraysToDelete.Release();
    MemoryManager::Free(g_deferred.entries);
    g_deferred = SGCDeferredList{};
}
