// sprite.cpp: seams; see sprite.h.
#include "draw/sprite.h"

int32_t Sprite_GetFrameCount(int32_t index)
{
    return 0;
}

bool Sprite_GetPlaybackSpeed(int32_t index, float* speed, int32_t* speedType)
{
    return false;
}
