// background.h: what rooms and layers ask of backgrounds and tilesets.
// Seam: backgrounds are not loaded yet, so no index names one. The background module
// answers from its table once it exists.
#pragma once

#include <cstdint>

// The background's size in pixels; false when the index names no background.
bool Background_GetSize(int32_t index, int32_t* width, int32_t* height);
// A tileset's animation: microseconds per frame and frames per tile; false when the index
// names no tileset.
bool Tileset_GetAnimation(int32_t index, int64_t* frameTime, int32_t* frames);
// Drawing a background tiled over an area, and a part of it; nothing while no index names
// a background.
void Background_DrawTiled(int32_t index, float x, float y, float xScale, float yScale, bool tileAcross,
                          bool tileDown, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                          uint32_t colour, float alpha);
void Background_DrawPart(int32_t index, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, uint32_t colour, float alpha);
