// layer_saved.h: a layer in a saved game: its fields and its background, tilemap, sprite
// and tile elements (instances, particle systems, sequences and old tilemaps are not saved).
// A load reads every layer into an SSavedLayer first, checking it, and makes the layers
// only once the whole save has read cleanly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "room/layer.h"

class CSaveReader;
class CRoom;
class IBuffer;

struct SSavedTilemap
{
    int32_t tileset;
    std::string name;
    float x, y;
    int32_t width, height;
    float frame;
    std::vector<uint32_t> cells; // width x height, row by row
    uint32_t mask;
};

struct SSavedSprite
{
    int32_t sprite;
    float speed;
    int32_t speedType;
    float xscale, yscale, angle;
    int32_t blend;
    float alpha, x, y;
};

struct SSavedLayer
{
    int32_t id;
    std::string name;
    int32_t depth;
    float x, y, hspeed, vspeed;
    bool visible, dynamic;
    int32_t beginScript, endScript, effect, shader;
    std::vector<CLayerBackgroundData> backgrounds;
    std::vector<SSavedTilemap> tilemaps;
    std::vector<SSavedSprite> sprites;
    std::vector<CLayerTileElement> tiles;
};

// Reads one layer record: every count is bounded by the bytes left, the scripts must name a
// script, a built-in or nothing. False, with the reader failed, for a record that does not.
bool Layer_ReadSaved(CSaveReader& in, SSavedLayer* out);
// Makes the layer in the room by depth with new element ids, its elements started with
// `instantiate` (the room becomes the current one). New layer ids stay above the saved id.
void Layer_MakeSaved(CRoom* room, const SSavedLayer& saved, bool instantiate);
