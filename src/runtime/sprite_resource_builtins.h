// sprite_resource_builtins.h: the built-ins that make, copy, save and change sprites by
// index: queries of size, origin and box, sprites from files, addresses and surfaces,
// duplicates, merges, PNG saving, collision masks, playback speed and nine-slice settings.
#pragma once

// The playback-speed built-ins come only with a major-version-2 header.
void SpriteResource_RegisterBuiltins(bool majorVersion2);
