// vector_sprite.cpp: drawing of vector sprites. The vector-sprite module tessellates and
// draws their shapes; until it exists vector sprites draw nothing.
#include "draw/sprite.h"

void CSprite::DrawVector(int32_t, float, float, float, float, float, float, float, uint32_t, float)
{
}

void CSprite::DrawVectorTiled(int32_t, float, float, float, float, bool, bool, float, float, float, float, uint32_t,
                              float)
{
}
