// texture_group_builtins.h: the resource built-ins that steer texture pages: upload (prefetch)
// or drop (flush) the pages of a sprite, of an array of sprites, of one texture or of a whole
// texture group; ask whether they are on the GPU; list a group's members; load and unload
// groups through the texture load manager, choose how groups load, and set the texture log
// level.
#pragma once

// The four sprite rows, which every game has.
void TextureGroup_RegisterSpriteRows();
// The texture and texture group rows, only for games of major version 2 or later.
void TextureGroup_RegisterBuiltins();
