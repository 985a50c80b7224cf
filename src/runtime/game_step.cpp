// game_step.cpp: see game_step.h. The passes are seams until the step is built.
#include "runtime/game_step.h"

int64_t g_EventPassCounter = 0;
SPtrList g_ChangedObjectList;
SPtrList g_ActivationChangeList;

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

void Run_Update()
{
}

void UpdateActiveLists()
{
}
