// draw_lifecycle.cpp: seams; see draw_lifecycle.h.
#include "draw/draw_lifecycle.h"

#include "draw/draw_builtins.h"
#include "draw/room_renderer.h"
#include "draw/sprite_info_builtins.h"
#include "draw/window_builtins.h"
#include "draw/surface_builtins.h"
#include "draw/tileset.h"
#include "gfx/texture_builtins.h"

void Particle_LoadShapes()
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
    SpriteInfo_RegisterBuiltins();
    TextureBuiltins_Register();
    DrawState_RegisterBuiltins();
    Primitive_RegisterBuiltins();
    Text_RegisterBuiltins();
    SpriteDraw_RegisterBuiltins();
    SurfaceBuiltins_Register();
    RoomRenderer_RegisterBuiltins();
    WindowBuiltins_Register();
    Tileset_RegisterBuiltins();
}

void Particle_RegisterBuiltins()
{
}

void Particle_FreeAll()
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
