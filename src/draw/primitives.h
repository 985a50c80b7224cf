// primitives.h: shapes drawn into the vertex builder in room coordinates, at the current
// drawing depth, with the white texture bound so the vertex colours alone decide the
// pixels; and clearing the render target.
// Every shape but the rectangle adds 1 to each coordinate it is given; the rectangle offsets
// only its second corner and nudges a whole right or bottom edge by 0.01, so that a
// rectangle from (0, 0) to (9, 9) covers exactly the pixels 0..9.
// Colours: the draw colour means g_DrawColour with its alpha; other colours are 0xBBGGRR and
// take the draw alpha.
#pragma once

#include <cstdint>

void GR_Draw_Point(float x, float y);
void GR_Draw_PointColour(float x, float y, int32_t colour);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, int32_t colour1, int32_t colour2);
// A zero-length wide line draws nothing.
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, int32_t colour1,
                             int32_t colour2);
// The head's tip is the end point; its base lies min(size, length) back along the line.
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, int32_t colour1,
                            int32_t colour2, int32_t colour3, bool outline);
// Corner colours top-left, top-right, bottom-right, bottom-left; they stay with the corners
// when the given corners are swapped.
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2,
                       uint32_t colour3, uint32_t colour4, bool outline);
void GR_Draw_RectangleSimple(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseCore(float x1, float y1, float x2, float y2, uint32_t centreColour, uint32_t rimColour,
                         bool outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, int32_t centreColour, int32_t rimColour,
                           bool outline);
void GR_Draw_Circle(float x, float y, float radius, bool outline);
void GR_Draw_CircleColour(float x, float y, float radius, int32_t centreColour, int32_t rimColour,
                          bool outline);
// Corner width and height are the diameters of the corner arcs.
void GR_Draw_RoundRectCore(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                           uint32_t centreColour, uint32_t rimColour, bool outline);
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                       bool outline);
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                             int32_t centreColour, int32_t rimColour, bool outline);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);
// direction: 0 grows from the left, 1 from the right, 2 from the top, 3 from the bottom.
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, int32_t backColour,
                       int32_t minColour, int32_t midColour, int32_t maxColour, int32_t direction, bool showBack,
                       bool showBorder);
// Both flush the batch and clear every buffer of the bound targets.
void GR_Draw_Clear(uint32_t colour);
// Fills the whole viewport with the colour (0xBBGGRR) at that alpha, whatever the matrices.
void GR_Draw_FillViewport(uint32_t colour, float alpha);
void GR_Draw_ClearAlpha(int32_t colour, float alpha);
