// game_step.cpp: see game_step.h. The passes are seams until the step is built.
#include "runtime/game_step.h"

#include "room/room.h"
#include "runtime/run_state.h"

int64_t g_EventPassCounter = 0;
SPtrList g_ChangedObjectList;
SPtrList g_ActivationChangeList;
SPtrList g_DepthChangeList;

int64_t Run_TakePassValue()
{
    return g_EventPassCounter++;
}

bool PendingList_Remove(SPtrList* list, CInstance* instance)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        if (list->items[i] != instance) list->items[kept++] = list->items[i];
    }
    const bool found = kept != list->count;
    list->count = kept;
    return found;
}

void Run_RemovePendingInstance(CInstance* instance)
{
    if (g_ActivationChangeList.count > 0) {
        PendingList_Remove(&g_ActivationChangeList, instance);
        if (g_Run.currentRoom != nullptr) g_Run.currentRoom->RemoveInstance(instance);
    }
    if (g_DepthChangeList.count > 0) PendingList_Remove(&g_DepthChangeList, instance);
    if (g_ChangedObjectList.count > 0) PendingList_Remove(&g_ChangedObjectList, instance);
}

void Run_Update()
{
}

void UpdateActiveLists()
{
}
