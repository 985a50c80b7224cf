// ds_value.h: what every data structure kind shares: kind numbers, nesting marks, the
// comparison tolerance, value comparison and key hashing, the "DsMutex" lock and the
// collector proxy that stands for a structure holding collectable values.
// Invariant: a structure that holds an array, object or accessor has a pinned proxy; the
// proxy is detached (kind -1, unpinned) when the structure is cleared or freed.
#pragma once

#include <atomic>
#include <cstdint>

#include "value/gc.h"
#include "value/object.h"
#include "value/rvalue.h"

// Kind numbers seen by ds_exists and recorded by the proxy.
enum EDsKind : int32_t
{
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

// Top bits of a stored list or map value's kind word: the value is the handle of a nested
// structure that the holder owns.
constexpr uint32_t DS_MARK_MAP = 0x80000000u;
constexpr uint32_t DS_MARK_LIST = 0x40000000u;

// Tolerance of every search, sort, minimum and maximum; 1e-08 at start-up.
extern double g_DsPrecision;
double DS_SetPrecision(double x);

// Orders a before (negative), equal to (0) or after (positive) b; -2 for undefined against a
// number. Raises "Cannot compare unset variables" always, "Illegal array use" only when
// raiseErrors is set.
int RValue_Compare(const RValue& a, const RValue& b, double tolerance, bool raiseErrors);

// The hash that places map keys in buckets. Raises the real-conversion error for keys that
// have no number form (null, iterator).
uint32_t DsValue_Hash(const RValue& v);

// "DsMutex": recursive, never destroyed. Every ds_map built-in takes it, so the game thread's
// path is inline and free of atomic read-modify-writes:
// - the game thread (DsMutex_SetGameThread) says it is inside, then looks whether another
//   thread wants the lock; only when one does, it backs out and takes `held` as others do;
// - any other thread counts itself in `others`, forces a barrier on every running thread (so
//   either the game thread sees the count or it sees the game thread inside), waits until
//   the game thread is out, then takes `held` with a compare-and-swap;
// - `held` is given back with a plain store; a thread that finds it taken waits, yielding
//   and then napping (only async map builders and native extensions share the lock with the
//   game thread, rarely and briefly).
// A thread that holds it again only counts.
struct SDsMutex
{
    std::atomic<bool> held;
    std::atomic<bool> gameInside;   // the game thread holds it without `held`
    std::atomic<int32_t> others;    // threads but the game thread that want or hold it
    std::atomic<const void*> owner; // the holder's DsMutex_Self, null when free
    std::atomic<const void*> gameThread; // null while no thread takes the game thread's way
    // The holder's own: its nesting, and how it took the lock.
    int32_t depth;
    bool inside;  // by the game thread's way
    bool counted; // counted in `others`
};
extern constinit SDsMutex g_DsMutex;
inline constinit thread_local char t_DsMutexSelf = 0;
inline const void* DsMutex_Self()
{
    return &t_DsMutexSelf;
}
// Makes the calling thread the game thread, unless one is set already or the system cannot
// force barriers on other threads (then every thread takes `held`). Called once at start-up,
// before other threads use structures.
void DsMutex_SetGameThread();
// Every way in but the game thread's own and a nested one.
void DsMutex_LockShared(const void* self);
inline void DsMutex_Lock()
{
    const void* self = DsMutex_Self();
    if (g_DsMutex.owner.load(std::memory_order_relaxed) == self) {
        ++g_DsMutex.depth;
        return;
    }
    if (self == g_DsMutex.gameThread.load(std::memory_order_relaxed)) {
        g_DsMutex.gameInside.store(true, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst); // the other side's barrier orders the CPU
        if (g_DsMutex.others.load(std::memory_order_acquire) == 0) [[likely]] {
            g_DsMutex.owner.store(self, std::memory_order_relaxed);
            g_DsMutex.depth = 1;
            g_DsMutex.inside = true;
            g_DsMutex.counted = false;
            return;
        }
        g_DsMutex.gameInside.store(false, std::memory_order_release);
    }
    DsMutex_LockShared(self);
}
inline void DsMutex_Unlock()
{
    if (--g_DsMutex.depth != 0) return;
    g_DsMutex.owner.store(nullptr, std::memory_order_relaxed);
    if (g_DsMutex.inside) {
        g_DsMutex.gameInside.store(false, std::memory_order_release);
        return;
    }
    bool counted = g_DsMutex.counted;
    g_DsMutex.held.store(false, std::memory_order_release);
    if (counted) g_DsMutex.others.fetch_sub(1, std::memory_order_release);
}
class DsMutexHold
{
  public:
    DsMutexHold() { DsMutex_Lock(); }
    ~DsMutexHold() { DsMutex_Unlock(); }
    DsMutexHold(const DsMutexHold&) = delete;
    DsMutexHold& operator=(const DsMutexHold&) = delete;
};

// A hold for a stretch that takes the lock no further and cannot raise (the quick forms of
// the map built-ins). On the game thread, when no one holds the lock and no other thread
// wants it, it is only the game thread's flag, without the nesting count and owner; anywhere
// else it is DsMutexHold.
class DsMutexQuickHold
{
  public:
    DsMutexQuickHold()
    {
        if (g_DsMutex.owner.load(std::memory_order_relaxed) == nullptr &&
            DsMutex_Self() == g_DsMutex.gameThread.load(std::memory_order_relaxed)) {
            g_DsMutex.gameInside.store(true, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst); // as in DsMutex_Lock
            if (g_DsMutex.others.load(std::memory_order_acquire) == 0) [[likely]] {
                m_flagOnly = true;
                return;
            }
            g_DsMutex.gameInside.store(false, std::memory_order_release);
        }
        m_flagOnly = false;
        DsMutex_Lock();
    }
    ~DsMutexQuickHold()
    {
        if (m_flagOnly)
            g_DsMutex.gameInside.store(false, std::memory_order_release);
        else
            DsMutex_Unlock();
    }
    DsMutexQuickHold(const DsMutexQuickHold&) = delete;
    DsMutexQuickHold& operator=(const DsMutexQuickHold&) = delete;

