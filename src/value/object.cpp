// object.cpp: object lifecycle: construction into the slot table, weak references,
// collection into the per-kind reuse lists, and the small kinds CScriptRef, CWeakRef and
// GCObjectContainer.
#include "value/object.h"

#include <atomic>
#include <cstring>

#include "platform/memory_manager.h"
#include "sequence/struct_init.h"
#include "value/gc.h"
#include "value/gc_release.h"
#include "value/method_call.h"
#include "value/property_storage.h"
#include "vm/variable_ids.h"

// A null entry means a free slot. Each live object stores its own index in m_objectSlot, so the
// two must change together.
CObjectSlotTable g_ObjectSlots;

namespace {

constexpr int32_t kInitialSlotCapacity = 1024;

// One list head per object kind, linked through the objects' own m_reuseNext and m_reusePrev, so
// parking an object needs no memory.
KVObjectBase* g_reuseLists[kObjectKindCount];

void PushReuse(KVObjectBase* obj)
{
    KVObjectBase*& head = g_reuseLists[obj->m_objectKind];
    obj->m_reusePrev = nullptr;
    obj->m_reuseNext = head;
    if (head) head->m_reusePrev = obj;
    head = obj;
}

// Null, for an unknown kind or an empty list, tells KVObject_Alloc to construct a new object.
KVObjectBase* PopReuse(int32_t kind)
{
    if (kind < 0 || kind >= kObjectKindCount) return nullptr;
    KVObjectBase* obj = g_reuseLists[kind];
    if (obj == nullptr) return nullptr;
    g_reuseLists[kind] = obj->m_reuseNext;
    if (obj->m_reuseNext) obj->m_reuseNext->m_reusePrev = nullptr;
    obj->m_reuseNext = obj->m_reusePrev = nullptr;
    return obj;
}

// Releases every property cell of a map and returns the cells to the pool. With a deferred
// list (possibly on the collector thread) counted values stay in their cells for the main
// thread, and the other cells go to the list's own free cells, not the shared pool.
void ReleaseMapCells(CPropertyMap* map, SGCDeferredList* deferred = nullptr)
{
    for (int32_t i = 0; i < map->Capacity(); ++i) {
        if (!map->IsUsed(i)) continue;
        RValue* cell = map->Slot(i).value;
        // This test must come before the cell is cleared, because clearing a counted value changes
        // its reference count, which only the main thread may do.
        if (deferred && GCDeferred_NeedsMainThread(*cell)) {
            GCDeferred_Push(deferred, cell, true);
            continue;
        }
        RValue_SetUndefined(cell);
        RValuePool_Free(cell, deferred ? GCDeferred_FreeCells(deferred) : nullptr);
    }
}

void ReleaseDenseSlots(KVObjectBase* obj)
{
    if (obj->m_slots == nullptr) return;
    for (int32_t i = 0; i < obj->m_slotCount; ++i)
        RValue_SetUndefined(&obj->m_slots[i]);
    MemoryManager::Free(obj->m_slots);
    obj->m_slots = nullptr;
}

// The id of "dispose", looked up once per name table (the default own-property hook adds
// the name, so the lookup does too).
int32_t DisposeNameId()
{
    static uint32_t generation = 0; // never looked up
    static int32_t id = -1;
    if (generation != Variable_TablesGeneration()) {
        id = Variable_FindOrAdd("dispose");
        generation = Variable_TablesGeneration();
    }
    return id;
}

void DisposeStruct(KVObjectBase* obj)
{
    RValue dispose;
    if (obj->m_prototype == nullptr && obj->m_getOwnProperty == nullptr) {
        // What JS_GetProperty finds through the default hook of an object with no prototype
        // (every call's locals object), without hashing the name again.
        const RValue* cell = obj->FindMapSlot(DisposeNameId());
        dispose = cell ? *cell : RValue_MakeUnset();
    } else {
        JS_GetProperty(obj, &dispose, "dispose");
    }
    // An absent member, or one that is not a method, is skipped. The object is both self and
    // other, and the result is dropped.
    if (RValue_Kind(dispose) == VALUE_OBJECT && Method_IsCallable(dispose.obj))
        Method_Call(obj, nullptr, dispose, 0, nullptr);
}

} // namespace

// ---- KVObjectBase --------------------------------------------------------------------

namespace {

// Atomic because FreeProperties also draws stamps when it runs on the collector thread. Relaxed
// order is enough, since the stamps only have to differ.
std::atomic<uint64_t> g_nextStamp{1};

uint64_t NewStamp() { return g_nextStamp.fetch_add(1, std::memory_order_relaxed); }

} // namespace

uint64_t KVObject_NewStamp() { return NewStamp(); }

