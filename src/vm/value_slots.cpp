// value_slots.cpp: slot reads and writes with array indices, copy-on-write and "Property"
// objects. Grown array elements read as the real 0 (new storage is zero-filled).
#include "vm/value_slots.h"

#include <cstring>

#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "vm/break_instructions.h"
#include "vm/variable_access.h"
#include "vm/vm_error.h"

// Turns a variable slot plus an optional index into a value read or stored. RValue_GetIndexed
// answers with a plain copy, through ReadElement or through a property getter; RValue_SetIndexed
// goes to RValue_Assign or Array_SetElement, and element stores end in RValue_Assign too, so a
// property inside an array still reaches its setter. Copying of another owner's array depends on
// g_ArrayCopyOnWrite and g_CurrentArrayOwner, and a new array put into a slot is reported to the
// collector.
SOutOfRange g_VariableOutOfRange = {false, 0, 0, 0, -1};
RefDynamicArrayOfRValue* g_PreparedArray = nullptr;

namespace {

// Map slot numbers of a property object's three cells. PropertyObject_Create fills them by
// position, so its pointer order and these numbers must change together.
constexpr int32_t kPropertySelf = 0;
constexpr int32_t kPropertyGetter = 1;
constexpr int32_t kPropertySetter = 2;

// Where a stored array is recorded: the object whose slot is being read, else the
// collector's current owner, else the global object.
KVObjectBase* BarrierOwner()
{
    if (g_VariableSlotOwner) return g_VariableSlotOwner;
    KVObjectBase* owner = GC_GetOwner();
    return owner ? owner : Variable_GetGlobalObject();
}

void SetOutOfRange(int32_t index, int32_t length)
{
    g_VariableOutOfRange = {true, index, 0, length, -1};
}

void* PropertyPointer(KVObjectBase* property, int32_t slot)
{
    // A cell that is absent or not of kind VALUE_PTR reads as null, so callers need a single null
    // test.
    RValue* cell = property->FindMapSlot(slot);
    return cell && RValue_Kind(*cell) == VALUE_PTR ? cell->ptr : nullptr;
}

KVObjectBase* PropertySelf(KVObjectBase* property, KVObjectBase* self)
{
    // A bound self wins over the caller's: the property then acts on that object, whichever object
    // the access came through.
    auto* bound = static_cast<KVObjectBase*>(PropertyPointer(property, kPropertySelf));
    return bound ? bound : self;
}

// Engine handlers take objects as their self.
CInstance* AsSelf(KVObjectBase* object)
{
    return reinterpret_cast<CInstance*>(object);
}

bool ReadProperty(RValue* result, KVObjectBase* property, KVObjectBase* self, int32_t index)
{
    KVObjectBase* target = PropertySelf(property, self);
    if (!target) {
        KVError("Dynamically bound property called with NULL self");
        return false;
    }
    auto getter = reinterpret_cast<TRoutine>(PropertyPointer(property, kPropertyGetter));
    if (!getter) {
        KVError("Unable to get property");
        return false;
    }
    // A whole-value read hands the getter kWholeValueIndex, so a getter must expect that value
    // besides ordinary indices.
    RValue argument = RValue_MakeInt64(index);
    getter(*result, AsSelf(target), AsSelf(target), 1, &argument);
    if (RValue_IsCollectable(*result) && result->obj) GC_WriteBarrier(GC_GetOwner(), result->obj);
    return true;
}

// Takes a copy for the current owner when copy-on-write applies; the slot keeps the copy.
RefDynamicArrayOfRValue* CopyIfForeign(RValue* slot, RefDynamicArrayOfRValue* array)
{
    // The current owner writes its own array in place. Here another owner's array is copied
    // whatever its reference count, unlike in Array_SetElement.
    if (!g_ArrayCopyOnWrite || array->m_owner == g_CurrentArrayOwner) return array;
    RefDynamicArrayOfRValue* copy = Array_CopyOnWrite(array, g_CurrentArrayOwner);
    // Array_CopyOnWrite has already dropped this slot's reference to the old array, so the pointer
    // is replaced without a second release.
    slot->arr = copy;
    GC_WriteBarrier(BarrierOwner(), copy);
    return copy;
}

// With forWriting and grow, index 4 on an array of length 2 grows it to 5 and hands out element 4
// as an empty array. Without grow the same call records the index as out of range, sets result to
// the real 0 and returns false.
bool ReadElement(RValue* result, RValue* slot, KVObjectBase* self, int32_t index, bool forWriting, bool grow)
{
    RefDynamicArrayOfRValue* array = slot->arr;
    if (!array) {
        if (!forWriting) {
            SetOutOfRange(index, 0);
            RValue_SetReal(result, 0.0);
            return false;
        }
        array = Array_CreateInSlot(slot, BarrierOwner());
    }
    array->ClaimOwner();
    if (forWriting && grow) {
        // The copy comes first, so growing never changes another owner's array.
        array = CopyIfForeign(slot, array);
        // The largest index has no length to grow to: it stays out of range.
        if (index >= array->m_length && index < INT32_MAX) Array_Grow(array, index + 1);
    }
    if (!array->InRange(index)) {
        SetOutOfRange(index, array->m_length);
        RValue_SetReal(result, 0.0);
        return false;
    }
    RValue* element = array->Element(index);
    if (!forWriting) {
        g_PreparedArray = nullptr;
        // The index was used up in finding the element, so a property stored there is read as a
        // whole value.
        if (PropertyObject_Is(*element)) return ReadProperty(result, element->obj, self, kWholeValueIndex);
        RValue_Copy(result, element);
        return true;
    }
    // The element is about to be indexed again, so anything but an array is released and replaced
    // by an empty one, with the outer array as its container.
    if (RValue_Kind(*element) != VALUE_ARRAY) Array_CreateInSlot(element, array);
    RValue_Free(result);
    // The address is borrowed: result holds no reference, and growing the array later may move the
    // element.
    result->ptr = element;
    result->flags = 0;
    result->kind = VALUE_PTR;
    VM_NoteSlotReference(element, array, index);
    g_PreparedArray = array;
    return true;
}

} // namespace

