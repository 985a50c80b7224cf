// image_png.h: PNG decoding from memory through libpng, into 8-bit R, G, B, A pixels
// whatever the file's colour type and depth, and the halving that the texture global scale
// asks of scalable texture pages.
#pragma once

#include <cstdint>

// One decode. `pixels` may be given before ReadPNG (width x height x 4 bytes); otherwise
// ReadPNG allocates it and PNGDecoder_Free releases it.
struct PNGDecoder
{
    bool failed = false;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t width = 0, height = 0;
    void* png = nullptr; // libpng's read structures, alive only inside the calls
    void* info = nullptr;
    void* endInfo = nullptr;
    uint8_t* pixels = nullptr;
    bool ownsPixels = false;
    uint8_t** rows = nullptr;
};

// The texture global scale: a power of two (1 at start) that divides the size of scalable
// PNG texture pages. Read by decode jobs on the workers, set on the main thread.
extern int g_TextureGlobalScale;

// Signature, header and pixels; false (with the failure lines on g_DebugConsole) on failure.
bool ReadPNG(PNGDecoder* decoder);
// Signature and header only: width and height.
bool ReadPNGInfo(PNGDecoder* decoder);
void PNGDecoder_Free(PNGDecoder* decoder);
// False with -1 x -1 when the header cannot be read.
bool PNG_GetSize(const uint8_t* data, int size, int* width, int* height);

// Main thread only: decodes into a kept decoder and returns its pixels (halved by the
// texture global scale when scale is set). While the kept decoder lives, a further call
// decodes nothing and returns the kept image; FreeLoadedPNG ends it. Null with -1 x -1.
uint8_t* LoadPNG(const uint8_t* data, int size, int* width, int* height, bool scale);
void FreeLoadedPNG();

// Halves pixels in place (or into another buffer) by the global scale while it is 2 or
// more and both sides are at least 2; the size is updated.
void PNG_ApplyGlobalScale(uint8_t* pixels, int* width, int* height);
// 2 x 2 box resampling of 32-bit pixels in 16.16 fixed point; dst may be src.
void HalfTextureRGBA(int newWidth, int newHeight, uint8_t* dst, int oldWidth, int oldHeight,
                     const uint8_t* src);
