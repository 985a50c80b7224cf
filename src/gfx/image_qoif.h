// image_qoif.h: the engine's own lossless image format, "qoif", and its bzip2-wrapped form
// "qoz2". Both start with a 12-byte header: tag, 16-bit width and height, a 32-bit field
// ("qoz2": the size of the "qoif" image inside). Decoded pixels are 4 bytes R, G, B, A,
// rows top first, zero-filled from the memory manager; the caller frees them.
#pragma once

#include <cstdint>

constexpr uint32_t kQoifTag = 0x716F6966; // "fioq" in the file
constexpr uint32_t kQoz2Tag = 0x716F7A32; // "2zoq" in the file

// Null when the data is no image of either kind or cannot be decoded; width and height are
// written only on success. A stream that ends before the last pixel leaves the rest zero.
uint8_t* QOIF_Decode(const uint8_t* data, int size, int* width, int* height);
// The two 16-bit header fields; the data must hold at least 8 bytes.
void QOIF_GetSize(const uint8_t* data, int* width, int* height);