void Array_Grow(RefDynamicArrayOfRValue* array, int32_t length)
{
    // Taken before Resize, because it marks where clearing starts: growing from 3 to 5 zeroes
    // elements 3 and 4. A length below the old one would make the cleared size wrong.
    int32_t old = array->m_length;
    array->Resize(length);
    std::memset(static_cast<void*>(array->m_items + old), 0, size_t(length - old) * sizeof(RValue));
}

bool PropertyObject_Is(const RValue& value)
{
    return RValue_Kind(value) == VALUE_OBJECT && value.obj && value.obj->m_objectKind == OBJECT_KIND_PROPERTY;
}

bool RValue_GetIndexed(RValue* result, RValue* slot, KVObjectBase* self, int32_t index, bool forWriting,
                       bool grow)
{
    uint32_t kind = RValue_Kind(*slot);
    if (kind == VALUE_ARRAY) {
        if (index == kWholeValueIndex) {
            if (slot->arr) slot->arr->ClaimOwner();
            RValue_Copy(result, slot);
            return true;
        }
        return ReadElement(result, slot, self, index, forWriting, grow);
    }
    // A whole-value access for writing is the one case that passes by the getter; it falls through
    // and copies the property object itself.
    if (PropertyObject_Is(*slot) && (index != kWholeValueIndex || !forWriting))
        return ReadProperty(result, slot->obj, self, index);
    if (index != kWholeValueIndex) {
        if (!forWriting) {
            KVError("trying to index a variable which is not an array");
            return false;
        }
        // Writing by index into a slot that holds no array drops its old value, where the same
        // access as a read raises an error.
        Array_CreateInSlot(slot, BarrierOwner());
        return ReadElement(result, slot, self, index, forWriting, grow);
    }
    RValue_Copy(result, slot);
    return true;
}

void RValue_Assign(RValue* destination, const RValue* source, KVObjectBase* self, int32_t index)
{
    // The property stays in the slot and the value goes to its setter. The index matters to the
    // setter only; an ordinary destination is overwritten whole.
    if (PropertyObject_Is(*destination)) {
        KVObjectBase* property = destination->obj;
        auto setter = reinterpret_cast<TRoutine>(PropertyPointer(property, kPropertySetter));
        if (!setter) {
            KVError("Unable to set property");
            return;
        }
        KVObjectBase* target = PropertySelf(property, self);
        if (!target) {
            KVError("Dynamically bound property called with NULL self");
            return;
        }
        // The setter's return value is not used but may hold something to release, hence the free
        // after the call.
        RValue ignored = RValue_MakeUndefined();
        RValue arguments[2] = {*source, RValue_MakeInt64(index)};
        setter(ignored, AsSelf(target), AsSelf(target), 2, arguments);
        RValue_Free(&ignored);
        return;
    }
    if (destination == source) return;
    RValue_Copy(destination, source);
}