// Takes no slot in the table: JoinCollector or KVObject_Alloc does that afterwards. slotCount is
// only recorded, and no dense storage is allocated here.
KVObjectBase::KVObjectBase(int32_t slotCount, uint32_t defaultKind)
    : m_slotCount(slotCount), m_slotCapacity(slotCount), m_creationEpoch(GC_GetEpoch()),
      m_defaultKind(defaultKind), m_stamp(NewStamp())
{
}

// Frees the array of weak references but does not clear their targets, so ReleaseWeakRefs must run
// before an object that is still weakly referenced is deleted.
KVObjectBase::~KVObjectBase()
{
    if (m_properties) {
        ReleaseMapCells(m_properties);
        delete m_properties;
        m_properties = nullptr;
    }
    ReleaseDenseSlots(this);
    MemoryManager::Free(m_weakRefs);
    m_weakRefs = nullptr;
    m_weakRefCount = 0;
    m_prototype = nullptr;
}

// For kinds built directly by their constructors, which bypass KVObject_Alloc. The slot must be
// allocated first, because the generation's range is widened with it.
void KVObjectBase::JoinCollector()
{
    m_objectSlot = g_ObjectSlots.Alloc(this);
    m_generation = GC_GetAllocGeneration();
    m_creationEpoch = GC_GetEpoch();
    GC_IncludeSlot(m_generation, m_objectSlot);
}

void KVObjectBase::Free(bool keepSmallMap)
{
    ReleaseWeakRefs();
    FreeProperties(keepSmallMap);
}

// Unlike Free, this leaves the weak references alone, so the caller has to deal with them.
void KVObjectBase::FreeDeferred(bool keepSmallMap, SGCDeferredList* deferred)
{
    FreeProperties(keepSmallMap, deferred);
}

void KVObjectBase::FreeProperties(bool keepSmallMap, SGCDeferredList* deferred)
{
    m_stamp = NewStamp(); // the cells go: cached pointers to them must not match any more
    ReleaseDenseSlots(this); // nothing makes dense slots, so no counted value meets the collector thread here
    m_slotCount = 0;
    m_slotCapacity = 0;
    if (m_properties) {
        ReleaseMapCells(m_properties, deferred);
        // A map of capacity 8 is emptied and kept, one of 9 is deleted. Either is fine after
        // deferral, as the deferred list then holds the cells that still carry counted values.
        if (keepSmallMap && m_properties->Capacity() < 9) {
            m_properties->Free(); // keeps its capacity for the next insertion
        } else {
            delete m_properties;
            m_properties = nullptr;
        }
    }
    m_prototype = nullptr;
}

void KVObjectBase::ReleaseWeakRefs()
{
    // Writes m_target directly: SetTarget(nullptr) would call RemoveWeakRef, which reorders this
    // array and lowers its count during the loop.
    for (int32_t i = 0; i < m_weakRefCount; ++i)
        m_weakRefs[i]->m_target = nullptr;
    MemoryManager::Free(m_weakRefs);
    m_weakRefs = nullptr;
    m_weakRefCount = 0;
}

// Does not look for duplicates; SetTarget prevents them by returning early when the target is
// unchanged.
void KVObjectBase::AddWeakRef(CWeakRef* ref)
{
    m_weakRefs = static_cast<CWeakRef**>(MemoryManager::Realloc(
        m_weakRefs, size_t(m_weakRefCount + 1) * sizeof(CWeakRef*), __FILE__, __LINE__));
    m_weakRefs[m_weakRefCount++] = ref;
    GC_WriteBarrier(this, ref);
}

void KVObjectBase::RemoveWeakRef(CWeakRef* ref)
{
    for (int32_t i = 0; i < m_weakRefCount; ++i) {
        if (m_weakRefs[i] != ref) continue;
        // Order is not kept: removing A from A, B, C leaves C, B. The array itself does not
        // shrink.
        m_weakRefs[i] = m_weakRefs[--m_weakRefCount]; // swap with the last
        return;
    }
}

// Takes one object out of the collector at once, outside a sweep. Methods and other kinds that are
// not pooled are deleted, so the caller must not use the pointer afterwards.
void KVObjectBase::Collect()
{
    GC_ForgetObject(this); // a running cycle may have queued or remembered it
    if (m_objectKind == OBJECT_KIND_METHOD) {
        g_ObjectSlots.Free(m_objectSlot);
        m_objectSlot = -1;
        // Needed before the delete, because the destructor would leave weak references pointing at
        // freed memory.
        ReleaseWeakRefs();
        delete this;
        return;
    }
    if (m_objectSlot >= 0) {
        g_ObjectSlots.Free(m_objectSlot);
        m_objectSlot = -1;
        m_generation = 0;
    }
    // Has to run before Free, which releases the properties that the dispose method is found in
    // and may read.
    if (m_objectKind == OBJECT_KIND_STRUCT && m_slots == nullptr) DisposeStruct(this);
    m_className = nullptr;
    m_prototype = nullptr;
    m_flags = OBJF_EXTENSIBLE;
    // Read before Free, because a kind that is not pooled has deleted itself by the time Free
    // returns and its members are gone.
    const bool pooled = KVObject_IsPooledKind(m_objectKind);
    Free(false); // deletes every kind but the pooled ones
    if (pooled) PushReuse(this);
}

