// audio_lifecycle.cpp: seams; see audio_lifecycle.h.
#include "audio/audio_lifecycle.h"

// Every function here is a placeholder: the chunk readers report success without reading their
// payload, and the remaining calls return at once, changing nothing.
bool Audio_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

bool AudioGroup_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

bool Audio_WAVs(uint8_t* payload, uint32_t length, uint8_t* fileStart, int32_t flags)
{
    return true;
}

void Audio_RegisterBuiltins()
{
}

void Audio_Init()
{
}

void Audio_PrepareSounds()
{
}

void Audio_PostSystemStatusEvent()
{
}

void Audio_Tick()
{
}
