// ds_pool.h: the six pools of structures, the slot rule that hands out handles, the
// lookups that turn a handle into its structure, nested destruction and DS_FreeAll.
// Invariant: a handle is valid when 0 <= handle < slot count and its slot is not null;
// slots are emptied, never removed, so the slot count never shrinks.
#pragma once

#include <cstdint>

#include "ds/ds_value.h"

class CDS_Map;
class CDS_List;
class CDS_Grid;
class CDS_Stack;
class CDS_Queue;
class CDS_Priority;

// Each pool's slot array (free slots null) and, through count, its slot count.
CDS_Map** DsMap_GetPool(int32_t* count);
CDS_List** DsList_GetPool(int32_t* count);
CDS_Grid** DsGrid_GetPool(int32_t* count);
CDS_Stack** DsStack_GetPool(int32_t* count);
CDS_Queue** DsQueue_GetPool(int32_t* count);
CDS_Priority** DsPriority_GetPool(int32_t* count);
int32_t DsMap_PoolCapacity();

// Slot rule: the lowest empty slot, else a new one at the end. The caller stores the new
// structure in the returned slot at once. DsMap_NewIndex holds "DsMutex".
int32_t DsMap_NewIndex();
int32_t DsList_NewIndex();
int32_t DsStack_NewIndex();
int32_t DsQueue_NewIndex();
int32_t DsPriority_NewIndex();

// A new grid of that size in a new grid slot; its handle.
int32_t DsGrid_Create(int32_t width, int32_t height);

// A pool's slot array (free slots null) and slot count.
template <typename T> struct SDsSlots
{
    T** slots = nullptr;
    int32_t count = 0; // slots handed out so far, emptied ones included
    T* Find(int32_t handle) const { return uint32_t(handle) < uint32_t(count) ? slots[handle] : nullptr; }
};
// The map pool's, read inline: every ds_map built-in looks its handle up.
extern SDsSlots<CDS_Map>& g_DsMapSlots;

// The structure at a handle, null when the handle names none.
inline CDS_Map* DsMap_Find(int32_t handle)
{
    return g_DsMapSlots.Find(handle);
}
CDS_List* DsList_Find(int32_t handle);
CDS_Grid* DsGrid_Find(int32_t handle);
CDS_Stack* DsStack_Find(int32_t handle);
CDS_Queue* DsQueue_Find(int32_t handle);
CDS_Priority* DsPriority_Find(int32_t handle);

// The list at a handle; raises "Data structure with index does not exist." when none.
CDS_List* DsList_Get(int32_t handle);

// Destroy the structure at a handle (nested structures first for maps and lists) and empty
// the slot; an empty or out-of-pool handle does nothing.
void DsMap_DestroyHandle(int32_t handle);
void DsList_DestroyHandle(int32_t handle);
void DsGrid_DestroyHandle(int32_t handle);
void DsStack_DestroyHandle(int32_t handle);
void DsQueue_DestroyHandle(int32_t handle);
void DsPriority_DestroyHandle(int32_t handle);

// Whether the pool of kind (EDsKind) has a structure at handle; false for other kinds.
bool DS_Exists(int32_t kind, int32_t handle);

// Non-empty slots; maxIndex gets the highest (-1 when none), allocated the slot count.
int32_t DsList_Count(int32_t* maxIndex, int32_t* allocated);
int32_t DsMap_Count(int32_t* maxIndex, int32_t* allocated);
int32_t DsGrid_Count(int32_t* maxIndex, int32_t* allocated);
int32_t DsQueue_Count(int32_t* maxIndex, int32_t* allocated);
int32_t DsStack_Count(int32_t* maxIndex, int32_t* allocated);
int32_t DsPriority_Count(int32_t* maxIndex, int32_t* allocated);

// Nested destruction of a list or map value: a clear routine opens a pass (its stamp goes on
// the structure being cleared) and calls DestroyNested for each value. A structure reached
// twice within one top-level clear is destroyed once (visit stamps). Under "DsMutex".
class DsNestedPass
{
  public:
    DsNestedPass();
    ~DsNestedPass();
    DsNestedPass(const DsNestedPass&) = delete;
    DsNestedPass& operator=(const DsNestedPass&) = delete;
    uint32_t Stamp() const { return m_stamp; }

  private:
    uint32_t m_stamp;
};
void Ds_DestroyNested(const RValue& value);

// Destroys every structure of every kind (maps and lists with their nested structures);
// slot counts stay, so handles start again from 0.
void DS_FreeAllPools();
