// image_gif.h: the first frame of a GIF from memory through giflib, as 8-bit R, G, B, A on
// a canvas of the logical screen's size.
#pragma once

#include <cstdint>

// Pixels from the memory manager (the caller frees them), or null after
// "ReadGIF :: a GIF error occured\n". The frame's transparent index (from its graphics
// control extension) gives alpha 0; so does an index beyond the colour map.
uint8_t* ReadGIF(const uint8_t* data, int size, int* width, int* height);
