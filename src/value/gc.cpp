// gc.cpp: the collector's state, the write barrier, roots, marking, the cycle (mark,
// dispose, sweep, promote and compact) and the choice of the next generation to collect.
// Freeing what a sweep found is gc_release.cpp's.
// Invariants: see gc.h. Also: the mark stack holds object pointers only, and an object
// freed outside a sweep is taken off it (GC_ForgetObject), so a cycle that spans frames
// never visits a freed object.
#include "value/gc.h"

#include <climits>
#include <cstring>

#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/timing.h"
#include "runtime/run_settings.h"
#include "value/gc_release.h"
#include "value/method_call.h"
#include "value/object.h"
#include "value/property_storage.h"
#include "value/ref_array.h"
#include "vm/interpreter.h"
#include "vm/variable_ids.h"

namespace {

constexpr int32_t kNoLimit = kGCGenerationCount; // marking limit outside a mark phase
constexpr int64_t kDefaultTargetFrameTime = 100; // microseconds
// Mark looks at the clock once per 32 entries, so a step can overrun its deadline by the marking
// time of up to 32 entries.
constexpr int32_t kClockCheckInterval = 32;
constexpr double kWorkFactor = 3.0;
constexpr double kSmoothingWeight = 0.02;
constexpr double kSurvivorGrowthLimit = 2.0;
constexpr int32_t kTouchedLimit = 200;
constexpr int64_t kTraversalLimit = 500;
constexpr double kGarbageLimit = 4.0;
constexpr double kGrowthTestLimit = 0.5;
constexpr float kGrowthStep = 1.1f;
constexpr double kTraversalRatioLimit = 2.0;
constexpr float kInitialGrowthFactor = 4096.0f;
constexpr int32_t kRememberedBuckets = 16;

// Bookkeeping of one generation: its remembered set, the slot range that bounds its objects, and
// the figures from which Escalates decides whether an older generation is due. The remembered set
// of generation g holds the extra roots for a collection of 0..g, namely objects reached from, or
// themselves lying in, generations that this collection does not scan.
struct SGeneration
{
    CObjectSet* remembered = nullptr; // made on first use
    // An empty range is INT_MAX to -1, so taking the minimum and maximum over several generations
    // needs no special case, and highest < lowest means that there is nothing to visit.
    int32_t lowest = INT_MAX;
    int32_t highest = -1;
    // Counts finished cycles, not game frames (see g_frame); -1 means this generation has not been
    // collected yet, and its first collection sets the baselines.
    int32_t lastFrame = -1;
    int32_t baselineTouched = 0;
    int32_t baselineCollected = 0;
    int32_t touched = 0;
    int32_t collected = 0;
    float growthFactor = kInitialGrowthFactor;
    int64_t traversalTime = 0; // microseconds
};

// One queued object. With root set, the object is marked even if it is older than the generation
// being collected.
struct SMarkEntry
{
    KVObjectBase* obj; // null once the object was freed outside a sweep
    bool root;
};

// Doubles the capacity until it holds need items: from 0, a need of 5 gives 1, 2, 4, 8. The array
// may move, so no pointer into it may be kept across a call.
template <class T> void GrowArray(T** items, int32_t* capacity, int32_t need)
{
    if (need <= *capacity) return;
    int32_t c = *capacity ? *capacity : 1;
    while (c < need)
        c *= 2;
    *items = static_cast<T*>(MemoryManager::Realloc(*items, size_t(c) * sizeof(T), __FILE__, __LINE__));
    *capacity = c;
}


GCObjectContainer* g_rootContainer = nullptr;
KVObjectBase* g_globalObject = nullptr;
GCInstanceUnpinHook g_instanceUnpinHook = nullptr;
SPtrList g_rootMarkers;
SPtrList g_shutdownHooks;

SGeneration g_generations[kGCGenerationCount];
int32_t g_allocGeneration = 0;
uint32_t g_epoch = 1;

// The running cycle (g_GCCycleInProgress, beside the barrier, tells whether one runs).
int32_t g_collectedGeneration = 0;
// Half-open slot range [low, high) of the running cycle. Both are 0 outside a cycle, which makes
// InWindow false for any slot, including the -1 of a detached object.
int32_t g_windowLow = 0;
int32_t g_windowHigh = 0;
int32_t g_markLimit = kNoLimit;
bool g_rootMark = false;
int32_t g_touchedCount = 0;
int64_t g_deadline = 0;
SMarkEntry* g_markStack = nullptr;
int32_t g_markCount = 0;
int32_t g_markCapacity = 0;
// Index of the first entry not yet processed; entries below it may point to freed objects and must
// not be dereferenced.
int32_t g_markResume = 0;
// One bit per object slot, set when the object in it is marked. Sweep reads these bits, while
// MarkedNow reads the epoch stored in the object.
uint32_t* g_bitmap = nullptr;
int32_t g_bitmapWords = 0;

// Pacing and decisions.
double g_workEstimate = 0.0;
// -1 until MinimumWork has taken its first sample.
int32_t g_previousUsed = -1;
int32_t g_nextGeneration = 0;
int32_t g_frame = 0;
int32_t g_generationCollected = 0;
bool g_statsValid = false;
bool g_threaded = false; // this cycle frees on the collector thread

// Settings.
bool g_enabled = true;
bool g_requested = false;
int32_t g_requestedGeneration = 3;
int64_t g_targetFrameTime = kDefaultTargetFrameTime;
bool g_multithreaded = true;
bool g_gameRunning = false;

// Raising g_epoch in StartCycle turns this false for objects marked in the previous cycle, so no
// pass is needed to clear old marks.
bool MarkedNow(const KVObjectBase* obj)
{
    return obj->m_markEpoch == g_epoch;
}

bool InWindow(int32_t slot)
{
    return slot >= g_windowLow && slot < g_windowHigh;
}

CObjectSet* Remembered(int32_t generation)
{
    SGeneration& g = g_generations[generation];
    if (g.remembered == nullptr) g.remembered = new CObjectSet(kRememberedBuckets);
    return g.remembered;
}

void AddRemembered(int32_t generation, KVObjectBase* obj)
{
    obj->m_flags |= OBJF_REMEMBERED;
    Remembered(generation)->Insert(obj, obj);
}

// Clears the flag whatever upTo is, so the caller has to pass a generation high enough to cover
// the sets that still hold the object.
void RemoveFromRememberedSets(KVObjectBase* obj, int32_t upTo)
{
    for (int32_t g = 0; g <= upTo && g < kGCGenerationCount; ++g)
        if (g_generations[g].remembered) g_generations[g].remembered->Remove(obj);
    obj->m_flags &= ~OBJF_REMEMBERED;
}

// Callers test OBJF_MARK_QUEUED first; the flag keeps an object from being on the stack twice.
void PushEntry(KVObjectBase* obj, bool root)
{
    obj->m_flags |= OBJF_MARK_QUEUED;
    GrowArray(&g_markStack, &g_markCapacity, g_markCount + 1);
    g_markStack[g_markCount++] = SMarkEntry{obj, root};
}

// A root entry: marked whatever its generation, its children only within the limit.
void PushRootEntry(KVObjectBase* obj)
{
    if (obj == nullptr || (obj->m_flags & OBJF_MARK_QUEUED) || MarkedNow(obj)) return;
    PushEntry(obj, true);
}

bool InScriptCode()
{
    return g_VMCurrentContext != nullptr;
}

// Fits the bitmap to the slot table, rounding up: 33 slots need 2 words. When the table has grown
// in the middle of a cycle, only the added words are zeroed and the marks already set stay;
// clearAll, used before a new cycle, wipes them all.
void ResizeBitmap(bool clearAll)
{
    const int32_t words = (g_ObjectSlots.Capacity() + 31) / 32;
    if (words != g_bitmapWords) {
        g_bitmap = static_cast<uint32_t*>(MemoryManager::Realloc(
            g_bitmap, size_t(words > 0 ? words : 1) * sizeof(uint32_t), __FILE__, __LINE__));
        if (words > g_bitmapWords && !clearAll)
            std::memset(g_bitmap + g_bitmapWords, 0, size_t(words - g_bitmapWords) * sizeof(uint32_t));
        g_bitmapWords = words;
    }
    if (clearAll && words > 0) std::memset(g_bitmap, 0, size_t(words) * sizeof(uint32_t));
}

// Slot 70 is bit 6 of word 2. The caller must have checked that the slot lies within the bitmap.
bool BitSet(int32_t slot)
{
    return (g_bitmap[slot >> 5] >> (slot & 31)) & 1u;
}

// Closes the window and lifts the marking limit, but leaves queued entries on the stack;
// StartCycle or GC_FreeAll clears those.
void EndCycle()
{
    g_GCCycleInProgress = false;
    g_windowLow = g_windowHigh = 0;
    g_markLimit = kNoLimit;
}

// Abandons a cycle whose dispose calls raised: nothing is half-swept at that point.
struct SEndCycleOnUnwind
{
    bool armed = true;
    ~SEndCycleOnUnwind()
    {
        if (armed) EndCycle();
    }
};

// Drops the entries not yet processed (entries below the resume position were, and their
// objects may be gone).
void ClearQueuedEntries()
{
    for (int32_t i = g_markResume; i < g_markCount; ++i)
        if (g_markStack[i].obj) g_markStack[i].obj->m_flags &= ~OBJF_MARK_QUEUED;
    g_markCount = 0;
    g_markResume = 0;
}

// Opens a cycle over generations 0..n. The window is the union of their slot ranges: with 5 to 40
// and an empty range it becomes [5, 41). Only the remembered set of n is read, because
// GC_WriteBarrier files an old container in the sets between the two generations as well.
void StartCycle(int32_t n)
{
    ++g_epoch;
    g_collectedGeneration = n;
    g_generations[n].traversalTime = 0;
    int32_t low = INT_MAX, high = -1;
    for (int32_t g = 0; g <= n; ++g) {
        if (g_generations[g].lowest < low) low = g_generations[g].lowest;
        if (g_generations[g].highest > high) high = g_generations[g].highest;
    }
    g_windowLow = high >= low ? low : 0;
    g_windowHigh = high >= low ? high + 1 : 0;
    // Has to come before any root is pushed: an object still flagged as queued would be refused
    // and then swept although it is reachable.
    ClearQueuedEntries(); // left by an abandoned cycle
    g_GCCycleInProgress = true;
    g_touchedCount = 0;
    g_markLimit = n;
    if (CObjectSet* set = g_generations[n].remembered) {
        for (int32_t i = 0; i < set->Capacity(); ++i)
            if (set->IsUsed(i)) PushRootEntry(set->Slot(i).key);
    }
}

// The fixed roots, pushed again at every step of a cycle.
void PushFixedRoots(int32_t n)
{
    // Pins reach a young collection through the remembered sets; a full one has no older
    // generation to remember them, so the container itself is its root.
    if (n == kGCGenerationCount - 1 && g_rootContainer) PushRootEntry(g_rootContainer);
    // Repeating the push is cheap, as PushRootEntry refuses null and whatever is already queued or
    // marked. The markers need g_GCCycleInProgress to be set, since GC_PushRoot does nothing
    // without it.
    PushRootEntry(g_globalObject);
    for (int32_t i = 0; i < g_rootMarkers.count; ++i)
        reinterpret_cast<GCRootMarker>(g_rootMarkers.items[i])();
}

// Smallest number of entries a step must process before the clock may stop it, so that marking
// keeps up with allocation. It is a moving average of three times the growth in used slots: a
// steady growth of 100 per step gives about 6 after the first sample and approaches 300. A
// shrinking table counts as no growth, and the very first call returns 0.
int32_t MinimumWork()
{
    const int32_t used = g_ObjectSlots.Used();
    int32_t minimum = 0;
    if (g_previousUsed >= 0) {
        const int32_t growth = used > g_previousUsed ? used - g_previousUsed : 0;
        g_workEstimate = g_workEstimate * (1.0 - kSmoothingWeight) + growth * kWorkFactor * kSmoothingWeight;
        minimum = int32_t(g_workEstimate);
    }
    g_previousUsed = used;
    return minimum;
}

// Processes the mark stack; false when the frame budget ran out first.
bool Mark(bool forced, int32_t minimum, int64_t t0)
{
    int32_t processed = 0;
    // Marking appends children to the same array, so g_markCount rises while the loop runs and
    // objects are visited in the order they were queued. The loop ends when no new ones turn up.
    for (int32_t i = g_markResume; i < g_markCount; ++i) {
        // Copied by value because MarkForGC may push entries and thereby move the stack.
        const SMarkEntry entry = g_markStack[i];
        if (entry.obj) {
            // Lets KVObjectBase::MarkForGC accept an object above the generation limit. It applies
            // to this one object; its children are tested as usual.
            g_rootMark = entry.root;
            entry.obj->MarkForGC(g_bitmap, g_bitmapWords * 32);
            g_rootMark = false;
            entry.obj->m_flags &= ~OBJF_MARK_QUEUED;
        }
        ++processed;
        // With a minimum of 40 the first look at the clock comes after entry 64, the first
        // multiple of 32 not below 40. A forced step never stops here.
        if (!forced && processed >= minimum && (processed % kClockCheckInterval) == 0) {
            const int64_t now = Timing_GetTime();
            if (now > g_deadline) {
                g_generations[g_collectedGeneration].traversalTime += now - t0;
                g_markResume = i + 1; // the entry's object may be freed before the next step
                return false;
            }
        }
    }
    g_markCount = 0;
    g_markResume = 0;
    return true;
}

// A negative result means the name is not registered, in which case there is nothing to call.
int32_t DisposeSlotId()
{
    return Variable_Find("@@Dispose@@");
}

// Calls "@@Dispose@@" of every unmarked object of the window; true when any ran.
bool RunDisposals(int32_t n)
{
    if (DisposeSlotId() < 0) return false;
    bool any = false;
    for (int32_t slot = g_windowLow; slot < g_windowHigh; ++slot) {
        if (slot < g_bitmapWords * 32 && BitSet(slot)) continue;
        KVObjectBase* obj = g_ObjectSlots.Get(slot);
        // An unmarked object older than n is not dead, it just was not scanned. One already
        // disposed is passed over, so that Sweep can take it in this cycle.
        if (obj == nullptr || obj->m_generation > n || (obj->m_flags & OBJF_DISPOSED)) continue;
        KVObjectBase* method = obj->FindDispose();
        if (method == nullptr) continue;
        RValue callee;
        callee.obj = method;
        callee.flags = 0;
        callee.kind = VALUE_OBJECT;
        // Set before the call, so a method that raises is not run again by the next cycle.
        // MarkForGC clears the flag if the object turns out to be reachable again.
        obj->m_flags |= OBJF_DISPOSED;
        Method_Call(obj, nullptr, callee, 0, nullptr);
        any = true;
    }
    return any;
}

// Takes a dead object out of the slot table and cuts what other objects see of it; the
// bound values of a method are released here because its destructor may run off the main
// thread.
void Detach(KVObjectBase* obj, int32_t slot)
{
    obj->ReleaseWeakRefs();
    if (obj->m_objectKind == OBJECT_KIND_METHOD) {
        auto* method = static_cast<CScriptRef*>(obj);
        RValue_SetUnset(&method->m_boundScope);
        RValue_SetUnset(&method->m_boundSelf);
    }
    g_ObjectSlots.Free(slot);
    // With -1 the object falls outside any window and has no bitmap bit, which is what
    // GC_WriteBarrier and GC_ForgetObject rely on.
    obj->m_objectSlot = -1;
    GCRelease_Add(obj);
}

// Removes every unmarked object of generation <= n in the window from the slot table and
// hands it to the release lists; returns how many.
int32_t Sweep(int32_t n, int32_t usedAtStart)
{
    // Counts occupied slots so that the loop can stop once all usedAtStart of them have been met,
    // without walking an empty tail. A set bit counts as an occupied slot unseen, hence the bit
    // that GC_ForgetObject clears.
    int32_t collected = 0, seen = 0;
    const int32_t end = g_windowHigh < g_bitmapWords * 32 ? g_windowHigh : g_bitmapWords * 32;
    for (int32_t slot = g_windowLow; slot < end && seen < usedAtStart; ++slot) {
        // A full word means 32 live objects, skipped in one go: slot advances by 31 here and by 1
        // in the loop header. The last test keeps the skip inside the window.
        if ((slot & 31) == 0 && g_bitmap[slot >> 5] == 0xFFFFFFFFu && slot + 32 <= end) {
            seen += 32;
            slot += 31;
            continue;
        }
        if (BitSet(slot)) {
            ++seen;
            continue;
        }
        KVObjectBase* obj = g_ObjectSlots.Get(slot);
        if (obj == nullptr) continue;
        ++seen;
        if (obj->m_generation > n) continue;
        if (obj->m_objectSlot != slot)
            g_DebugConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", obj->m_objectSlot,
                                   slot);
        // An entry left behind would be pushed as a root by a later cycle, after its object has
        // been freed.
        if (obj->m_flags & OBJF_REMEMBERED) RemoveFromRememberedSets(obj, n);
        Detach(obj, slot);
        ++collected;
    }
    return collected;
}

