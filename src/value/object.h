// object.h: KVObjectBase, the record of every collected script thing, its object slot
// table, the per-kind reuse lists and the small kinds that live here (CScriptRef, CWeakRef,
// GCObjectContainer). Property storage is in property_storage.h.
// Invariant: an object with a slot number is the entry at that number in the slot table;
// objects are freed only by Collect (or shutdown), never by a value release.
#pragma once

#include <cstdint>

#include "value/gc.h"
#include "value/property_storage.h"
#include "value/rvalue.h"

class KVObjectBase;
class CWeakRef;
class CInstance;
class CCode;
struct SGCDeferredList;
struct SClassProperty;

// Root of the class tree: only a virtual destructor. Values of kind 3 with the owned flag
// point at one of these.
class CInstanceBase
{
  public:
    virtual ~CInstanceBase() = default;
};

// Object kinds.
enum EObjectKind : int32_t
{
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR = 2,
    OBJECT_KIND_METHOD = 3,
    OBJECT_KIND_PROPERTY = 4,
    OBJECT_KIND_ARRAY = 5,
    OBJECT_KIND_WEAKREF = 6,
    OBJECT_KIND_CONTAINER = 7, // GCObjectContainer and the GC proxies
    OBJECT_KIND_FILTER_HOST = 21,     // FilterHost: a layer filter's shader pass
    OBJECT_KIND_EFFECT_INSTANCE = 22, // EffectInstance: the value a layer's effect holds
    OBJECT_KIND_SKELETON_SKIN = 23,   // CSkeletonSkin: a skin made by skeleton_skin_create
};
constexpr int kObjectKindCount = 26; // kinds 0..25 have reuse lists

// Object flags.
constexpr uint32_t OBJF_EXTENSIBLE = 0x1;
constexpr uint32_t OBJF_DISPOSED = 0x2;
constexpr uint32_t OBJF_CONSTRUCTOR = 0x4;
constexpr uint32_t OBJF_MARK_QUEUED = 0x10;
constexpr uint32_t OBJF_REMEMBERED = 0x20;

using GetOwnPropertyHook = void (*)(KVObjectBase* obj, RValue* result, const char* name);
using DeletePropertyHook = bool (*)(KVObjectBase* obj, RValue* result, const char* name, bool strict);
using DefineOwnPropertyHook = bool (*)(KVObjectBase* obj, const char* name, RValue* value, bool throwOnFail);

class KVObjectBase : public CInstanceBase
{
  public:
    KVObjectBase(int32_t slotCount, uint32_t defaultKind);
    ~KVObjectBase() override;
    KVObjectBase(const KVObjectBase&) = delete;
    KVObjectBase& operator=(const KVObjectBase&) = delete;

