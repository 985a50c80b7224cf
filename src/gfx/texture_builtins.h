// texture_builtins.h: registration of the texture, screen and pixel built-ins (in the
// graphics group).
#pragma once

struct RValue;

void TextureBuiltins_Register();
// Replaces result with a new array of the reals (for built-ins that answer one).
void Array_CreateReals(RValue& result, const double* values, int count);