  private:
    bool m_flagOnly;
};

// The collectable stand-in of a structure (object kind 7), pinned while attached.
class DS_GCProxy : public KVObjectBase
{
  public:
    DS_GCProxy(int32_t kind, void* structure);
    // Marks the proxy and, when newly marked, queues every collectable value the
    // structure holds (a detached proxy queues nothing).
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    void Free(bool keepSmallMap) override;

    int32_t m_dsKind; // EDsKind, -1 once detached
    void* m_structure;
};

// Creates the proxy when there is none and one of the values is collectable (the test is
// inline: it runs on every store into a structure).
void DsProxy_Create(DS_GCProxy** proxy, int32_t kind, void* structure);
inline void DsProxy_EnsureFor(DS_GCProxy** proxy, int32_t kind, void* structure, const RValue& a)
{
    if (*proxy == nullptr && RValue_IsCollectable(a)) [[unlikely]]
        DsProxy_Create(proxy, kind, structure);
}
inline void DsProxy_EnsureFor(DS_GCProxy** proxy, int32_t kind, void* structure, const RValue& a, const RValue& b)
{
    if (*proxy == nullptr && (RValue_IsCollectable(a) || RValue_IsCollectable(b))) [[unlikely]]
        DsProxy_Create(proxy, kind, structure);
}
// Unconditional creation (copies from a source that has one).
void DsProxy_Ensure(DS_GCProxy** proxy, int32_t kind, void* structure);
void DsProxy_Detach(DS_GCProxy** proxy);

// Makes the proxy the write barrier's container for the stores of one scope.
class DsOwnerBracket
{
  public:
    // Without a proxy nothing collectable is stored, so no barrier needs the owner; skipping
    // the push keeps builders on other threads off the collector's owner stack.
    explicit DsOwnerBracket(DS_GCProxy* proxy) : m_pushed(proxy != nullptr)
    {
        if (m_pushed) GC_PushOwner(proxy);
    }
    ~DsOwnerBracket()
    {
        if (m_pushed) GC_PopOwners(1);
    }
    DsOwnerBracket(const DsOwnerBracket&) = delete;
    DsOwnerBracket& operator=(const DsOwnerBracket&) = delete;

  private:
    bool m_pushed;
};

// Allocation failure inside a structure (bytes that could not be had): the memory manager's
// error, and never a return into code that would use the missing block.
[[noreturn]] void Ds_OutOfMemory(uint64_t bytes);
// The block of values resized to newCount, the slots past oldCount zero-filled; a count of 0
// or less frees it and gives null. A count beyond what a structure can index (int32) or
// memory that cannot be had raises the out-of-memory error.
RValue* Ds_ResizeValues(RValue* block, int32_t oldCount, int64_t newCount);

// A new string value holding a copy of text (null gives a string without text).
RValue DsValue_MakeString(const char* text);
// A new string value from a byte run.
RValue DsValue_MakeStringN(const char* text, int32_t length);
// The text of a string value, "" when it has none.
const char* DsValue_Text(const RValue& v);
// A stored handle as an integer; false when the value has no integer form.
bool DsValue_ToHandle(const RValue& v, int32_t* handle);
