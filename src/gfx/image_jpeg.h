// image_jpeg.h: JPEG decoding from memory through libjpeg (API 62), into 8-bit R, G, B, A.
#pragma once

#include <cstdint>

// Pixels from the memory manager (the caller frees them), or null for data that ends before
// its header or its last row. A library error is raised as a script runtime error with
// libjpeg's message, after every buffer of the decode is released.
uint8_t* ReadJPEG(const uint8_t* data, int size, int* width, int* height);
