// texture_builtins.h: registration of the texture, screen and pixel built-ins (in the
// graphics group).
#pragma once

void TextureBuiltins_Register();
