// tilemap_builtins.h: the tile and tilemap built-ins (making, finding and destroying tilemap
// elements, their cells, size, position, tileset and masks, tile words taken apart and put
// together) and the two that draw a tile or a tilemap on demand.
#pragma once

void Tilemap_RegisterBuiltins();
