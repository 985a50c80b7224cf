// property_storage.h: where an object's properties live. A property map takes a slot id
// (the variable id of the name, so every object uses one id per name) to a pooled 16-byte
// value cell; pointer sets on the same hash map hold the objects of a container.
// Invariant: entries are never removed from a property map (a deleted property's cell is
// unset), so a cell pointer stays valid for the object's life.
#pragma once

#include <cstdint>

#include "platform/hash_map.h"
#include "value/rvalue.h"

class KVObjectBase;

// Slot id -> value cell. Stored hash of key k is (k + 1) & 0x7FFFFFFF, one-to-one on ids.
using CPropertyMap = CHashMap<int32_t, RValue*, SHashIntPlusOne>;

// Object pointer hash of the pointer sets: ((p >> 6) * 7 + 1), 32-bit.
struct SHashObjectPtr
{
    static uint32_t Hash(KVObjectBase* p) { return uint32_t(reinterpret_cast<uintptr_t>(p) >> 6) * 7u + 1u; }
    static bool Equal(KVObjectBase* a, KVObjectBase* b) { return a == b; }
};

// A set of objects keyed by pointer (containers, and the collector's remembered sets).
using CObjectSet = CHashMap<KVObjectBase*, void*, SHashObjectPtr>;

// Rehashes a sparse set into the next power of two of max(minimum, count * 5 / 3).
void ObjectSet_Shrink(CObjectSet* set, int32_t minimum);

// Pooled 16-byte value cells.
struct SRValueLocalList
{
    RValue* head = nullptr;
    RValue* tail = nullptr;
};
RValue* RValuePool_Alloc();
// Returns a cell to the local list when given, else to the global free list.
void RValuePool_Free(RValue* cell, SRValueLocalList* local = nullptr);
// Moves a local list onto the global free list.
void RValuePool_Splice(SRValueLocalList* local);
// Bytes held in free cells.
int64_t RValuePool_GetMemoryUsed();

// Default get-own-property hook: a bit copy of the whole cell (flags included, no reference
// taken: the result borrows the cell's payload); unset when absent.
void JS_GetOwnProperty(KVObjectBase* obj, RValue* result, const char* name);
// The object, then each prototype, through the nearest hook; unset when nowhere.
void JS_GetProperty(KVObjectBase* obj, RValue* result, const char* name);
bool JS_HasProperty(KVObjectBase* obj, const char* name);

// Growable pointer list without duplicates.
struct SPtrList
{
    void** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
int32_t PtrList_AddUnique(SPtrList* list, void* p);
void PtrList_Free(SPtrList* list);

