// sequence_lifecycle.cpp: seams; see sequence_lifecycle.h.
#include "sequence/sequence_lifecycle.h"

bool ACRV_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

bool SEQN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

bool Sequence_Prepare()
{
    return true;
}

void Sequence_FreeAll()
{
}

void SequenceManager_PerformRoomEvent(CRoom* room, int32_t type, int32_t number)
{
}

void SequenceManager_AddRoomSequences(CRoom* room, const uint8_t* list)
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
