// property_storage.cpp: property maps, pointer sets, the value-cell pool and the property
// routines of KVObjectBase.
#include "value/property_storage.h"

#include "platform/bucket.h"
#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/ref_string.h"
#include "vm/variable_ids.h"

namespace {

// Value cells: 16-byte blocks from their own pool, with an unlocked free list on top.
using CValueCellBucket = CBucket<16, 1u << 20, 0>;
CValueCellBucket* g_cellBucket = nullptr;
RValue* g_cellFreeList = nullptr; // linked through the payload
// Counts only the cells on g_cellFreeList; cells on a local list join the count when they are
// spliced in.
int64_t g_cellFreeCount = 0;

CValueCellBucket* CellBucket()
{
    // Built on first use, so no cell can be requested before the pool exists.
    if (g_cellBucket == nullptr) g_cellBucket = new CValueCellBucket();
    return g_cellBucket;
}

// The link overlays the payload of a free cell and returns a reference, so it can be read or
// assigned. Flags and kind are left alone.
inline RValue*& NextCell(RValue* cell)
{
    return *reinterpret_cast<RValue**>(&cell->ptr);
}

// A recycled cell still carries its old link, flags and kind, so all three fields are set here
// before anyone sees the cell.
RValue* NewCell(uint32_t kind)
{
    RValue* cell = RValuePool_Alloc();
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = kind;
    return cell;
}

// Resolves the cell for a typed adder; null when the object takes no new properties.
RValue* AdderCell(KVObjectBase* obj, const char* name)
{
    // Tested before the lookup, so once the object is closed even a name it already has is left
    // untouched.
    if (!obj->IsExtensible()) return nullptr;
    RValue* cell = obj->GetOrAddSlot(Variable_FindOrAdd(name));
    // Releases the old payload but leaves the old kind in place; the adder must then write
    // payload, flags and kind together.
    RValue_Free(cell);
    return cell;
}

} // namespace

// ---- pointer sets --------------------------------------------------------------------

void ObjectSet_Shrink(CObjectSet* set, int32_t minimum)
{
    // With a count of 10 and a minimum of 8, want is 16 and the capacity becomes 16; with a count
    // of 100, want is 166 and the capacity 256.
    int32_t want = int32_t(float(set->Count()) * 1.6666666f);
    if (want < minimum) want = minimum;
    int32_t capacity = 1;
    while (capacity < want)
        capacity *= 2;
    // This routine only ever makes a set smaller; a table already at or below the target is left
    // alone.
    if (capacity >= set->Capacity()) return;
    // The live pairs are set aside because Init starts the table afresh at the new capacity, after
    // which they are inserted again.
    CObjectSet::SElement* kept = static_cast<CObjectSet::SElement*>(
        MemoryManager::Alloc(size_t(set->Count()) * sizeof(CObjectSet::SElement), __FILE__, __LINE__, false));
    int32_t n = 0;
    for (int32_t i = 0; i < set->Capacity(); ++i)
        if (set->IsUsed(i)) kept[n++] = set->Slot(i);
    set->Init(capacity); // the sets of this subsystem have no element callback to fire here
    for (int32_t i = 0; i < n; ++i)
        set->Insert(kept[i].key, kept[i].value);
    MemoryManager::Free(kept);
}

// ---- value-cell pool -----------------------------------------------------------------

RValue* RValuePool_Alloc()
{
    if (g_cellFreeList != nullptr) {
        RValue* cell = g_cellFreeList;
        g_cellFreeList = NextCell(cell);
        --g_cellFreeCount;
        return cell;
    }
    return static_cast<RValue*>(CellBucket()->Alloc(false));
}

// The link overwrites the payload, so whatever the cell holds must be released before it comes
// here.
void RValuePool_Free(RValue* cell, SRValueLocalList* local)
{
    // With a local list no global is touched, neither the unlocked free list nor its count.
    if (local != nullptr) {
        NextCell(cell) = local->head;
        // The first cell pushed stays the tail, which lets the splice attach the whole chain with
        // one link.
        if (local->tail == nullptr) local->tail = cell;
        local->head = cell;
        return;
    }
    NextCell(cell) = g_cellFreeList;
    g_cellFreeList = cell;
    ++g_cellFreeCount;
}