// Survivors move up one generation (never into n) and down to the lowest free slots.
void PromoteAndCompact(int32_t n)
{
    // Goes from older to younger so that an entry rises by one set only. For n = 3, set 1 is
    // emptied into set 2 first, then set 0 into set 1; the other way round, the entries of set 0
    // would end up in set 2.
    for (int32_t g = n - 2; g >= 0; --g) {
        CObjectSet* set = g_generations[g].remembered;
        if (set == nullptr) continue;
        for (int32_t i = 0; i < set->Capacity(); ++i)
            if (set->IsUsed(i)) AddRemembered(g + 1, set->Slot(i).key);
        set->Init(set->Capacity());
    }
    int32_t low = INT_MAX, high = -1;
    // The ranges are emptied here and rebuilt by GC_IncludeSlot below, which is where they become
    // narrow again after a sweep. The walk also meets objects older than n that lie between low
    // and high; they may change slot, but not generation.
    for (int32_t g = 0; g <= n; ++g) {
        if (g_generations[g].lowest < low) low = g_generations[g].lowest;
        if (g_generations[g].highest > high) high = g_generations[g].highest;
        g_generations[g].lowest = INT_MAX;
        g_generations[g].highest = -1;
    }
    int32_t cursor = low;
    for (int32_t slot = low; slot <= high; ++slot) {
        KVObjectBase* obj = g_ObjectSlots.Get(slot);
        if (obj == nullptr) continue;
        // For n = 3, generation 0 becomes 1, 1 becomes 2, and 2 and 3 stay.
        if (obj->m_generation < n - 1) ++obj->m_generation;
        // The cursor seeks the lowest free slot. With slots 4, 6 and 7 occupied, the object in 6
        // moves to 5 and the one in 7 to 6, and the cursor ends at 7. The table entry and
        // m_objectSlot must change together. The mark bits still refer to the old slots, so this
        // may run only once Sweep is done with them.
        while (cursor < slot && g_ObjectSlots.Get(cursor) != nullptr)
            ++cursor;
        if (cursor < slot) {
            g_ObjectSlots.Move(slot, cursor);
            obj->m_objectSlot = cursor;
        }
        GC_IncludeSlot(obj->m_generation, obj->m_objectSlot);
    }
    if (high >= low) {
        while (cursor <= high && g_ObjectSlots.Get(cursor) != nullptr)
            ++cursor;
        g_ObjectSlots.ForgetFreeSlots(cursor);
    }
}

