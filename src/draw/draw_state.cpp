// draw_state.cpp: see draw_state.h. Quad colours are asked for once per drawn sprite, so
// white at an unchanged alpha (nearly every sprite) is answered from a cache.
#include "draw/draw_state.h"

#include "draw/text_layout.h"
#include "runtime/run_settings.h"

#include <cmath>
#include <cstring>

// Keeps the draw colour and alpha as one packed word beside a separate alpha byte, and packs
// vertex colours for textured quads. The colour and alpha setters each replace their own part of
// the word, so they can be called in either order. The circle tables stay all zero until
// GR_Draw_SetCirclePrecision or GR_Draw_InitCircleTable has run. GR_GetQuadColours ignores the
// draw colour and works from its arguments, the corner-id flag and the white cache.
uint32_t g_DrawColour = 0xFF000000;
int32_t g_DrawAlpha = 255;
uint32_t g_DefaultDrawColour = 0xFFFFFFFF;
int32_t g_CirclePrecision = 24;
float g_CircleCos[kCircleTableSize];
float g_CircleSin[kCircleTableSize];
bool g_CornerIdEnabled = false;

namespace {

// Both variants are rebuilt together, so switching g_CornerIdEnabled needs no refill. The initial
// blocks already match alpha 1.
struct SQuadColourCache
{
    double alpha = 1.0; // alpha the white blocks were built for
    uint32_t whitePlain[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    uint32_t whiteCoded[4] = {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
};

SQuadColourCache g_QuadColours;

// Corner bits overwrite the lowest bit of red and blue, so those channels shift by at most one:
// 0xFF808080 gives 0xFF808080, 0xFF808081, 0xFF818080, 0xFF818081.
void FillCoded(uint32_t c, uint32_t out[4])
{
    const uint32_t base = c & 0xFFFEFFFE;
    out[0] = base;
    out[1] = base | 0x1;
    out[2] = base | 0x10000;
    out[3] = c | 0x10001;
}

void FillPlain(uint32_t c, uint32_t out[4])
{
    out[0] = out[1] = out[2] = out[3] = c;
}

// Unlike Colour_AlphaToByte the alpha is scaled before it is limited.
uint32_t QuadAlphaByte(float alpha)
{
    const float a = alpha * 255.0f;
    return a >= 255.0f ? 255u : (a > 0.0f ? uint32_t(a) : 0u); // NaN gives 0
}

void BuildCircleTable(int32_t steps)
{
    // The loop includes i == steps for the closing entry. With 24 steps, entry 6 is a quarter
    // turn.
    for (int32_t i = 0; i <= steps; i++) {
        const float angle = float(2 * i) * 3.1415927f / float(steps);
        g_CircleCos[i] = std::cos(angle);
        g_CircleSin[i] = std::sin(angle);
    }
}

} // namespace

uint32_t GR_Draw_SetColour(uint32_t colour)
{
    g_DrawColour = uint32_t(g_DrawAlpha) << 24 | (colour & 0xFFFFFF);
    return g_DrawColour;
}

uint32_t GR_Draw_SetAlpha(float alpha)
{
    g_DrawAlpha = Colour_AlphaToByte(alpha);
    g_DrawColour = uint32_t(g_DrawAlpha) << 24 | (g_DrawColour & 0xFFFFFF);
    return g_DrawColour;
}

uint32_t GR_Draw_GetColour()
{
    return g_DrawColour;
}

float GR_Draw_GetAlpha()
{
    return float(g_DrawAlpha) / 255.0f;
}

void GR_Draw_SetCirclePrecision(int32_t n)
{
    if (n < 4)
        n = 4;
    else if (n > 64)
        n = 64;
    else
        n &= ~3;
    // The table must be rebuilt with the precision, or entries up to the new count would belong to
    // another step size. A request for 30 gives 28.
    g_CirclePrecision = n;
    BuildCircleTable(n);
}

int32_t GR_Draw_GetCirclePrecision()
{
    return g_CirclePrecision;
}

void GR_Draw_InitCircleTable()
{
    g_CirclePrecision = 24;
    BuildCircleTable(24);
}

void GR_Draw_SetOptionColour(uint32_t colour)
{
    g_DrawColour = colour;
    g_DefaultDrawColour = colour;
}

void GR_Draw_PrepareGame()
{
    if (g_HeaderMajor2OrLater) g_DrawColour = g_DefaultDrawColour;
}

void GR_Draw_ResetState()
{
    g_DrawColour = g_DefaultDrawColour;
    g_DrawAlpha = 255;
    GR_Text_ResetState();
}

uint32_t Colour_MakeRGB(int32_t red, int32_t green, int32_t blue)
{
    // Each channel wraps to its low byte, so 300 becomes 44 and -1 becomes 255.
    return uint32_t(red & 0xFF) | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF) << 16;
}

uint32_t Colour_WithAlpha(uint32_t colour, int32_t alphaByte)
{
    return uint32_t(alphaByte) << 24 | (colour & 0xFFFFFF);
}

int32_t Colour_AlphaToByte(float alpha)
{
    if (!(alpha > 0.0f)) return 0; // NaN too
    if (alpha > 1.0f) alpha = 1.0f;
    return int32_t(alpha * 255.0f);
}

void GR_GetQuadColours(uint32_t colour, float alpha, uint32_t out[4])
{
    const uint32_t c = QuadAlphaByte(alpha) << 24 | (colour & 0xFFFFFF);
    if ((colour & 0xFFFFFF) != 0xFFFFFF) {
        (g_CornerIdEnabled ? FillCoded : FillPlain)(c, out);
        return;
    }
    SQuadColourCache& cache = g_QuadColours;
    // The comparison is with the alpha of the last rebuild, not of the last call, so a slow fade
    // cannot drift away from the cached blocks unnoticed.
    if (std::fabs(double(alpha) - cache.alpha) > 0.0001) {
        cache.alpha = alpha;
        FillPlain(c, cache.whitePlain);
        FillCoded(c, cache.whiteCoded);
    }
    std::memcpy(out, g_CornerIdEnabled ? cache.whiteCoded : cache.whitePlain, sizeof cache.whitePlain);
}
