// gc.cpp: the collector's state as far as values and objects use it today.
#include "value/gc.h"

#include <climits>

#include "platform/memory_manager.h"
#include "value/object.h"
#include "value/property_storage.h"

namespace {

struct SGenerationRange
{
    int32_t lowest = INT_MAX;
    int32_t highest = -1;
};

KVObjectBase** g_ownerStack = nullptr;
int g_ownerCount = 0;
int g_ownerCapacity = 0;

GCObjectContainer* g_rootContainer = nullptr;
GCInstanceUnpinHook g_instanceUnpinHook = nullptr;

int32_t g_allocGeneration = 0;
uint32_t g_epoch = 1;
SGenerationRange g_generations[kGCGenerationCount];
int32_t g_windowLow = 0;
int32_t g_windowHigh = 0;

} // namespace

void GC_WriteBarrier(KVObjectBase* container, KVObjectBase* stored)
{
}

void GC_PushOwner(KVObjectBase* owner)
{
    if (g_ownerCount == g_ownerCapacity) {
        g_ownerCapacity = g_ownerCapacity ? g_ownerCapacity * 2 : 1;
        g_ownerStack = static_cast<KVObjectBase**>(MemoryManager::Realloc(
            g_ownerStack, size_t(g_ownerCapacity) * sizeof(KVObjectBase*), __FILE__, __LINE__));
    }
    g_ownerStack[g_ownerCount++] = owner;
}

void GC_PopOwners(int count)
{
    g_ownerCount = count >= g_ownerCount ? 0 : g_ownerCount - count;
}

KVObjectBase* GC_GetOwner()
{
    return g_ownerCount > 0 ? g_ownerStack[g_ownerCount - 1] : nullptr;
}

GCObjectContainer* GC_GetRootContainer()
{
    if (g_rootContainer == nullptr) g_rootContainer = new GCObjectContainer();
    return g_rootContainer;
}

void GC_AddRoot(KVObjectBase* obj)
{
    GCObjectContainer* roots = GC_GetRootContainer();
    roots->m_objects->Insert(obj, obj);
    GC_WriteBarrier(roots, obj);
}

void GC_RemoveRoot(KVObjectBase* obj)
{
    if (obj->m_objectKind == OBJECT_KIND_INSTANCE && g_instanceUnpinHook) g_instanceUnpinHook(obj);
    CObjectSet* set = GC_GetRootContainer()->m_objects;
    set->Remove(obj);
    if (set->Count() < set->Capacity() / 4) ObjectSet_Shrink(set, 8);
}

void GC_SetInstanceUnpinHook(GCInstanceUnpinHook hook)
{
    g_instanceUnpinHook = hook;
}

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

void GC_IncludeSlot(int32_t generation, int32_t slot)
{
    SGenerationRange& g = g_generations[generation];
    if (slot < g.lowest) g.lowest = slot;
    if (slot > g.highest) g.highest = slot;
}

void GC_GetGenerationRange(int32_t generation, int32_t* lowest, int32_t* highest)
{
    *lowest = g_generations[generation].lowest;
    *highest = g_generations[generation].highest;
}
