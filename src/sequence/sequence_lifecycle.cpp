// sequence_lifecycle.cpp: seams; see sequence_lifecycle.h.
#include "sequence/sequence_lifecycle.h"

bool Sequence_Prepare()
{
    return true;
}

void SequenceManager_PerformRoomEvent(CRoom* room, int32_t type, int32_t number)
{
}

int32_t SequenceManager_CreateLayerInstance(int32_t sequenceIndex, float headPosition, float speedScale)
{
    return -1;
}

void SequenceManager_DestroyInstance(int32_t id)
{
}

void Sequence_UpdateAll()
{
}

void Sprite_DispatchMessageEvents()
{
}

void SequenceMessages_Clear()
{
}

void Sequence_AdvanceSpriteFrames(CInstance* instance, bool quiet)
{
}
