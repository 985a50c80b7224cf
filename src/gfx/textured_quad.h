// textured_quad.h: every textured rectangle the engine draws ends here. One family draws a
// whole texture (by id), the other a texture page entry with its trim honoured. Each writes
// its quad (two triangles: top-left, top-right, bottom-right, bottom-right, bottom-left,
// top-left) into the vertex builder's batch; nothing is drawn at once. Angles are radians
// and turn the image counter-clockwise on screen; alpha is 0..1; colours are 0xBBGGRR.
// Results: false when nothing could be drawn (a texture still loading, no entry, a tile
// size of 0), true otherwise.
#pragma once

#include <cstdint>

struct D3DTexture;
struct TexturePageEntry;

bool Texture_DrawSimple(int id, float x, float y);
bool TexturePageEntry_DrawSimple(TexturePageEntry* entry, float x, float y);
bool Texture_DrawExt(int id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                     float angle, uint32_t colour, float alpha);
bool TexturePageEntry_DrawExt(TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y,
                              float xScale, float yScale, float angle, uint32_t colour, float alpha);
bool Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y,
                      float xScale, float yScale, float angle, uint32_t colour, float alpha);
bool TexturePageEntry_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height,
                               float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                               float alpha);
bool Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                         uint32_t colour3, uint32_t colour4, float alpha);
bool TexturePageEntry_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height,
                                  float x, float y, float xScale, float yScale, float angle, uint32_t colour1,
                                  uint32_t colour2, uint32_t colour3, uint32_t colour4, float alpha);
// Corners top-left, top-right, bottom-right, bottom-left.
bool TexturePageEntry_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3,
                              float y3, float x4, float y4, uint32_t colour, float alpha);
// The whole image repeated over the given area, one batch per tile.
bool Texture_DrawTiled(int id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                       bool tileAcross, bool tileDown, float areaLeft, float areaTop, float areaWidth,
                       float areaHeight, uint32_t colour, float alpha);
// The image repeated over the visible area of the view (the area arguments are not used).
bool TexturePageEntry_DrawTiled(TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y,
                                float xScale, float yScale, bool tileAcross, bool tileDown, float areaLeft,
                                float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                                float alpha);
// One quad from corners (top-left, top-right, bottom-right, bottom-left), texture
// coordinates and packed corner colours (alpha << 24 | 0xBBGGRR).
void Texture_EmitQuad(D3DTexture* texture, const float xs[4], const float ys[4], float uLeft, float vTop,
                      float uRight, float vBottom, const uint32_t colours[4]);
