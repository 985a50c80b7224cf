// gc.h: what values and objects need of the garbage collector. The collector itself
// (marking, sweeping, generations, its thread) is not here yet: the write barrier does
// nothing, no cycle runs yet and the epoch stays 1.
// What is real: the GC owner stack, the allocation generation with its slot ranges, and
// the root container that GC_AddRoot / GC_RemoveRoot keep as a set.
#pragma once

#include <cstdint>

class KVObjectBase;
class GCObjectContainer;

constexpr int kGCGenerationCount = 5;

// Every store of a collectable value into an object reports (container, stored object).
void GC_WriteBarrier(KVObjectBase* container, KVObjectBase* stored);

// The container that value copies currently write into.
void GC_PushOwner(KVObjectBase* owner);
void GC_PopOwners(int count);
KVObjectBase* GC_GetOwner();

// Pins an object (set semantics: pinning twice keeps one entry).
void GC_AddRoot(KVObjectBase* obj);
void GC_RemoveRoot(KVObjectBase* obj);
GCObjectContainer* GC_GetRootContainer();
// Called by GC_RemoveRoot for an instance before it is unpinned (its physics object goes).
using GCInstanceUnpinHook = void (*)(KVObjectBase* instance);
void GC_SetInstanceUnpinHook(GCInstanceUnpinHook hook);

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
