// sprite_element_builtins.h: the layer_sprite_* built-ins, which place sprites on layers as
// sprite elements and read and write their drawing settings by element id.
#pragma once

void SpriteElement_RegisterBuiltins();
