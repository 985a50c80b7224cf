// draw_lifecycle.cpp: the graphics built-in groups in their order; see draw_lifecycle.h.
#include "draw/draw_lifecycle.h"

#include "draw/draw_builtins.h"
#include "draw/room_renderer.h"
#include "draw/sprite_info_builtins.h"
#include "draw/window_builtins.h"
#include "draw/surface_builtins.h"
#include "draw/tileset.h"
#include "draw/vector_sprite.h"
#include "skeleton/skeleton_builtins.h"
#include "gfx/texture_builtins.h"

// Calls the group registration functions one after another and adds no built-in itself, so a new
// graphics group needs its own call here. The particle built-ins are not among them:
// draw_lifecycle.h declares Particle_RegisterBuiltins as a separate call.
void Graphics_RegisterBuiltins()
{
    SpriteInfo_RegisterBuiltins();
    TextureBuiltins_Register();
    DrawState_RegisterBuiltins();
    Primitive_RegisterBuiltins();
    Text_RegisterBuiltins();
    SpriteDraw_RegisterBuiltins();
    SurfaceBuiltins_Register();
    SkeletonBuiltins_Register();
    RoomRenderer_RegisterBuiltins();
    WindowBuiltins_Register();
    Tileset_RegisterBuiltins();
    VectorSprite_RegisterBuiltins();
}

