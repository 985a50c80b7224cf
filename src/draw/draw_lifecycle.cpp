// draw_lifecycle.cpp: seams; see draw_lifecycle.h.
#include "draw/draw_lifecycle.h"

#include "draw/draw_builtins.h"
#include "draw/room_renderer.h"
#include "draw/window_builtins.h"
#include "draw/surface_builtins.h"
#include "gfx/texture_builtins.h"

void Background_Clear()
{
}

bool BGND_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    return true;
}

void Particle_LoadShapes()
{
}

void Background_InitTextures()
{
}

void Particle_Init()
{
}

void Particle_CreateDefaultShapes()
{
}

void Graphics_RegisterBuiltins()
{
    TextureBuiltins_Register();
    DrawState_RegisterBuiltins();
    Primitive_RegisterBuiltins();
    Text_RegisterBuiltins();
    SpriteDraw_RegisterBuiltins();
    SurfaceBuiltins_Register();
    RoomRenderer_RegisterBuiltins();
    WindowBuiltins_Register();
}

void Particle_RegisterBuiltins()
{
}

void Particle_FreeAll()
{
}

void Background_FreeAll()
{
}

void ParticleSystem_RoomEnd()
{
}

void ParticleSystem_RoomStart()
{
}

void ParticleSystem_UpdateAll()
{
}

void ParticleSystem_RelinkLayer(int32_t system)
{
}

void Effect_Clear()
{
}
