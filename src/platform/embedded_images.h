// embedded_images.h: the program's own images: particle shapes, the debug overlay's glyph
// sheet and the default splash. One block: an int32 entry count N, then per entry its
// size and its offset from the block's start (int32 each), then the images ("RAW " images
// of 32-bit pixels, or PNG). Texture code never frees pixels that lie inside the block.
#pragma once

#include <cstdint>

struct D3DTexture;

// Entries: 0 a 64 x 64 raw image; 1-14 the 64 x 64 particle shapes (white, shape in the
// alpha channel, in shape order: dot, disc, square, bar, star, circle, ring, sphere, glow,
// burst, explosion, cloud, smoke, snow); 15 the 256 x 128 glyph sheet (character c in the
// 16 x 16 cell at column c % 16, row c / 16); 16 a PNG glow; 17 the PNG splash image.
constexpr int kEmbeddedImageCount = 18;

// The program's table (built once, on first use; it lives until the process ends).
const uint8_t* EmbeddedImage_BuiltinTable();

// Start-up: remember the table and add up the sizes of its entries.
void EmbeddedImage_SetTable(const uint8_t* table);
// A new back-end texture from entry i (decoded when first used); null for i outside the
// table.
D3DTexture* EmbeddedImage_CreateTexture(int i);
// Entry i's bytes and size; null and 0 outside the table.
const uint8_t* EmbeddedImage_GetEntry(int i);
int32_t EmbeddedImage_GetSize(int i);
// True when table start <= p < table start + the sum of the entry sizes.
bool EmbeddedImage_Contains(const void* p);
