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