// Closes a finished cycle and records its figures for DecideNextGeneration. The baseline is taken
// at the first collection. It is renewed when other cycles ran in between and one of them
// collected an older generation, since the population has then changed.
void UpdateStatistics(int32_t n, int32_t frame, int64_t t0)
{
    SGeneration& g = g_generations[n];
    if (g.lastFrame == -1) {
        g.baselineCollected = g.collected;
        g.baselineTouched = g_touchedCount;
    } else if (frame > g.lastFrame + 1) {
        bool olderSince = false;
        for (int32_t k = n + 1; k < kGCGenerationCount; ++k)
            olderSince = olderSince || g_generations[k].lastFrame > g.lastFrame;
        if (olderSince) {
            // The growth factor becomes the ratio of collected to touched objects: 100 collected
            // and 400 touched give 0.25.
            g.baselineTouched = g_touchedCount;
            g.growthFactor =
                g_touchedCount ? float(g.collected) / float(g_touchedCount) : kInitialGrowthFactor;
        }
    }
    g.lastFrame = frame;
    g.touched = g_touchedCount;
    g.traversalTime += Timing_GetTime() - t0;
    EndCycle();
    // Tells GC_Collect that the cycle reached its end; after an early return from Step it is still
    // false.
    g_statsValid = true;
}

