// script_primitive.h: the primitive a script builds with draw_primitive_begin, draw_vertex*
// and draw_primitive_end: up to 1001 vertices of the textured layout, optionally textured
// from a whole texture or a texture page entry, submitted in one piece at the end.
// One primitive for the whole program (primitives do not nest). Main thread only.
#pragma once

#include <cstdint>

constexpr int kPrimitiveMaxVertices = 1001;

// texture: -1 none, a texture id, or a registered page entry's address. Raises "Illegal
// texture supplied." for any other value (the primitive is still begun, without vertices).
void GR_Draw_PrimitiveBegin(int32_t kind, int64_t texture);
// Vertices past the 1001st are dropped. Positions are taken as given (no primitive offset).
void GR_Draw_Vertex(float x, float y);
void GR_Draw_VertexColour(float x, float y, int32_t colour, float alpha);
void GR_Draw_VertexTexture(float x, float y, float u, float v);
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, int32_t colour, float alpha);
// Draws the whole primitives among the buffered vertices; nothing is reset, so ending twice
// draws twice.
void GR_Draw_PrimitiveEnd();

