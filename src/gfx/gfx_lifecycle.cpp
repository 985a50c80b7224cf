// gfx_lifecycle.cpp: seams; see gfx_lifecycle.h.
#include "gfx/gfx_lifecycle.h"

// Answers each call without work: FEDS_Load accepts any chunk unread, and the other four functions
// are empty.
bool FEDS_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

void EffectsManager_CreateRoomEffects()
{
}

void EffectsManager_ReleaseLayerEffects()
{
}

void EffectsManager_Step()
{
}

void Effect_CallMethodOnAllLayers(const char* method)
{
}
