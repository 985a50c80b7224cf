// draw_state.h: the draw state every drawing call without colour arguments reads: the draw
// colour with its alpha, the circle precision with its unit-circle table, the corner-id
// setting, and the colour packing that textured quads and shapes share.
// Colours are 0xBBGGRR; a vertex colour adds alpha in bits 24-31 (bytes R, G, B, A in memory).
// Invariant: every setter here leaves the top byte of g_DrawColour equal to g_DrawAlpha. The
// option colour and the state reset set the whole word; the two may differ after them until
// the next set.
#pragma once

#include <cstdint>

constexpr int kCircleTableSize = 68; // room for the largest precision (64) plus the closing entry

extern uint32_t g_DrawColour;        // draw colour, draw alpha in the top byte
extern int32_t g_DrawAlpha;          // 0..255
extern uint32_t g_DefaultDrawColour; // what the state reset and game preparation restore
extern int32_t g_CirclePrecision;    // a multiple of 4 in 4..64
// Unit circle: entries 0..g_CirclePrecision are valid; the last repeats the first.
extern float g_CircleCos[kCircleTableSize];
extern float g_CircleSin[kCircleTableSize];
extern bool g_CornerIdEnabled; // shader_enable_corner_id

// Each returns the new draw colour.
uint32_t GR_Draw_SetColour(uint32_t colour);
uint32_t GR_Draw_SetAlpha(float alpha);
uint32_t GR_Draw_GetColour();
float GR_Draw_GetAlpha();
// Below 4 gives 4, above 64 gives 64, otherwise rounded down to a multiple of 4.
void GR_Draw_SetCirclePrecision(int32_t n);
int32_t GR_Draw_GetCirclePrecision();
void GR_Draw_InitCircleTable();

// "@@DrawColour" of the options: the whole word, into both the draw and the default colour.
void GR_Draw_SetOptionColour(uint32_t colour);
// Game preparation: games with layers start drawing in the default colour.
void GR_Draw_PrepareGame();
// Game end: the default colour, opaque, and the text state's defaults.
void GR_Draw_ResetState();

uint32_t Colour_MakeRGB(int32_t red, int32_t green, int32_t blue);
uint32_t Colour_WithAlpha(uint32_t colour, int32_t alphaByte);
// Clamped to 0..1, times 255, truncated (0.5 gives 127).
int32_t Colour_AlphaToByte(float alpha);

// The four vertex colours of a textured quad (top-left, top-right, bottom-right,
// bottom-left): alpha x 255 truncated and then clamped in the top byte. With the corner-id
// setting on, bit 0 (red) marks corners 1 and 3 and bit 16 (blue) corners 2 and 3.
void GR_GetQuadColours(uint32_t colour, float alpha, uint32_t out[4]);
