// sprite.h: what rooms and instances ask of the sprite table.
// Seam: sprites are not loaded yet, so no index names a sprite: every frame count is 0 and
// no sprite has a playback speed. The sprite module answers from its table once it exists.
#pragma once

#include <cstdint>

// The number of frames of a sprite (for a skeleton sprite those of its default
// animation); 0 when the index names no sprite.
int32_t Sprite_GetFrameCount(int32_t index);
// The sprite's playback speed and its unit (0 frames per second, else frames per game
// frame); false when the index names no sprite.
bool Sprite_GetPlaybackSpeed(int32_t index, float* speed, int32_t* speedType);
