// sprite_info_builtins.h: the graphics built-ins that describe a sprite to scripts:
// sprite_get_info (a struct of its fields, frames and nine-slice object), sprite_get_uvs (a
// frame's place on its page) and sprite_get_texture (a frame's texture handle).
#pragma once

void SpriteInfo_RegisterBuiltins();