void RValuePool_Splice(SRValueLocalList* local)
{
    // An empty list has a null tail, which the link step below would dereference.
    if (local->head == nullptr) return;
    // Counting must come before the tail is linked; afterwards the walk would run on into the
    // global list.
    for (RValue* c = local->head; c != nullptr; c = NextCell(c))
        ++g_cellFreeCount;
    NextCell(local->tail) = g_cellFreeList;
    g_cellFreeList = local->head;
    local->head = local->tail = nullptr;
}

// Adds the bucket's free blocks to the cells on the global list: 100 and 20 give 120 * 16 = 1920
// bytes.
int64_t RValuePool_GetMemoryUsed()
{
    const int64_t poolFree = g_cellBucket ? int64_t(g_cellBucket->FreeCount()) : 0;
    return (poolFree + g_cellFreeCount) * 16;
}

// ---- slot access ---------------------------------------------------------------------

RValue* KVObjectBase::GetOrAddMapSlot(int32_t slotId)
{
    if (m_properties == nullptr) m_properties = new CPropertyMap();
    if (RValue** found = m_properties->Find(slotId)) return *found;
    // A new cell starts as the object's default kind, so that kind is what a slot reads as before
    // its first write.
    RValue* cell = NewCell(m_defaultKind);
    m_properties->Insert(slotId, cell);
    return cell;
}

RValue* KVObjectBase::GetOrAddSlot(int32_t slotId)
{
    // With m_slotCount 4, ids 0 to 3 use the array, while id 4 and negative ids go to the map.
    if (m_slots != nullptr && slotId >= 0 && slotId < m_slotCount) return &m_slots[slotId];
    return GetOrAddMapSlot(slotId);
}

RValue* KVObjectBase::FindMapSlot(int32_t slotId) const
{
    if (m_properties == nullptr) return nullptr;
    RValue** found = m_properties->Find(slotId);
    return found ? *found : nullptr;
}

// Goes to the map even for an id that GetOrAddSlot would find in m_slots.
RValue* KVObjectBase::RefSlot(int32_t slotId)
{
    return GetOrAddMapSlot(slotId);
}

// Never returns null: if no object on the chain has the cell, one is added to this object. A cell
// found on a prototype belongs to that prototype, so writing through it changes the prototype.
RValue* KVObjectBase::ReadSlot(int32_t slotId)
{
    if (m_properties == nullptr) m_properties = new CPropertyMap();
    RValue* cell = FindMapSlot(slotId);
    for (KVObjectBase* proto = m_prototype; cell == nullptr && proto != nullptr; proto = proto->m_prototype)
        cell = proto->FindMapSlot(slotId);
    // Native properties (object kind 4) are read through their getter by the VM's slot
    // read; the cell is handed back as it stands until that reader exists.
    return cell ? cell : GetOrAddMapSlot(slotId);
}

RValue* KVObjectBase::FindOrAllocValue(const char* name)
{
    return GetOrAddSlot(Variable_FindOrAdd(name));
}

RValue* KVObjectBase::FindValue(const char* name)
{
    // A negative id means the name is unknown. For a known name the slot is created if needed, so
    // a non-null result does not prove that the property exists; HasValue tells that.
    const int32_t id = Variable_FindForInstance(this, name);
    return id < 0 ? nullptr : GetOrAddSlot(id);
}

bool KVObjectBase::HasValue(const char* name) const
{
    if (m_properties == nullptr) return false;
    const int32_t id = Variable_FindForInstance(const_cast<KVObjectBase*>(this), name);
    if (id < 0) return false;
    // Looks at the object's own map only. A deleted property keeps its cell, so the kind has to be
    // tested too.
    const RValue* cell = FindMapSlot(id);
    return cell != nullptr && cell->kind != VALUE_UNSET;
}

// ---- typed adders --------------------------------------------------------------------

void KVObjectBase::AddString(const char* name, const char* text, uint32_t flags)
{
    if (RValue* cell = AdderCell(this, name)) {
        // The new record starts at count 1, and that one reference is the cell's, so no IncRef
        // follows.
        cell->str = RefString_Create(text);
        cell->flags = flags;
        cell->kind = VALUE_STRING;
    }
}

void KVObjectBase::AddRValue(const char* name, const RValue* value, uint32_t flags)
{
    if (!IsExtensible()) return;
    // AdderCell is not used here because RValue_Copy releases the old contents itself, after
    // securing a reference to the new ones.
    RValue* cell = GetOrAddSlot(Variable_FindOrAdd(name));
    // RValue_CopyRef takes the holder for its write barrier from the owner stack, so this object
    // must be on it during the copy.
    GC_PushOwner(this);
    RValue_Copy(cell, value);
    GC_PopOwners(1);
    // Set last, since the copy brings along the flags of the source.
    cell->flags = flags;
}

