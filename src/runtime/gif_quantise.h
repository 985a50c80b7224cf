// gif_quantise.h: the colour quantiser of GIF frames: Dekker's neural-net quantiser in its
// floating-point form with three reserved colours (black, white and the first pixel's
// colour), learning a 256-colour palette from a sample of the picture and then giving each
// pixel the entry nearest to it.
#pragma once

#include <cstdint>

// Pictures with fewer pixels cannot be sampled.
constexpr int32_t kGifQuantiseMinPixels = 503;

struct SGifColour
{
    uint8_t red, green, blue;
};

// pixels: `count` words with red in the low byte, then green and blue (the top byte is not
// read); count is at least kGifQuantiseMinPixels. Fills the 256-entry palette (in the order
// of green) and one palette index per pixel.
void GifQuantise_Run(const uint32_t* pixels, int32_t count, SGifColour* palette, uint8_t* indices);
