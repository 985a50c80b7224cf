// texture_chunk.h: the TXTR chunk: one texture per entry, and the remap of the texture-page
// entries' texture indices onto the texture ids it made.
#pragma once

#include <cstdint>

bool TXTR_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart);
