// value_slots.h: reading and writing one slot of a variable with an optional array index,
// the path every variable read and write takes (built-in variables and the variable
// instructions); copy-on-write of arrays that belong to another owner; and the "Property"
// object through which engine-owned values appear as array-like variables.
// Invariant: a slot read or write either completes or leaves the slot as it was, and an
// index outside an array is reported through g_VariableOutOfRange, never by itself an error.
#pragma once

#include <cstdint>

#include "value/object.h"
#include "value/rvalue.h"

class RefDynamicArrayOfRValue;

constexpr int32_t kWholeValueIndex = int32_t(0x80000000u);

// The last index that fell outside its array; the variable instructions build their
// messages from it.
struct SOutOfRange
{
    bool set;
    int32_t index;
    int32_t index2; // 0 here
    int32_t length;
    int32_t extra; // -1 here
};
extern SOutOfRange g_VariableOutOfRange;
// The array whose element was last handed out for writing; a read clears it.
extern RefDynamicArrayOfRValue* g_PreparedArray;

// Reads slot (element `index`, or the whole value for kWholeValueIndex) into result. For
// writing, an element comes back as a pointer value to the element, itself made an array.
bool RValue_GetIndexed(RValue* result, RValue* slot, KVObjectBase* self, int32_t index, bool forWriting,
                       bool grow);
// Writes value into slot (element `index`, or the whole value); false for a negative index.
bool RValue_SetIndexed(RValue* slot, const RValue* value, KVObjectBase* self, int32_t index);
// The element store of RValue_SetIndexed for a slot that already holds an array.
bool Array_SetElement(RValue* arrayValue, const RValue* value, KVObjectBase* self, int32_t index);
// destination = source, through the setter when destination holds a "Property" object.
void RValue_Assign(RValue* destination, const RValue* source, KVObjectBase* self, int32_t index);

// A new empty array with one reference and no owner.
RefDynamicArrayOfRValue* Array_Create();
// Puts a new empty array into slot, releasing what it held; owner is the container the
// write barrier is told of.
RefDynamicArrayOfRValue* Array_CreateInSlot(RValue* slot, KVObjectBase* owner);
// Grows an array to length (at least its length), the new elements the real 0.
void Array_Grow(RefDynamicArrayOfRValue* array, int32_t length);
void Array_FreeStorage(RValue* storage);
// A copy (one reference) for newOwner; the old array loses one reference.
RefDynamicArrayOfRValue* Array_CopyOnWrite(RefDynamicArrayOfRValue* array, int64_t newOwner);
// The element, null when value is no array or index is outside; raises for an unset value.
RValue* RValue_GetArrayElement(RValue* value, int32_t index);

// A new "Property" object: slot 0 the bound self (may be null), slot 1 the getter, slot 2
// the setter (either may be null). The getter gets the index of the access as its argument,
// the setter the value and the index (kWholeValueIndex: the whole value).
KVObjectBase* PropertyObject_Create(KVObjectBase* boundSelf, TRoutine getter, TRoutine setter);
bool PropertyObject_Is(const RValue& value);
