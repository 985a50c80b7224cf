// background.cpp: seams; see background.h.
#include "draw/background.h"

bool Background_GetSize(int32_t index, int32_t* width, int32_t* height)
{
    return false;
}

bool Tileset_GetAnimation(int32_t index, int64_t* frameTime, int32_t* frames)
{
    return false;
}