// A reused object comes back with the state Collect left, so only the fields set below are
// renewed; its stamp is already fresh from FreeProperties.
KVObjectBase* KVObject_Alloc(int32_t slotCount, uint32_t defaultKind, int32_t objectKind)
{
    KVObjectBase* obj = PopReuse(objectKind);
    if (obj) {
        if (obj->m_slotCapacity < slotCount) obj->m_slotCapacity = slotCount;
        obj->m_slotCount = slotCount;
        obj->m_defaultKind = defaultKind;
        obj->m_prototype = nullptr;
    } else {
        obj = new KVObjectBase(slotCount, defaultKind);
    }
    obj->m_objectKind = objectKind;
    obj->m_objectSlot = g_ObjectSlots.Alloc(obj);
    obj->m_generation = GC_GetAllocGeneration();
    obj->m_creationEpoch = GC_GetEpoch();
    obj->m_flags = OBJF_EXTENSIBLE;
    GC_IncludeSlot(obj->m_generation, obj->m_objectSlot);
    return obj;
}

// The object must already be emptied and out of the slot table, since nothing is released here.
// Its m_objectKind selects the list and is not range-checked.
void KVObject_ParkForReuse(KVObjectBase* obj)
{
    PushReuse(obj);
}

void KVObject_FreePools()
{
    // Each object is unlinked before it is deleted, so a list head does not point at freed memory.
    for (int32_t kind = 0; kind < kObjectKindCount; ++kind)
        while (KVObjectBase* obj = PopReuse(kind))
            delete obj;
}

int KVObject_PooledCount(int32_t objectKind)
{
    int n = 0;
    for (KVObjectBase* o = g_reuseLists[objectKind]; o; o = o->m_reuseNext)
        ++n;
    return n;
}

// ---- CScriptRef ----------------------------------------------------------------------

CScriptRef::CScriptRef()
    : KVObjectBase(0, VALUE_UNSET), m_boundScope(RValue_MakeUnset()), m_boundSelf(RValue_MakeUnset())
{
    JoinCollector();
    m_objectKind = OBJECT_KIND_METHOD;
}

// Gives up the references on the bound scope and self; the base destructor then releases the
// properties.
CScriptRef::~CScriptRef()
{
    RValue_Free(&m_boundScope);
    RValue_Free(&m_boundSelf);
}

// The object is gone on return. Collect does not come this way for methods: it deletes them
// itself.
void CScriptRef::Free(bool keepSmallMap)
{
    KVObjectBase::Free(keepSmallMap);
    delete this;
}

// ---- CWeakRef ------------------------------------------------------------------------

CWeakRef::CWeakRef() : KVObjectBase(0, VALUE_UNSET)
{
    JoinCollector();
    m_objectKind = OBJECT_KIND_WEAKREF;
    Struct_InitObject(this);
    // Set after Struct_InitObject so that this name is the one that stays.
    m_className = "WeakRef";
}

void CWeakRef::Free(bool keepSmallMap)
{
    KVObjectBase::Free(keepSmallMap);
    delete this;
}

// Keeps both sides in step: the reference leaves the old target's list before it joins the new
// one's. A null target only detaches it.
void CWeakRef::SetTarget(KVObjectBase* target)
{
    if (m_target == target) return;
    if (m_target) m_target->RemoveWeakRef(this);
    m_target = target;
    if (target) target->AddWeakRef(this);
}

// Works in both directions: first it leaves its target's list, so the target cannot later write
// into a freed reference, then the base clears the references aimed at this object.
void CWeakRef::ReleaseWeakRefs()
{
    if (m_target) {
        m_target->RemoveWeakRef(this);
        m_target = nullptr;
    }
    KVObjectBase::ReleaseWeakRefs();
}

// ---- GCObjectContainer ---------------------------------------------------------------

GCObjectContainer::GCObjectContainer() : KVObjectBase(0, VALUE_UNSET), m_objects(new CObjectSet(8))
{
    JoinCollector();
    m_objectKind = OBJECT_KIND_CONTAINER;
}

GCObjectContainer::~GCObjectContainer()
{
    delete m_objects;
}

void GCObjectContainer::Free(bool keepSmallMap)
{
    KVObjectBase::Free(keepSmallMap);
    delete this;
}

// ---- CObjectSlotTable ----------------------------------------------------------------