// One step of a cycle over generations 0..n.
void Step(int32_t n, int32_t frame, bool forced)
{
    // Must precede marking, which writes through the bitmap pointer, and it is wiped only if a new
    // cycle is about to begin.
    ResizeBitmap(!g_GCCycleInProgress);
    const int64_t t0 = Timing_GetTime();
    if (!g_GCCycleInProgress) {
        if (n >= kGCGenerationCount) return;
        StartCycle(n);
    }
    // A resumed cycle keeps the generation it was started with, whatever the caller passed.
    n = g_collectedGeneration;
    g_deadline = t0 + g_targetFrameTime;
    const int32_t usedAtStart = g_ObjectSlots.Used();
    PushFixedRoots(n);
    // An early return leaves the cycle in progress; the next call goes on at g_markResume, and
    // until then the write barrier guards what has been marked.
    if (!Mark(forced, MinimumWork(), t0)) return;

    // Here g_threaded still describes the previous cycle. Its batch has to be finished before this
    // one fills the release lists: a forced step waits for the thread, an ordinary one returns and
    // tries again at the next call.
    if (g_threaded) {
        if (!forced && !GCRelease_ThreadIdle()) return; // marking goes on next frame
        GCRelease_Drain();
    }
    g_threaded = g_multithreaded && GCRelease_ThreadRunning();
    g_markLimit = kNoLimit;

    // Ends the cycle both when a dispose method raises and on the plain return after disposals.
    // Those methods may have changed what is reachable, so the marks can no longer be used for a
    // sweep.
    SEndCycleOnUnwind guard;
    if (RunDisposals(n)) return; // the disposed objects die in a later cycle
    guard.armed = false;

    // Sweep fills the release lists, then the kinds bound to the main thread are freed here, and
    // only the rest is handed over.
    g_generations[n].collected = Sweep(n, usedAtStart);
    GCRelease_FreeMainThreadKinds();
    if (GCRelease_HandOver(g_threaded) == 0) GCRelease_ResetCollectionTime();
    // Below 2 no generation would be promoted, because objects rise only while they are under n -
    // 1.
    if (n >= 2) PromoteAndCompact(n);
    UpdateStatistics(n, frame, t0);
}

