// texture_chunk.h: the TXTR chunk: one texture per entry (in entry order), the remap of the
// texture-page entries' texture indices onto the texture ids it made, and the tagging of
// every texture with its group. Entry: u32 flags (bit 0: scalable), mip levels, byte
// length, width, height, file number, file offset of the image (0: an external file).
#pragma once

#include <cstdint>

// Offsets or images outside the file, unknown image kinds and page entries outside the
// file fail the load ("Malformed TXTR chunk: ...", "Malformed TPAG chunk: ...").
bool TXTR_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
// The texture id made for TXTR entry i (i below TXTR_GetCount()).
int TXTR_GetTextureId(int index);
int TXTR_GetCount();
