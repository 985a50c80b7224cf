// texture_builtins.h: registration of the texture, screen and pixel built-ins (in the
// graphics group), and the array builder that built-ins returning numbers share.
#pragma once

struct RValue;
struct TexturePageEntry;

void TextureBuiltins_Register();
// Makes *out (released first) a new script array of `count` reals.
void Array_CreateReals(RValue* out, int count, const double* reals);
// Makes *out the eight uvs of a page entry: its rectangle over the page's size, its
// offsets and its size over the untrimmed size; [0, 0, 1, 1, 0, 0, 1, 1] when the entry is
// null or its page cannot be had for drawing.
void TexturePageEntry_CreateUVs(RValue* out, const TexturePageEntry* entry);
