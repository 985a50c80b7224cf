// texture_builtins.h: registration of the texture, screen and pixel built-ins (in the
// graphics group), and the array builder that built-ins returning numbers share.
#pragma once

struct RValue;

void TextureBuiltins_Register();
// Makes *out (released first) a new script array of `count` reals.
void Array_CreateReals(RValue* out, int count, const double* reals);