// Shrinks sets whose capacity exceeds 16 times their count: capacity 64 with 3 members is shrunk,
// with 4 it is not. Sets of 16 or fewer are left alone.
void ShrinkSparseRememberedSets(int32_t below)
{
    for (int32_t g = 0; g < below; ++g) {
        CObjectSet* set = g_generations[g].remembered;
        if (set && set->Capacity() > kRememberedBuckets &&
            set->Capacity() > kRememberedBuckets * set->Count())
            ObjectSet_Shrink(set, kRememberedBuckets);
    }
}

bool Escalates(int32_t g)
{
    SGeneration& gen = g_generations[g];
    const int32_t denominator = gen.baselineTouched - gen.baselineCollected;
    // Compares the present difference of touched and collected with that of the baseline: 500 - 60
    // against 300 - 100 gives 2.2, above the limit of 2. A baseline difference of zero or less
    // counts as no growth.
    const double survivorGrowth = denominator > 0 ? double(gen.touched - gen.collected) / denominator : 0.0;
    if (survivorGrowth > kSurvivorGrowthLimit) return true;
    // Touched counts marked objects only, so the garbage ratio can exceed 1. The factor rises by
    // 10% each time this is reached, which makes the second test easier to pass: a ratio of 0.3
    // fails against 0.5 (0.6) but passes against 0.61 (0.49). With the initial factor of 4096, any
    // ratio under 4 passes.
    if (g < 3 && gen.touched > 0) {
        if (gen.growthFactor == 0.0f) return true;
        if (gen.growthFactor < 0.0f) return false;
        const float old = gen.growthFactor;
        gen.growthFactor *= kGrowthStep;
        const double garbage = double(gen.collected) / gen.touched;
        return garbage < kGarbageLimit && garbage / old < kGrowthTestLimit;
    }
    // Reached by generations 1 and 2 only when nothing was touched, as the branch above returns in
    // the other cases. Traversal times of 1200 and 500 give 2.4 and escalate.
    if (g == 1 || g == 2) {
        const int64_t younger = g_generations[g - 1].traversalTime;
        return younger > 0 && double(gen.traversalTime) / double(younger) > kTraversalRatioLimit;
    }
    return false;
}

// Generation 0 is the default choice. It stays when there is no baseline, or when the collection
// was small in both objects and time.
void DecideNextGeneration(int32_t g)
{
    g_generationCollected = g;
    const SGeneration& gen = g_generations[g];
    g_nextGeneration = 0;
    if (gen.baselineTouched == 0) return;
    if (gen.touched <= kTouchedLimit && gen.traversalTime <= kTraversalLimit) return;
    if (!Escalates(g)) return;
    g_nextGeneration = g + 1;
    if (g_nextGeneration == kGCGenerationCount - 1) {
        g_generations[3].baselineTouched = g_generations[3].touched;
        g_nextGeneration = 3;
    }
}

// Objects outlive the reset, so what keeps them safe stays: the remembered sets (a young
// object held only by an old one would be swept by the next young collection otherwise) and
// slot ranges covering every object (a window over part of a dead structure would free an
// array while the dead struct holding it stays behind and later releases it).
void ResetGenerationRecords()
{
    for (SGeneration& g : g_generations) {
        CObjectSet* set = g.remembered;
        g = SGeneration{};
        g.remembered = set;
    }
    for (int32_t slot = 0; slot < g_ObjectSlots.Capacity(); ++slot) {
        const KVObjectBase* obj = g_ObjectSlots.Get(slot);
        if (obj) GC_IncludeSlot(obj->m_generation, slot);
    }
}

} // namespace

// ---- barrier and owners ------------------------------------------------------------------

void GC_WriteBarrier(KVObjectBase* container, KVObjectBase* stored)
{
    // Call this whenever container comes to hold stored. It serves two purposes: it keeps a cycle
    // that spans several steps from missing the new reference, and it records old-to-young
    // references, which a young collection would not find because it does not scan the older
    // container.
    if (container == nullptr || stored == nullptr) return;
    const bool candidate = g_GCCycleInProgress && InWindow(stored->m_objectSlot) && !MarkedNow(stored) &&
                           stored->m_generation <= g_collectedGeneration &&
                           !(stored->m_flags & OBJF_MARK_QUEUED);
    bool pushed = false;
    // A marked container is not scanned again in this cycle and one outside the window may not be
    // scanned at all, so stored has to be queued here or it would be swept while in use.
    if (candidate && (MarkedNow(container) || !InWindow(container->m_objectSlot))) {
        stored->PushToMarkStack(false);
        pushed = true;
    }
    if (stored->m_generation >= container->m_generation) return;
    AddRemembered(stored->m_generation, stored);
    // StartCycle has already read the remembered set, so an object added to it now must be queued
    // by hand.
    if (candidate && !pushed) stored->PushToMarkStack(false);
    // If an object of generation 3 holds one of generation 0, the stored object goes into set 0
    // and the container into sets 1 and 2. A collection of 1 or 2 then marks the container as a
    // root and reaches the young object through it.
    for (int32_t g = stored->m_generation + 1; g < container->m_generation; ++g)
        AddRemembered(g, container);
}

