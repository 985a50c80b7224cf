// tile_element_builtins.h: the built-ins that place single tiles (a rectangle of a sprite's
// image) on layers and read or change them. They follow the rules of the layer built-ins:
// the target room, layers by name or id, elements by id, and silent misses.
#pragma once

// Registered by the layer registrar, after the tile word rows.
void TileElement_RegisterBuiltins();
