// draw_lifecycle.cpp: seams; see draw_lifecycle.h.
#include "draw/draw_lifecycle.h"

void Sprite_Init()
{
}

bool SPRT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

void Background_Clear()
{
}

bool BGND_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

void Font_Init()
{
}

bool FONT_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

void Particle_LoadShapes()
{
}

void CameraManager_FreeAll()
{
}

void CameraManager_CreateDefaultCamera()
{
}

void Background_InitTextures()
{
}

void Sprite_InitTextures()
{
}

void GR_Draw_InitCircleTable()
{
}

void Particle_Init()
{
}

void Camera_RegisterBuiltins()
{
}

void Particle_CreateDefaultShapes()
{
}

void Graphics_RegisterBuiltins()
{
}

void Particle_RegisterBuiltins()
{
}

void Particle_FreeAll()
{
}

void Sprite_FreeAll()
{
}

void Background_FreeAll()
{
}

void Font_FreeAll()
{
}

void DrawRoom()
{
}