bool g_GCCycleInProgress = false;
KVObjectBase** g_GCOwnerStack = nullptr;
int32_t g_GCOwnerCount = 0;
int32_t g_GCOwnerCapacity = 0;

// Makes room for one more owner without adding it; g_GCOwnerStack may move.
void GC_GrowOwners()
{
    GrowArray(&g_GCOwnerStack, &g_GCOwnerCapacity, g_GCOwnerCount + 1);
}

// ---- roots ---------------------------------------------------------------------------------

GCObjectContainer* GC_GetRootContainer()
{
    if (g_rootContainer == nullptr) {
        // The oldest generation: pins of younger objects are remembered against it.
        const int32_t saved = g_allocGeneration;
        g_allocGeneration = kGCGenerationCount - 1;
        g_rootContainer = new GCObjectContainer();
        g_allocGeneration = saved;
    }
    return g_rootContainer;
}

// Inserting alone would protect the object only in a full collection. The barrier also enters a
// younger object in the remembered sets and, during a cycle, queues it if needed.
void GC_AddRoot(KVObjectBase* obj)
{
    GCObjectContainer* roots = GC_GetRootContainer();
    roots->m_objects->Insert(obj, obj);
    GC_WriteBarrier(roots, obj);
}

// The object must not be null. Its remembered-set entries are left in place, so it can survive
// some more young collections after it is unpinned.
void GC_RemoveRoot(KVObjectBase* obj)
{
    if (g_rootContainer == nullptr) return;
    if (obj->m_objectKind == OBJECT_KIND_INSTANCE && g_instanceUnpinHook) g_instanceUnpinHook(obj);
    CObjectSet* set = g_rootContainer->m_objects;
    set->Remove(obj);
    if (set->Count() < set->Capacity() / 4) ObjectSet_Shrink(set, 8);
}

void GC_SetInstanceUnpinHook(GCInstanceUnpinHook hook)
{
    g_instanceUnpinHook = hook;
}

void GC_SetGlobalObject(KVObjectBase* global)
{
    if (g_globalObject && (g_globalObject->m_flags & OBJF_REMEMBERED))
        RemoveFromRememberedSets(g_globalObject, g_globalObject->m_generation);
    g_globalObject = global;
    if (global) AddRemembered(kGCGenerationCount - 1, global);
}

KVObjectBase* GC_GetGlobalObject()
{
    return g_globalObject;
}

void GC_AddRootMarker(GCRootMarker marker)
{
    PtrList_AddUnique(&g_rootMarkers, reinterpret_cast<void*>(marker));
}

// Fills the gap with the last marker, so the order is not kept and a marker must not remove itself
// while PushFixedRoots is walking the list.
void GC_RemoveRootMarker(GCRootMarker marker)
{
    for (int32_t i = 0; i < g_rootMarkers.count; ++i) {
        if (g_rootMarkers.items[i] != reinterpret_cast<void*>(marker)) continue;
        g_rootMarkers.items[i] = g_rootMarkers.items[--g_rootMarkers.count];
        return;
    }
}

// For use by root markers while a cycle runs; at other times the call has no effect.
void GC_PushRoot(KVObjectBase* obj)
{
    if (g_GCCycleInProgress) PushRootEntry(obj);
}

void GC_AddShutdownHook(GCShutdownHook hook)
{
    PtrList_AddUnique(&g_shutdownHooks, reinterpret_cast<void*>(hook));
}

// ---- marking -------------------------------------------------------------------------------

void KVObjectBase::PushToMarkStack(bool forced)
{
    // The limit keeps a young collection from walking into older generations. Passing forced skips
    // that limit, but not the test for objects already queued or marked.
    if ((m_flags & OBJF_MARK_QUEUED) || MarkedNow(this)) return;
    if (!forced && m_generation > g_markLimit) return;
    PushEntry(this, false);
}

void RValue_PushToMarkStack(const RValue* value)
{
    switch (RValue_Kind(*value)) {
    case VALUE_ARRAY:
        if (value->arr) value->arr->PushToMarkStack(false);
        break;
    case VALUE_OBJECT:
    case VALUE_ACCESSOR:
        if (value->obj) value->obj->PushToMarkStack(false);
        break;
    default:
        break;
    }
}

bool RValue_MarkObjectSelf(const RValue* value, uint32_t* bitmap, int32_t bitmapSlots)
{
    const uint32_t kind = RValue_Kind(*value);
    if ((kind != VALUE_OBJECT && kind != VALUE_ACCESSOR) || value->obj == nullptr) return false;
    return value->obj->MarkSelf(bitmap, bitmapSlots);
}

// Marks the object and queues what it refers to instead of recursing, so long chains do not deepen
// the call stack. It returns true only when the object was newly marked; overrides use that to
// queue their own references once.
bool KVObjectBase::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!g_rootMark && m_generation > g_markLimit) return false;
    g_rootMark = false;
    if (MarkedNow(this)) return false;
    m_markEpoch = g_epoch;
    ++g_touchedCount;
    m_flags &= ~OBJF_DISPOSED;
    if (m_objectSlot >= 0 && m_objectSlot < bitmapSlots)
        bitmap[m_objectSlot >> 5] |= 1u << (m_objectSlot & 31);
    if (m_prototype) m_prototype->PushToMarkStack(false);
    if (m_properties) {
        for (int32_t i = 0; i < m_properties->Capacity(); ++i)
            if (m_properties->IsUsed(i)) RValue_PushToMarkStack(m_properties->Slot(i).value);
    }
    for (int32_t i = 0; m_slots && i < m_slotCount; ++i)
        RValue_PushToMarkStack(&m_slots[i]);
    // The objects listed here are queued like ordinary references, so they stay alive as long as
    // this one is marked.
    for (int32_t i = 0; i < m_weakRefCount; ++i)
        static_cast<KVObjectBase*>(m_weakRefs[i])->PushToMarkStack(false);
    return true;
}

