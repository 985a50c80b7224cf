// tileset.h: drawing tilemaps and single tile words with a tileset, and the tileset
// built-ins. A tile word holds the tile index in bits 0-18 (0 is the empty tile), mirror in
// bit 28, flip in bit 29 and a quarter turn clockwise in bit 30 (after mirror and flip).
// A tile index selects frames-per-tile entries of the tileset's tile-id table, each an image
// cell of the tileset image (cell 0 draws nothing). Main thread only.
#pragma once

#include <cstdint>

#include "gfx/transforms.h"

class CBackground;
class CLayer;
class CLayerElementBase;
struct D3DTexture;

constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kTileMirror = 1u << 28;
constexpr uint32_t kTileFlip = 1u << 29;
constexpr uint32_t kTileRotate = 1u << 30;

// The texture a tileset draws with and where its cells lie on it: image cell 0's tile area
// at (u0, v0), one tile (du, dv) across, neighbouring cells (su, sv) apart. A trimmed
// tileset image is drawn tile by tile instead, with the page scale (pw, ph).
struct STilesetUVs
{
    D3DTexture* texture = nullptr;
    bool trimmed = false;
    float u0 = 0, v0 = 0, du = 0, dv = 0, su = 0, sv = 0;
    float pw = 1, ph = 1;
};
// False when the tileset cannot draw now: no page entry, its page still loading, or tile
// metrics that lay out no cell.
bool Tileset_GetTextureAndUVs(const CBackground* tileset, STilesetUVs* out);

// A tilemap element culled to the visible rectangle. With a layer the element's position
// plus the layer's offset and the current drawing depth are used; without one, the given
// position and depth.
void Tilemap_Draw(const SViewBounds& rect, CLayer* layer, CLayerElementBase* element, float x, float y,
                  float depth);
// One tile word in the draw colour and alpha at (x, y); frame is taken modulo the frames
// per tile with the sign of frame kept. Entries outside the tile-id table draw nothing.
void Tile_Draw(const CBackground* tileset, uint32_t word, int32_t frame, float x, float y, float depth);

// tileset_get_uvs and tileset_get_texture.
void Tileset_RegisterBuiltins();