void KVObjectBase::AddInt(const char* name, int64_t value, uint32_t flags)
{
    // Stored as a double, so it is exact only up to 2^53; AddInt64 keeps all 64 bits.
    AddReal(name, double(value), flags);
}

void KVObjectBase::AddReal(const char* name, double value, uint32_t flags)
{
    if (RValue* cell = AdderCell(this, name)) {
        cell->real = value;
        cell->flags = flags;
        cell->kind = VALUE_REAL;
    }
}

void KVObjectBase::AddObject(const char* name, KVObjectBase* value, uint32_t flags)
{
    if (RValue* cell = AdderCell(this, name)) {
        cell->obj = value;
        cell->flags = flags;
        cell->kind = VALUE_OBJECT;
        // Objects are not counted; the barrier is what tells the collector that this object now
        // refers to value.
        GC_WriteBarrier(this, value);
    }
}

void KVObjectBase::AddPointer(const char* name, void* value, uint32_t flags)
{
    if (RValue* cell = AdderCell(this, name)) {
        cell->ptr = value;
        // If flags include RVF_OWNED_PTR, the cell owns the pointer and its release deletes it as
        // a CInstanceBase.
        cell->flags = flags;
        cell->kind = VALUE_PTR;
    }
}

void KVObjectBase::AddInt64(const char* name, int64_t value, uint32_t flags)
{
    if (RValue* cell = AdderCell(this, name)) {
        cell->v64 = value;
        cell->flags = flags;
        cell->kind = VALUE_INT64;
    }
}

void KVObjectBase::AddBool(const char* name, int value, uint32_t flags)
{
    if (RValue* cell = AdderCell(this, name)) {
        // Bools live in the real member, so true is stored as 1.0.
        cell->real = double(uint8_t(value));
        cell->flags = flags;
        cell->kind = VALUE_BOOL;
    }
}

// ---- property lookups ----------------------------------------------------------------

void JS_GetOwnProperty(KVObjectBase* obj, RValue* result, const char* name)
{
    // Asking for a name without an id registers one, but no cell is added to the object.
    const RValue* cell = obj->FindMapSlot(Variable_FindOrAdd(name));
    if (cell == nullptr) {
        *result = RValue_MakeUnset();
        return;
    }
    *result = *cell; // the whole cell, flags included; the caller does not own it
}

namespace {

GetOwnPropertyHook NearestHook(KVObjectBase* obj)
{
    for (KVObjectBase* o = obj; o != nullptr; o = o->m_prototype)
        if (o->m_getOwnProperty) return o->m_getOwnProperty;
    return JS_GetOwnProperty;
}

} // namespace

void JS_GetProperty(KVObjectBase* obj, RValue* result, const char* name)
{
    for (KVObjectBase* o = obj; o != nullptr; o = o->m_prototype) {
        // The hook is looked up again for each object on the chain, starting from that object
        // rather than from obj.
        NearestHook(o)(o, result, name);
        // Only unset continues the walk; a property holding undefined counts as found and hides
        // those further up.
        if (!RValue_IsUnset(*result)) return;
    }
    *result = RValue_MakeUnset();
}

bool JS_HasProperty(KVObjectBase* obj, const char* name)
{
    // With the default hook the result merely borrows its payload, so it is not released here.
    RValue found;
    JS_GetProperty(obj, &found, name);
    return !RValue_IsUnset(found);
}

// ---- pointer lists -------------------------------------------------------------------

int32_t PtrList_AddUnique(SPtrList* list, void* p)
{
    // A linear search; a pointer already listed gives its existing index and the list does not
    // change.
    for (int32_t i = 0; i < list->count; ++i)
        if (list->items[i] == p) return i;
    if (list->count == list->capacity) {
        // Capacity goes 0, 8, 16, 32, so the ninth pointer causes the second allocation.
        list->capacity = list->capacity ? list->capacity * 2 : 8;
        list->items = static_cast<void**>(
            MemoryManager::Realloc(list->items, size_t(list->capacity) * sizeof(void*), __FILE__, __LINE__));
    }
    list->items[list->count] = p;
    return list->count++;
}

void PtrList_Free(SPtrList* list)
{
    // Frees the array only, not what the pointers refer to; the reset leaves an empty list that
    // can be filled again.
    MemoryManager::Free(list->items);
    *list = SPtrList{};
}
