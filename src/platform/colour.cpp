// colour.cpp: colour conversions in single precision, as the colour built-ins expect.
#include "platform/colour.h"

#include <algorithm>
#include <cmath>

namespace {

// Converts colours between packed integers, hue/saturation/value and byte triples, and blends two
// packed colours. Channels are worked on as floats from 0 to 1 and return to bytes through one
// rounding helper, while hue, saturation and value are scaled to 0..255 and clamped on the way
// out. The functions keep no state, so they can be called in any order.
float Clamp255(float x)
{
    return std::clamp(x, 0.0f, 255.0f);
}

uint32_t ChannelToByte(float x)
{
    // Adding 0.5 before truncation rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. The tests below
    // limit results outside the byte range.
    const int value = int(x * 255.0f + 0.5f);
    if (value > 254) return 255;
    if (value < 0) return 0;
    return uint32_t(value);
}

uint32_t PackChannels(float r, float g, float b)
{
    return ChannelToByte(r) | ChannelToByte(g) << 8 | ChannelToByte(b) << 16;
}

uint32_t MergeChannel(uint32_t a, uint32_t b, float amount)
{
    const float mixed = float(a) * (1.0f - amount) + float(b) * amount;
    // Mixing 0 and 255 by 0.5 gives 127.5, which rounds to 128, while 0 and 1 give 0.5, which
    // rounds to 0.
    return uint32_t(std::lrintf(mixed)) & 0xFF; // lrintf rounds half to even by default
}

} // namespace

SHSV Colour_RGBToHSV(uint32_t colour)
{
    const float r = float(colour & 0xFF) / 255.0f;
    const float g = float((colour >> 8) & 0xFF) / 255.0f;
    const float b = float((colour >> 16) & 0xFF) / 255.0f;
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float delta = max - min;
    const float saturation = max != 0.0f ? delta / max : 0.0f;
    float hue = 0.0f;
    // A grey has no hue and keeps 0. The test also guards the divisions below, as a non-zero
    // saturation means a non-zero delta.
    if (saturation != 0.0f) {
        if (r == max)
            hue = (g - b) * 60.0f / delta;
        else if (g == max)
            hue = (b - r) * 60.0f / delta + 120.0f;
        else
            hue = (r - g) * 60.0f / delta + 240.0f;
        // Magenta (r = 1, g = 0, b = 1) gives -60 degrees, which becomes 300 and is returned as
        // 212.5.
        if (hue < 0.0f) hue += 360.0f;
    }
    return {Clamp255(hue * 255.0f / 360.0f), Clamp255(saturation * 255.0f), Clamp255(max * 255.0f)};
}

SHSV Colour_ClampHSV(float hue, float saturation, float value)
{
    return {Clamp255(hue), Clamp255(saturation), Clamp255(value)};
}

uint32_t Colour_HSVToRGB(const SHSV& hsv)
{
    float h = hsv.hue * 360.0f / 255.0f;
    // Hue 255 is a full turn and must equal hue 0. Otherwise the sector would be 6 and red would
    // come out as magenta.
    if (h == 360.0f) h = 0.0f;
    const float s = hsv.saturation / 255.0f;
    const float v = hsv.value / 255.0f;
    if (s == 0.0f) return PackChannels(v, v, v);
    h /= 60.0f;
    const int i = int(h);
    const float f = h - float(i);
    const float p = (1.0f - s) * v;
    const float q = (1.0f - f * s) * v;
    const float t = (1.0f - (1.0f - f) * s) * v;
    // Each sector spans 60 degrees. Hue 85 is 120 degrees, so i = 2 and f = 0, and at full
    // saturation and value the result is pure green.
    switch (i) {
    case 0:
        return PackChannels(v, t, p);
    case 1:
        return PackChannels(q, v, p);
    case 2:
        return PackChannels(p, v, t);
    case 3:
        return PackChannels(p, q, v);
    case 4:
        return PackChannels(t, p, v);
    default:
        return PackChannels(v, p, q);
    }
}

uint32_t Colour_Merge(uint32_t a, uint32_t b, float amount)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8)
        result |= MergeChannel((a >> shift) & 0xFF, (b >> shift) & 0xFF, amount) << shift;
    return result;
}

SColourTriple Colour_FromBytes(uint8_t red, uint8_t green, uint8_t blue)
{
    return {blue, green, red};
}

uint32_t Colour_ToInt(const SColourTriple& triple)
{
    return uint32_t(triple.red) | uint32_t(triple.green) << 8 | uint32_t(triple.blue) << 16;
}

uint32_t NextPowerOfTwo(uint32_t n)
{
    // Subtracting 1 first lets an exact power map to itself. The shifts then fill every bit below
    // the highest one: 5 becomes 4, then 7, then 8. For 0 the subtraction wraps to all ones and
    // the final addition wraps back to 0.
    n -= 1;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

bool Platform_UseDirectVertexCopy()
{
    return false;
}