    // Own map cell, else a prototype's, else a new own cell of the default kind.
    virtual RValue* ReadSlot(int32_t slotId);
    // Own map cell, created with the default kind when absent.
    virtual RValue* RefSlot(int32_t slotId);
    // Collector marking (gc.cpp). MarkForGC marks the object and queues what it holds; it
    // answers true only when it marked the object now, and overrides queue their own
    // children only then. MarkSelf marks the object alone; MarkChildren marks (MarkSelf)
    // the prototype and every object the values refer to, one level deep.
    virtual bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots);
    virtual bool MarkSelf(uint32_t* bitmap, int32_t bitmapSlots);
    virtual void MarkChildren(uint32_t* bitmap, int32_t bitmapSlots);
    // Releases weak references and properties; the overriding kinds also delete themselves.
    virtual void Free(bool keepSmallMap);
    // Frees what the object holds without touching a reference count: strings, arrays and
    // owned pointers go to the deferred list for the main thread. May run on the collector
    // thread; never deletes the object (the collector pools or deletes it afterwards).
    virtual void FreeDeferred(bool keepSmallMap, SGCDeferredList* deferred);
    // Clears the target of every weak reference to this object and frees the list.
    virtual void ReleaseWeakRefs();
    // The object's "@@Dispose@@" method while the game runs; null otherwise.
    virtual KVObjectBase* FindDispose();

    // Queues the object for marking (gc.cpp): not when already queued or marked in this
    // cycle, nor, unless forced, when its generation is above the one being collected.
    void PushToMarkStack(bool forced);

    // Property storage (property_storage.cpp).
    RValue* GetOrAddSlot(int32_t slotId);
    RValue* GetOrAddMapSlot(int32_t slotId);
    RValue* FindMapSlot(int32_t slotId) const;
    RValue* FindOrAllocValue(const char* name);
    RValue* FindValue(const char* name);
    bool HasValue(const char* name) const;
    void AddString(const char* name, const char* text, uint32_t flags);
    void AddRValue(const char* name, const RValue* value, uint32_t flags);
    void AddInt(const char* name, int64_t value, uint32_t flags);
    void AddReal(const char* name, double value, uint32_t flags);
    void AddObject(const char* name, KVObjectBase* value, uint32_t flags);
    void AddPointer(const char* name, void* value, uint32_t flags);
    void AddInt64(const char* name, int64_t value, uint32_t flags);
    void AddBool(const char* name, int value, uint32_t flags);
    // Releases dense slots and the property map; keepSmallMap keeps a map of at most 8
    // buckets on the object, emptied. The prototype link is cleared last. With a deferred
    // list, strings, arrays and owned pointers are left for the main thread to release.
    void FreeProperties(bool keepSmallMap, SGCDeferredList* deferred = nullptr);

    // Appends a weak reference to this object's list (grows by exactly one).
    void AddWeakRef(CWeakRef* ref);
    void RemoveWeakRef(CWeakRef* ref);
    // Disposes (structs), frees the slot and either deletes or parks the object.
    void Collect();

    bool IsExtensible() const { return (m_flags & OBJF_EXTENSIBLE) != 0; }

    // Makes the object a struct of a native class (object_class.cpp): the plain-struct
    // set-up with the class name, and the class's shared prototype, which the first call
    // for a class builds into *prototype (pinned; one accessor property per row) and every
    // call links through the barrier.
    void InitClass(KVObjectBase** prototype, const char* className, const char* prototypeName,
                   const SClassProperty* rows, int32_t rowCount);

    // Field order follows the engine's object record.
    RValue* m_slots = nullptr; // dense slot array; nothing creates one
    KVObjectBase* m_reuseNext = nullptr;
    KVObjectBase* m_reusePrev = nullptr;
    KVObjectBase* m_prototype = nullptr;
    const char* m_className = nullptr; // constant text, not owned
    GetOwnPropertyHook m_getOwnProperty = nullptr;
    DeletePropertyHook m_deleteProperty = nullptr;
    DefineOwnPropertyHook m_defineOwnProperty = nullptr;
    CPropertyMap* m_properties = nullptr; // created on first use
    CWeakRef** m_weakRefs = nullptr;
    int32_t m_weakRefCount = 0;
    int32_t m_slotCount;
    uint32_t m_flags = OBJF_EXTENSIBLE;
    int32_t m_slotCapacity;
    uint32_t m_markEpoch = 0;
    int32_t m_generation = 0; // 0 youngest .. 4 oldest
    uint32_t m_creationEpoch;
    int32_t m_objectSlot = -1; // index in the slot table, -1 when none
    int32_t m_objectKind = OBJECT_KIND_STRUCT;
    uint32_t m_defaultKind; // kind of cells made on demand (usually unset)
    // Unique for each life of the object's properties: new at construction and whenever they
    // are freed. Cells never move while it stays, so the interpreter's cell caches key on it.
    uint64_t m_stamp;

  protected:
    // Every concrete object: take a slot and join the allocation generation.
    void JoinCollector();
};

// Built-in handler form, also what a built-in method runs: (result, self, other, argument
// count, arguments).
using TRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// One property row of a native class: its accessors get the object as self, the getter the
// index of the access as its argument, the setter the value and the index. A null setter
// makes the property read-only.
struct SClassProperty
{
    const char* name;
    TRoutine getter;
    TRoutine setter;
};
// A script's native function: (self, other, result, argument count, argument pointers).
using ScriptNativeFn = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int argc,
                                   RValue** args);

