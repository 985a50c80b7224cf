// colour.h: the engine's 24-bit colours (red in bits 0-7, green 8-15, blue 16-23), their
// hue/saturation/value form on a 0..255 scale (hue 255 is 360 degrees), blending, and two
// small helpers the buffer code shares.
#pragma once
#include <cstdint>

struct SColourTriple
{
    uint8_t blue, green, red; // the colour integer's bytes from the most significant down
};

struct SHSV
{
    float hue, saturation, value; // each 0..255
};

SHSV Colour_RGBToHSV(uint32_t colour);
SHSV Colour_ClampHSV(float hue, float saturation, float value);
uint32_t Colour_HSVToRGB(const SHSV& hsv);
// Per channel a × (1 − amount) + b × amount, rounded half to even; amount is not clamped.
uint32_t Colour_Merge(uint32_t a, uint32_t b, float amount);
SColourTriple Colour_FromBytes(uint8_t red, uint8_t green, uint8_t blue);
uint32_t Colour_ToInt(const SColourTriple& triple);

// The smallest power of two not below n; 0 gives 0.
uint32_t NextPowerOfTwo(uint32_t n);

// Whether buffers may copy vertex memory straight from a vertex buffer: never here.
bool Platform_UseDirectVertexCopy();