CObjectSlotTable::~CObjectSlotTable()
{
    MemoryManager::Free(m_entries);
    MemoryManager::Free(m_freeStack);
}

void CObjectSlotTable::PushFree(int32_t slot)
{
    // The stack starts at 64 entries and doubles. Entries may go stale, so Alloc checks each one
    // again when it pops it.
    if (m_freeCount == m_freeCapacity) {
        m_freeCapacity = m_freeCapacity ? m_freeCapacity * 2 : 64;
        m_freeStack = static_cast<int32_t*>(MemoryManager::Realloc(
            m_freeStack, size_t(m_freeCapacity) * sizeof(int32_t), __FILE__, __LINE__));
    }
    m_freeStack[m_freeCount++] = slot;
}

void CObjectSlotTable::Grow(int32_t window)
{
    const int32_t oldCapacity = m_capacity;
    // The window is added because its slots cannot be handed out: capacity 1024 with a window of
    // 200 grows to 1224 * 3 / 2 = 1836.
    int32_t capacity = (window + m_capacity) * 3 / 2;
    if (capacity < kInitialSlotCapacity) capacity = kInitialSlotCapacity;
    m_entries = static_cast<KVObjectBase**>(
        MemoryManager::Realloc(m_entries, size_t(capacity) * sizeof(KVObjectBase*), __FILE__, __LINE__));
    // New entries must be null, since that is how Alloc and ScanFree recognise a free slot.
    std::memset(m_entries + oldCapacity, 0, size_t(capacity - oldCapacity) * sizeof(KVObjectBase*));
    m_capacity = capacity;
    for (int32_t slot = capacity - 1; slot >= oldCapacity; --slot)
        PushFree(slot); // lowest on top
}

// Searches [from, to) and leaves found untouched when nothing is free; an empty or reversed range
// gives false.
bool CObjectSlotTable::ScanFree(int32_t from, int32_t to, int32_t* found) const
{
    for (int32_t i = from; i < to; ++i) {
        if (m_entries[i] == nullptr) {
            *found = i;
            return true;
        }
    }
    return false;
}

int32_t CObjectSlotTable::Alloc(KVObjectBase* obj)
{
    int32_t low, high;
    GC_GetSlotWindow(&low, &high);
    const int32_t window = high > low ? high - low : 0;
    if (window == 0) low = high = 0;
    // Treats the whole window as taken. With capacity 1024 and window [100, 300) the table grows
    // once 824 slots are used, so below that at least one slot outside the window is free.
    if (m_used >= m_capacity - window) Grow(window);

    int32_t slot = -1;
    while (m_freeCount > 0 && slot < 0) {
        const int32_t s = m_freeStack[--m_freeCount];
        // Slots inside the window, or filled since they were pushed, are dropped from the stack;
        // the scan below can still find them later.
        if ((s < low || s >= high) && m_entries[s] == nullptr) slot = s;
    }
    if (slot < 0) {
        // Searches around the window. With capacity 1024, window [100, 300) and hint 500, the
        // first scan is empty, the loop covers 500 to 1023 and then 0 to 99, and the last scan
        // covers 300 to 499.
        const int32_t start = high > m_hint ? high : m_hint;
        bool found = ScanFree(m_hint, low < m_capacity ? low : m_capacity, &slot);
        for (int32_t n = 0, i = start < m_capacity ? start : 0; !found && n < m_capacity - start + low;
             ++n, i = (i + 1 == m_capacity) ? 0 : i + 1)
            if (m_entries[i] == nullptr) {
                slot = i;
                found = true;
            }
        if (!found) ScanFree(high, m_hint < m_capacity ? m_hint : m_capacity, &slot);
    }
    m_entries[slot] = obj;
    ++m_used;
    m_hint = slot;
    return slot;
}

// The destination must be empty, or its object is lost from the table. The use count stays the
// same, and the caller must update the moved object's m_objectSlot.
void CObjectSlotTable::Move(int32_t from, int32_t to)
{
    m_entries[to] = m_entries[from];
    m_entries[from] = nullptr;
}

void CObjectSlotTable::ForgetFreeSlots(int32_t firstFree)
{
    // Later allocations scan from the hint instead of popping, until new slots are freed. A full
    // table passes firstFree equal to the capacity, which resets the hint to 0.
    m_freeCount = 0;
    m_hint = firstFree < m_capacity ? firstFree : 0;
}

void CObjectSlotTable::Free(int32_t slot)
{
    // Accepts the -1 of an object without a slot. A valid slot must be freed only once per
    // allocation, because the count drops without a look at the entry.
    if (slot < 0 || slot >= m_capacity) return;
    m_entries[slot] = nullptr;
    PushFree(slot);
    --m_used;
    // Keeps the hint at or below the freed slot, so the next scan starts low and finds it early.
    if (slot < m_hint) m_hint = slot;
}