// A method (object kind 3): code or a built-in, with an optional bound self and scope.
class CScriptRef : public KVObjectBase
{
  public:
    CScriptRef();
    ~CScriptRef() override;
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    void Free(bool keepSmallMap) override;

    CCode* m_code = nullptr;
    TRoutine m_builtin = nullptr;
    ScriptNativeFn m_native = nullptr;
    RValue m_boundScope;                    // unset, or an object that becomes the outer scope
    RValue m_boundSelf;                     // unset, or the self the method runs on
    KVObjectBase* m_staticStruct = nullptr; // prototype that "new" gives its objects
    void* m_hasInstance = nullptr;          // the test of "@@instanceof@@" (object runtime)
    void* m_construct = nullptr;            // what "@@new@@" calls (object runtime)
    const char* m_name = nullptr;           // shown by the method's toString
};

// A weak reference (object kind 6): its target reads null once the target is collected.
class CWeakRef : public KVObjectBase
{
  public:
    CWeakRef();
    void Free(bool keepSmallMap) override;
    void ReleaseWeakRefs() override;
    void SetTarget(KVObjectBase* target);

    KVObjectBase* m_target = nullptr;
};

// Keeps every object of its set alive (object kind 7); the root container is one of these.
class GCObjectContainer : public KVObjectBase
{
  public:
    GCObjectContainer();
    ~GCObjectContainer() override;
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    void Free(bool keepSmallMap) override;

    CObjectSet* m_objects;
};

// The table of every live object by slot number.
class CObjectSlotTable
{
  public:
    ~CObjectSlotTable();
    int32_t Alloc(KVObjectBase* obj);
    void Free(int32_t slot);
    KVObjectBase* Get(int32_t slot) const
    {
        return slot >= 0 && slot < m_capacity ? m_entries[slot] : nullptr;
    }
    int32_t Capacity() const { return m_capacity; }
    int32_t Used() const { return m_used; }
    // Compaction by the collector: moves an object to an empty lower slot; afterwards the
    // free-slot stack is dropped and searching restarts at firstFree.
    void Move(int32_t from, int32_t to);
    void ForgetFreeSlots(int32_t firstFree);

  private:
    void Grow(int32_t window);
    void PushFree(int32_t slot);
    bool ScanFree(int32_t from, int32_t to, int32_t* found) const;

    KVObjectBase** m_entries = nullptr;
    int32_t m_capacity = 0;
    int32_t m_used = 0;
    int32_t* m_freeStack = nullptr;
    int32_t m_freeCount = 0;
    int32_t m_freeCapacity = 0;
    int32_t m_hint = 0; // lowest slot that may be free
};

extern CObjectSlotTable g_ObjectSlots;

// The kinds whose freed objects are parked for reuse, not deleted.
inline bool KVObject_IsPooledKind(int32_t kind)
{
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_PROPERTY;
}

// GC_WriteBarrier for the interpreter's copies onto its stack: outside a cycle, an object
// stored into a container no older than itself needs nothing, the usual case by far.
[[gnu::always_inline]] inline void GC_WriteBarrierQuick(KVObjectBase* container, KVObjectBase* stored)
{
    if (!container || !stored) return;
    if (!g_GCCycleInProgress && stored->m_generation >= container->m_generation) [[likely]]
        return;
    GC_WriteBarrier(container, stored);
}

// Allocation path of plain objects (structs, accessor pairs, native properties): reuses a
// parked object of the kind when one exists.
// A stamp no object's properties had or will have (see m_stamp).
uint64_t KVObject_NewStamp();
KVObjectBase* KVObject_Alloc(int32_t slotCount, uint32_t defaultKind, int32_t objectKind);
// Deletes every parked object (shutdown).
void KVObject_FreePools();
// Parks a freed object of a pooled kind for reuse (main thread).
void KVObject_ParkForReuse(KVObjectBase* obj);
// Parked objects of a kind (tests and memory statistics).
int KVObject_PooledCount(int32_t objectKind);
