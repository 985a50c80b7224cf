// gc.h: the generational, incremental mark-and-sweep collector that owns every script
// object. Five generations (0 youngest .. 4 oldest); a cycle over generations 0..n marks from
// generation n's remembered set and the fixed roots, sweeps only the slot window of those
// generations, and for n >= 2 promotes survivors and compacts the slot table.
// Invariants:
// - every store of a collectable value into an object reports (container, stored object) to
//   GC_WriteBarrier, directly or through the GC owner stack, so an object referenced from an
//   older generation is in a remembered set, and one stored into a marked object during an
//   incremental cycle is marked too;
// - collection only frees between frames (the per-frame GC_Collect(-1), game end, game
//   change, shutdown); a GC_Collect asked for while script code runs only files a request;
// - objects born while a cycle marks get slots outside its window and survive that cycle.
#pragma once

#include <cstdint>

class KVObjectBase;
class GCObjectContainer;
struct RValue;

constexpr int kGCGenerationCount = 5;

// Every store of a collectable value into an object reports (container, stored object).
// Does nothing when either is null. GC_WriteBarrierQuick (value/object.h) answers its
// common case inline.
void GC_WriteBarrier(KVObjectBase* container, KVObjectBase* stored);

// True from the start of an incremental cycle's marking until its sweep ends.
extern bool g_GCCycleInProgress;

// The container that value copies currently write into: a stack, pushed and popped inline
// on every built-in call.
extern KVObjectBase** g_GCOwnerStack;
extern int32_t g_GCOwnerCount;
extern int32_t g_GCOwnerCapacity;
// Makes room for one more owner.
void GC_GrowOwners();
inline void GC_PushOwner(KVObjectBase* owner)
{
    if (g_GCOwnerCount == g_GCOwnerCapacity) [[unlikely]]
        GC_GrowOwners();
    g_GCOwnerStack[g_GCOwnerCount++] = owner;
}
inline void GC_PopOwners(int count)
{
    g_GCOwnerCount = count >= g_GCOwnerCount ? 0 : g_GCOwnerCount - count;
}
inline KVObjectBase* GC_GetOwner()
{
    return g_GCOwnerCount > 0 ? g_GCOwnerStack[g_GCOwnerCount - 1] : nullptr;
}
// Makes owner the container of the value copies of one scope.
class CGCOwnerScope
{
  public:
    explicit CGCOwnerScope(KVObjectBase* owner) { GC_PushOwner(owner); }
    ~CGCOwnerScope() { GC_PopOwners(1); }
    CGCOwnerScope(const CGCOwnerScope&) = delete;
    CGCOwnerScope& operator=(const CGCOwnerScope&) = delete;
};

// Pins an object (set semantics: pinning twice keeps one entry). The root container lives
// in the oldest generation and is a root of every full collection.
void GC_AddRoot(KVObjectBase* obj);
// Unpins; does nothing once GC_Shutdown has let go of the root container.
void GC_RemoveRoot(KVObjectBase* obj);
GCObjectContainer* GC_GetRootContainer();
// Called by GC_RemoveRoot for an instance before it is unpinned (its physics object goes).
using GCInstanceUnpinHook = void (*)(KVObjectBase* instance);
void GC_SetInstanceUnpinHook(GCInstanceUnpinHook hook);

// The game's global object: remembered in the oldest generation and marked as a root by
// every cycle. Null forgets it.
void GC_SetGlobalObject(KVObjectBase* global);
KVObjectBase* GC_GetGlobalObject();
// Fixed roots held outside any object (the layer scripts' dummy instance, the camera
// manager's script instance, the debugger's evaluation instance ...): each registered
// marker runs at every collector step and calls GC_PushRoot for what it holds.
using GCRootMarker = void (*)();
void GC_AddRootMarker(GCRootMarker marker);
void GC_RemoveRootMarker(GCRootMarker marker);
void GC_PushRoot(KVObjectBase* obj);
// Run by GC_Shutdown so modules forget the collector objects they cache (prototypes ...).
using GCShutdownHook = void (*)();
void GC_AddShutdownHook(GCShutdownHook hook);

// Queues the object of an array, object or accessor value for marking (MarkForGC overrides).
void RValue_PushToMarkStack(const RValue* value);
// MarkSelf of the object of an object or accessor value (MarkChildren overrides).
bool RValue_MarkObjectSelf(const RValue* value, uint32_t* bitmap, int32_t bitmapSlots);
// Forgets an object freed outside a sweep: removes it from remembered sets and from the mark
// stack and mark bitmap of a running cycle.
void GC_ForgetObject(KVObjectBase* obj);

// One collector step. n >= 0: a forced, non-incremental cycle over generations 0..n;
// n < 0 (once per frame): continues the running cycle or starts the decided one within the
// frame budget. Does nothing while disabled unless a collection was requested.
void GC_Collect(int32_t generation);
// A forced collection of all generations with the collector enabled for it; then waits for
// the collector thread and releases what it deferred. Does nothing under "-headless".
void GC_CollectAll();
// Waits for the collector thread, releases what it deferred, runs the shutdown hooks and
// forgets the global object and the root container.
void GC_Shutdown();
// The same waiting, then the generations' statistics back to their start values; their
// remembered sets and slot ranges still describe the objects left in the slot table.
void GC_ResetGenerations();
// The last call at exit (after every module has let go of its objects): frees every object
// still in the slot table without running script code, the parked objects, the collector's
// own memory, and stops the collector thread. The collector can start again afterwards.
void GC_FreeAll();
// Starts the "GC Thread" that frees swept objects (when loading the game data).
void GC_StartThread();

// Settings (the gc_* built-ins, debug_event).
void GC_RequestCollection(int32_t generation); // gc_collect: the next step starts 0..generation
void GC_SetEnabled(bool enabled);
bool GC_IsEnabled();
void GC_SetTargetFrameTime(int64_t micros); // negative values become 0
int64_t GC_GetTargetFrameTime();
void GC_SetMultithreaded(bool on); // takes effect at the end of the next mark phase
// Dispose methods run only while the game runs (the runtime sets this around the run).
void GC_SetGameRunning(bool running);
bool GC_IsCycleInProgress();

struct SGCStats
{
    int32_t objectsTouched;   // of the generation collected last, 0 until a cycle completed
    int32_t objectsCollected; // same
    int64_t traversalTime;    // same, microseconds
    int64_t collectionTime;   // microseconds the last freeing took
    int32_t frame;            // collector frame counter
    int32_t generationCollected;
    int32_t objectsInGeneration[kGCGenerationCount]; // slot-table objects per generation
};
void GC_GetStats(SGCStats* stats);

// Generation new objects join: 4 while the data file loads, 0 afterwards.
int32_t GC_GetAllocGeneration();
void GC_SetAllocGeneration(int32_t generation);
uint32_t GC_GetEpoch();
// The slot window [low, high) of the running cycle; low == high when none runs. New
// objects never get a slot inside it, because that cycle's sweep only looks there.
void GC_GetSlotWindow(int32_t* low, int32_t* high);
void GC_SetSlotWindow(int32_t low, int32_t high);
// Widens a generation's slot range to include a slot.
void GC_IncludeSlot(int32_t generation, int32_t slot);
void GC_GetGenerationRange(int32_t generation, int32_t* lowest, int32_t* highest);
