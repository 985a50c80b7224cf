// sequence_lifecycle.cpp: seams; see sequence_lifecycle.h.
#include "sequence/sequence_lifecycle.h"

void TimeLine_Init()
{
}

bool TMLN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

bool TimeLine_Prepare()
{
    return true;
}

bool Sequence_Prepare()
{
    return true;
}

void TimeLine_FreeAll()
{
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
