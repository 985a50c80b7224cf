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

void Background_DrawTiled(int32_t, float, float, float, float, bool, bool, float, float, float, float, uint32_t,
                          float)
{
}

void Background_DrawPart(int32_t, float, float, float, float, float, float, float, float, uint32_t, float)
{
}