// Sets the mark without queuing children or counting the object as touched. Since a marked object
// is refused by PushToMarkStack from then on, the caller has to see to its children itself.
bool KVObjectBase::MarkSelf(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (MarkedNow(this)) return false;
    m_markEpoch = g_epoch;
    if (m_objectSlot >= 0 && m_objectSlot < bitmapSlots)
        bitmap[m_objectSlot >> 5] |= 1u << (m_objectSlot & 31);
    return true;
}

// Goes one level deep and covers object and accessor values; RValue_MarkObjectSelf passes over
// arrays.
void KVObjectBase::MarkChildren(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (m_prototype) m_prototype->MarkSelf(bitmap, bitmapSlots);
    if (m_properties) {
        for (int32_t i = 0; i < m_properties->Capacity(); ++i)
            if (m_properties->IsUsed(i))
                RValue_MarkObjectSelf(m_properties->Slot(i).value, bitmap, bitmapSlots);
    }
    for (int32_t i = 0; m_slots && i < m_slotCount; ++i)
        RValue_MarkObjectSelf(&m_slots[i], bitmap, bitmapSlots);
}

bool CScriptRef::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    RValue_PushToMarkStack(&m_boundScope);
    RValue_PushToMarkStack(&m_boundSelf);
    if (m_staticStruct) m_staticStruct->PushToMarkStack(false);
    return true;
}

bool GCObjectContainer::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    for (int32_t i = 0; i < m_objects->Capacity(); ++i)
        if (m_objects->IsUsed(i)) m_objects->Slot(i).key->PushToMarkStack(false);
    return true;
}

KVObjectBase* KVObjectBase::FindDispose()
{
    if (!g_gameRunning) return nullptr;
    const int32_t id = DisposeSlotId();
    if (id < 0) return nullptr;
    // Ids below m_slotCount are looked up in the slot array, larger ones in the property map.
    const RValue* cell = m_slots && id < m_slotCount ? &m_slots[id] : FindMapSlot(id);
    return cell && RValue_Kind(*cell) == VALUE_OBJECT ? cell->obj : nullptr;
}

// To be called while the object's slot and flags are still intact, before it is freed by any way
// other than a sweep.
void GC_ForgetObject(KVObjectBase* obj)
{
    // Its mark would count its empty slot as seen and end the sweep before the window's end.
    const int32_t slot = obj->m_objectSlot;
    if (slot >= 0 && slot < g_bitmapWords * 32) g_bitmap[slot >> 5] &= ~(1u << (slot & 31));
    if (obj->m_flags & OBJF_REMEMBERED) RemoveFromRememberedSets(obj, kGCGenerationCount - 1);
    if (obj->m_flags & OBJF_MARK_QUEUED) {
        // Entries are nulled, not removed, so the positions that Mark and g_markResume rely on do
        // not shift.
        for (int32_t i = g_markResume; i < g_markCount; ++i)
            if (g_markStack[i].obj == obj) g_markStack[i].obj = nullptr;
        obj->m_flags &= ~OBJF_MARK_QUEUED;
    }
    if (obj == g_globalObject) g_globalObject = nullptr;
    if (obj == g_rootContainer) g_rootContainer = nullptr;
}

// ---- collection ----------------------------------------------------------------------------

void GC_Collect(int32_t generation)
{
    if (InScriptCode()) {
        // Values on the VM stack are no roots: collect once the script has finished.
        if (generation >= 0) GC_RequestCollection(generation);
        return;
    }
    // Cleared up front, so that a true value after Step means this very call finished a cycle.
    g_statsValid = false;
    if (!g_enabled && !g_requested) return;
    const bool forced = g_requested || generation >= 0;
    // A forced collection drops a half-done cycle and marks afresh, since the running one may
    // cover fewer generations. If a request is pending and the caller also names a generation, the
    // caller's wins below.
    if (forced) EndCycle();
    if (g_requested) g_nextGeneration = g_requestedGeneration;
    g_requested = false;
    if (!g_GCCycleInProgress) {
        if (generation >= 0) g_nextGeneration = generation;
        ShrinkSparseRememberedSets(g_nextGeneration);
        GCRelease_SetFrameRate(g_GameTimer.GetFPS());
    }
    Step(g_nextGeneration, g_frame, forced);
    // Either marking goes on in the next call, or disposals ended the cycle early. In the latter
    // case g_nextGeneration is unchanged and the same generation is tried again.
    if (g_GCCycleInProgress || !g_statsValid) return;
    DecideNextGeneration(g_generationCollected = g_collectedGeneration);
    ++g_frame;
}

// Overrides a disabled collector for this one call and waits until the freeing is done. From
// script code GC_Collect only files a request, so nothing has been collected on return.
void GC_CollectAll()
{
    if (g_Headless) return;
    const bool saved = g_enabled;
    g_enabled = true;
    GC_Collect(kGCGenerationCount - 1);
    g_enabled = saved;
    GCRelease_Drain();
}

// The release lists are drained first so that the hooks do not run beside the collector thread.
// The root container is only forgotten here, not deleted.
void GC_Shutdown()
{
    GCRelease_Drain();
    for (int32_t i = 0; i < g_shutdownHooks.count; ++i)
        reinterpret_cast<GCShutdownHook>(g_shutdownHooks.items[i])();
    if (g_globalObject) RemoveFromRememberedSets(g_globalObject, g_globalObject->m_generation);
    g_globalObject = nullptr;
    g_rootContainer = nullptr;
}

