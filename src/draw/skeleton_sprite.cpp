// skeleton_sprite.cpp: see skeleton_sprite.h.
#include "draw/skeleton_sprite.h"

// Defines the shared context pointer, initially null, beside a draw that ignores its arguments and
// constant atlas answers.
CInstance* g_SkeletonContextInstance = nullptr;

void CSkeletonSprite::Draw(float, float, float, float, float, float, uint32_t, float)
{
}

int Sprite_GetAtlasPageCount(int)
{
    return 0;
}

int Sprite_GetAtlasPageTexture(int, int)
{
    return -1;
}
