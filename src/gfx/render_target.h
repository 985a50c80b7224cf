// render_target.h: the drawing-target geometry (viewport with its scissor rectangle and the
// drawing-target size), the clear of the bound render targets, the copy of one surface onto
// another, and pixel transfers between back-end textures and memory.
// Read buffers are width x height x 4 bytes, rows top first, each pixel R, G, B, A (read as
// a little-endian word 0xAABBGGRR), zero where the rectangle leaves the texture; they come
// from the memory manager and the caller frees them.
#pragma once

#include <cstdint>

struct D3DTexture;

void GR_D3D_SetViewport(int x, int y, int width, int height);
void GR_D3D_SetViewportRect(int x, int y, int width, int height);
void GR_D3D_GetViewport(int* x, int* y, int* width, int* height);
void GR_D3D_SetTargetSize(int width, int height);
void GR_D3D_StoreTargetSize(int width, int height);
void GR_D3D_GetTargetSize(int* width, int* height);
// colour 0xAABBGGRR; flags bit 0 colour, bit 1 depth and stencil. Clears what the viewport
// covers of every bound target: the whole target at once, or a drawn quad for a smaller
// viewport, which then also keeps to the scissor rectangle.
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t flags);
// One pixel of the screen target as 0xAABBGGRR; 0 outside it.
uint32_t GR_D3D_GetPixel(int x, int y);
// Null when the rectangle misses the texture entirely (or cannot be read).
uint8_t* GR_D3D_ReadScreenPixels(int x, int y, int width, int height);
uint8_t* GR_D3D_ReadTextureRegion(D3DTexture* texture, int x, int y, int width, int height);
// Writes width x height pixels (the read layout); the part outside the texture is skipped.
void GR_D3D_WriteTextureRegion(const uint8_t* pixels, D3DTexture* texture, int x, int y, int width,
                               int height);
// Draws a rectangle of source at (x, y) of the destination, which is already the bound
// target.
void GR_D3D_CopySurface(D3DTexture* destination, int x, int y, D3DTexture* source, int sourceX, int sourceY,
                        int width, int height);