bool Array_SetElement(RValue* arrayValue, const RValue* value, KVObjectBase* self, int32_t index)
{
    RefDynamicArrayOfRValue* array = arrayValue->arr;
    if (!array) {
        array = Array_CreateInSlot(arrayValue, BarrierOwner());
    } else if (g_ArrayCopyOnWrite && array->m_owner != g_CurrentArrayOwner && array->m_refCount > 1) {
        array = Array_CopyOnWrite(array, g_CurrentArrayOwner);
        arrayValue->arr = array;
        GC_WriteBarrier(GC_GetOwner(), array);
    }
    array->ClaimOwner();
    if (array->m_arrayFlags & ARRAYF_IMMUTABLE) {
        KVError("Unable to write to immutable array");
        return false;
    }
    // The largest index has no length to grow to.
    if (index < 0 || index == INT32_MAX) {
        SetOutOfRange(index, array->m_length);
        return false;
    }
    if (index >= array->m_length) {
        // The value may live in the storage that growing moves.
        const RValue* items = array->m_items;
        bool inside = items && value >= items && value < items + array->m_length;
        // The position survives where the pointer would not. For a[5] = a[1] on an array of length
        // 2, growing to 6 may move the items, and the value is found again at element 1.
        ptrdiff_t at = inside ? value - items : 0;
        Array_Grow(array, index + 1);
        if (inside) value = array->m_items + at;
    }
    // The array is the collector's current owner during the store, so references recorded then
    // count for the container.
    GC_PushOwner(array);
    RValue_Assign(array->Element(index), value, self, kWholeValueIndex);
    GC_PopOwners(1);
    return true;
}

bool RValue_SetIndexed(RValue* slot, const RValue* value, KVObjectBase* self, int32_t index)
{
    bool slotIsArray = RValue_Kind(*slot) == VALUE_ARRAY;
    // A property slot comes here whatever the index, because its setter receives the index.
    if ((!slotIsArray && index == kWholeValueIndex) || PropertyObject_Is(*slot)) {
        RValue_Assign(slot, value, self, index);
        return true;
    }
    if (index == kWholeValueIndex) {
        if (RValue_Kind(*value) == VALUE_ARRAY && value->arr) value->arr->ClaimOwner();
        RValue_Copy(slot, value);
        return true;
    }
    if (!slotIsArray) {
        // The value may be what the slot holds now: keep it alive over the replacement.
        RValue kept = RValue_MakeUndefined();
        RValue_Copy(&kept, value);
        Array_CreateInSlot(slot, BarrierOwner());
        bool done = Array_SetElement(slot, &kept, self, index);
        RValue_Free(&kept);
        return done;
    }
    return Array_SetElement(slot, value, self, index);
}

RefDynamicArrayOfRValue* Array_Create()
{
    auto* array = new RefDynamicArrayOfRValue();
    array->m_refCount = 1;
    return array;
}

RefDynamicArrayOfRValue* Array_CreateInSlot(RValue* slot, KVObjectBase* owner)
{
    // The one reference Array_Create gives passes to the slot, so the returned pointer is
    // borrowed.
    RefDynamicArrayOfRValue* array = Array_Create();
    RValue_Free(slot);
    slot->arr = array;
    slot->flags = 0;
    slot->kind = VALUE_ARRAY;
    GC_WriteBarrier(owner, array);
    return array;
}

void Array_FreeStorage(RValue* storage)
{
    MemoryManager::Free(storage);
}

RefDynamicArrayOfRValue* Array_CopyOnWrite(RefDynamicArrayOfRValue* array, int64_t newOwner)
{
    RefDynamicArrayOfRValue* copy = Array_Create();
    copy->m_owner = newOwner;
    copy->Resize(array->m_length);
    GC_PushOwner(copy);
    for (int32_t i = 0; i < array->m_length; ++i)
        RValue_Copy(copy->Element(i), array->Element(i));
    GC_PopOwners(1);
    // Comes last, since dropping the reference may free the array the loop reads from.
    array->DecRef();
    return copy;
}

RValue* RValue_GetArrayElement(RValue* value, int32_t index)
{
    if (RValue_IsUnset(*value)) {
        KVError("ARRAY argument is unset");
        return nullptr;
    }
    if (RValue_Kind(*value) != VALUE_ARRAY || !value->arr || !value->arr->InRange(index)) return nullptr;
    return value->arr->Element(index);
}

KVObjectBase* PropertyObject_Create(KVObjectBase* boundSelf, TRoutine getter, TRoutine setter)
{
    KVObjectBase* property = KVObject_Alloc(3, VALUE_UNSET, OBJECT_KIND_PROPERTY);
    property->m_className = "Property";
    property->m_flags |= OBJF_EXTENSIBLE;
    property->m_prototype = nullptr;
    void* pointers[3] = {boundSelf, reinterpret_cast<void*>(getter), reinterpret_cast<void*>(setter)};
    for (int32_t i = 0; i < 3; ++i) {
        RValue* cell = property->GetOrAddMapSlot(i);
        cell->ptr = pointers[i];
        cell->flags = 0;
        // PropertyPointer accepts this kind only. A null pointer is stored like the others, and is
        // found missing when the property is used.
        cell->kind = VALUE_PTR;
    }
    return property;
}