// Objects keep their generations; only the figures, the pacing position and the running cycle are
// dropped.
void GC_ResetGenerations()
{
    GCRelease_Drain();
    EndCycle();
    g_nextGeneration = 0;
    g_frame = 0;
    ResetGenerationRecords();
}

// The order matters: the thread is stopped before anything is torn down, and queued entries are
// cleared while their objects still exist, because that writes to their flags.
void GC_FreeAll()
{
    GC_Shutdown();
    GCRelease_StopThread();
    GC_ProcessDecRefList();
    GCRelease_DeletePendingArrays();
    EndCycle();
    ClearQueuedEntries();
    // Everything dies at once: first cut every link between objects (weak references,
    // slots), then free, so no destructor meets an object freed before it.
    for (int32_t slot = 0; slot < g_ObjectSlots.Capacity(); ++slot) {
        KVObjectBase* obj = g_ObjectSlots.Get(slot);
        if (obj == nullptr) continue;
        // The remembered sets are deleted as a whole below, so removing objects from them one by
        // one is not needed.
        obj->m_flags &= ~OBJF_REMEMBERED;
        Detach(obj, slot);
    }
    GCRelease_FreeMainThreadKinds();
    GCRelease_HandOver(false);
    KVObject_FreePools();
    for (SGeneration& g : g_generations) {
        delete g.remembered;
        g = SGeneration{};
    }
    MemoryManager::Free(g_markStack);
    g_markStack = nullptr;
    g_markCapacity = 0;
    MemoryManager::Free(g_bitmap);
    g_bitmap = nullptr;
    g_bitmapWords = 0;
    MemoryManager::Free(g_GCOwnerStack);
    g_GCOwnerStack = nullptr;
    g_GCOwnerCount = g_GCOwnerCapacity = 0;
    PtrList_Free(&g_rootMarkers);
    PtrList_Free(&g_shutdownHooks);
    GCRelease_FreeLists();
    g_workEstimate = 0.0;
    g_previousUsed = -1;
    g_nextGeneration = 0;
    g_frame = 0;
    g_statsValid = false;
    g_threaded = false;
    g_requested = false;
}

void GC_StartThread()
{
    GCRelease_StartThread();
}

// ---- settings and statistics ---------------------------------------------------------------

void GC_RequestCollection(int32_t generation)
{
    // Holds a single request; a later one replaces it. It is served by the next GC_Collect outside
    // script code, even when the collector is disabled.
    g_requested = true;
    g_requestedGeneration = generation < kGCGenerationCount ? generation : kGCGenerationCount - 1;
}

// Switching off in the middle of a cycle only pauses it: the cycle stays in progress and the write
// barrier keeps working until collection resumes.
void GC_SetEnabled(bool enabled)
{
    g_enabled = enabled;
}

bool GC_IsEnabled()
{
    return g_enabled;
}

// With 0 the deadline passes almost at once, yet a step still does the minimum work and gets as
// far as a clock check.
void GC_SetTargetFrameTime(int64_t micros)
{
    g_targetFrameTime = micros < 0 ? 0 : micros;
}

int64_t GC_GetTargetFrameTime()
{
    return g_targetFrameTime;
}

// Takes effect when a cycle has finished marking, since Step chooses the thread at that point.
void GC_SetMultithreaded(bool on)
{
    g_multithreaded = on;
}

// While this is false FindDispose returns null, so dead objects are freed without their dispose
// method being called.
void GC_SetGameRunning(bool running)
{
    g_gameRunning = running;
}

bool GC_IsCycleInProgress()
{
    return g_GCCycleInProgress;
}

void GC_GetStats(SGCStats* stats)
{
    *stats = SGCStats{};
    const int32_t g = g_generationCollected;
    // If the latest GC_Collect did not finish a cycle, these figures stay zero. The counts per
    // generation below are taken afresh by walking the whole slot table.
    if (g_statsValid && g >= 0 && g < kGCGenerationCount) {
        stats->objectsTouched = g_generations[g].touched;
        stats->objectsCollected = g_generations[g].collected;
        stats->traversalTime = g_generations[g].traversalTime;
    }
    stats->collectionTime = GCRelease_CollectionTime();
    stats->frame = g_frame;
    stats->generationCollected = g;
    for (int32_t slot = 0; slot < g_ObjectSlots.Capacity(); ++slot) {
        const KVObjectBase* obj = g_ObjectSlots.Get(slot);
        if (obj && obj->m_generation >= 0 && obj->m_generation < kGCGenerationCount)
            ++stats->objectsInGeneration[obj->m_generation];
    }
}

// ---- allocation generation and slot ranges -------------------------------------------------

int32_t GC_GetAllocGeneration()
{
    return g_allocGeneration;
}

void GC_SetAllocGeneration(int32_t generation)
{
    g_allocGeneration = generation;
}

uint32_t GC_GetEpoch()
{
    return g_epoch;
}

void GC_GetSlotWindow(int32_t* low, int32_t* high)
{
    *low = g_windowLow;
    *high = g_windowHigh;
}

void GC_SetSlotWindow(int32_t low, int32_t high)
{
    g_windowLow = low;
    g_windowHigh = high;
}

// Only widens the range; freeing an object does not narrow it.
void GC_IncludeSlot(int32_t generation, int32_t slot)
{
    SGeneration& g = g_generations[generation];
    if (slot < g.lowest) g.lowest = slot;
    if (slot > g.highest) g.highest = slot;
}

void GC_GetGenerationRange(int32_t generation, int32_t* lowest, int32_t* highest)
{
    *lowest = g_generations[generation].lowest;
    *highest = g_generations[generation].highest;
}
