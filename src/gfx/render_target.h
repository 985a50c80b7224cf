// render_target.h: the drawing-target geometry (viewport with its scissor rectangle and the
// drawing-target size), the clear of the bound target and screen read-back, as far as the
// device and the frame need them.
#pragma once

#include <cstdint>

void GR_D3D_SetViewport(int x, int y, int width, int height);
void GR_D3D_SetViewportRect(int x, int y, int width, int height);
void GR_D3D_GetViewport(int* x, int* y, int* width, int* height);
void GR_D3D_SetTargetSize(int width, int height);
void GR_D3D_StoreTargetSize(int width, int height);
void GR_D3D_GetTargetSize(int* width, int* height);
// colour 0xAABBGGRR; flags bit 0 colour, bit 1 depth and stencil. Clears the whole target.
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t flags);
// Reads a rectangle of the screen target as RGBA rows (top first) into `out`
// (width x height x 4 bytes); false when nothing could be read.
bool GR_D3D_ReadScreenPixels(int x, int y, int width, int height, uint8_t* out);
