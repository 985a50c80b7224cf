// primitive_builtins.cpp: the shape built-ins (points, lines, arrows, rectangles, rounded
// rectangles, ellipses, circles, triangles, buttons, health bars), clearing, and the script
// primitive built-ins. Reals are read as floats, colours and integers as int32, flags as
// booleans unless a row below says otherwise.
#include "draw/draw_builtins.h"
#include "draw/primitives.h"
#include "draw/script_primitive.h"
#include "platform/colour.h"
#include "vm/argument_readers.h"

namespace {

// Turns script draw calls into calls of the GR_Draw functions. A built-in that takes arguments
// wraps the raw array in CFixedArgs, sized to the number of positions it reads, gets the usable
// array from Get and converts each position with a KVGet reader. The result parameter is unnamed
// throughout, so nothing here writes a return value. Shapes and clears are complete after one
// call, while a script primitive takes a sequence: begin, then its vertices, then end.
// Primitive_RegisterBuiltins at the bottom ties the script names and argument counts to these
// functions.
void F_DrawPoint(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The template number is the highest position read plus one: positions 0 and 1 here, so 2.
    // Raise it together with any further position read below.
    CFixedArgs<2> a(argc, args);
    RValue* v = a.Get();
    GR_Draw_Point(KVGetFloat(v, 0), KVGetFloat(v, 1));
}

// The colour carries no alpha of its own; GR_Draw_PointColour combines it with the global draw
// alpha.
void F_DrawPointColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<3> a(argc, args);
    RValue* v = a.Get();
    GR_Draw_PointColour(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetInt32(v, 2));
}

void F_DrawLine(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<4> a(argc, args);
    RValue* v = a.Get();
    GR_Draw_Line(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3));
}

void F_DrawLineColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<6> a(argc, args);
    RValue* v = a.Get();
    // Positions 4 and 5 colour the first and the second end, so the line blends between them when
    // they differ.
    GR_Draw_LineColour(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3), KVGetInt32(v, 4),
                       KVGetInt32(v, 5));
}

void F_DrawLineWidth(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<5> a(argc, args);
    RValue* v = a.Get();
    // Position 4 is the full width; the drawing code puts half of it on each side of the line.
    GR_Draw_LineWidth(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3), KVGetFloat(v, 4));
}

void F_DrawLineWidthColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<7> a(argc, args);
    RValue* v = a.Get();
    // The width stays at position 4, as in the variant without colours, and the two end colours
    // follow it.
    GR_Draw_LineWidthColour(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3),
                            KVGetFloat(v, 4), KVGetInt32(v, 5), KVGetInt32(v, 6));
}

// Position 4 is the length of the head, which the drawing code caps at the length of the whole
// arrow.
void F_DrawArrow(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<5> a(argc, args);
    RValue* v = a.Get();
    GR_Draw_Arrow(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3), KVGetFloat(v, 4));
}

void F_DrawRectangle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<5> a(argc, args);
    RValue* v = a.Get();
    GR_Draw_RectangleSimple(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3),
                            KVGetBool(v, 4));
}

void F_DrawRectangleColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<9> a(argc, args);
    RValue* v = a.Get();
    // Positions 4 to 7 colour the corners in the order top left, top right, bottom right, bottom
    // left once the box is sorted. The casts only change the type to the unsigned one this
    // function takes; the bits stay the same.
    GR_Draw_Rectangle(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3),
                      uint32_t(KVGetInt32(v, 4)), uint32_t(KVGetInt32(v, 5)), uint32_t(KVGetInt32(v, 6)),
                      uint32_t(KVGetInt32(v, 7)), KVGetBool(v, 8));
}

void F_DrawRoundRect(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<5> a(argc, args);
    RValue* v = a.Get();
    // A script gives no corner size here, so both corner dimensions are fixed at 10. They are full
    // widths and heights of the corner ellipse, giving arcs with a radius of 5.
    GR_Draw_RoundRect(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3), 10.0f, 10.0f,
                      KVGetBool(v, 4));
}

// Registered with 5 arguments but reads 7; the outline flag is a real, set above 0.
void F_DrawRoundRectExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<7> a(argc, args);
    RValue* v = a.Get();
    // Positions 4 and 5 are the corner width and height that the plain variant fixes at 10. The
    // flag test is strictly above 0, so 0.4 draws an outline while 0 and -1 fill.
    GR_Draw_RoundRect(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3), KVGetFloat(v, 4),
                      KVGetFloat(v, 5), KVGetReal(v, 6) > 0.0);
}

void F_DrawRoundRectColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<7> a(argc, args);
    RValue* v = a.Get();
    // With the corner size fixed at 10 by 10, the colours start at position 4: first the centre,
    // then the rim.
    GR_Draw_RoundRectColour(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3), 10.0f,
                            10.0f, KVGetInt32(v, 4), KVGetInt32(v, 5), KVGetBool(v, 6));
}

// Registered with 7 arguments but reads 9.
void F_DrawRoundRectColourExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<9> a(argc, args);
    RValue* v = a.Get();
    // The corner size takes positions 4 and 5, which pushes the two colours to 6 and 7 and the
    // flag to 8.
    GR_Draw_RoundRectColour(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3),
                            KVGetFloat(v, 4), KVGetFloat(v, 5), KVGetInt32(v, 6), KVGetInt32(v, 7),
                            KVGetBool(v, 8));
}

void F_DrawEllipse(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<5> a(argc, args);
    RValue* v = a.Get();
    // The four coordinates are opposite corners of the bounding box, not a centre and radii.
    GR_Draw_Ellipse(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3), KVGetBool(v, 4));
}

void F_DrawEllipseColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<7> a(argc, args);
    RValue* v = a.Get();
    // Position 4 colours the centre and 5 the rim. An outline has no centre vertex, so it shows
    // the rim colour alone.
    GR_Draw_EllipseColour(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3),
                          KVGetInt32(v, 4), KVGetInt32(v, 5), KVGetBool(v, 6));
}

void F_DrawCircle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<4> a(argc, args);
    RValue* v = a.Get();
    // Unlike the ellipse, this takes a centre and a radius, hence one argument fewer.
    GR_Draw_Circle(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetBool(v, 3));
}

void F_DrawCircleColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<6> a(argc, args);
    RValue* v = a.Get();
    GR_Draw_CircleColour(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetInt32(v, 3), KVGetInt32(v, 4),
                         KVGetBool(v, 5));
}

// The outline flag is a real, set above 0.
void F_DrawTriangle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<7> a(argc, args);
    RValue* v = a.Get();
    GR_Draw_Triangle(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3), KVGetFloat(v, 4),
                     KVGetFloat(v, 5), KVGetReal(v, 6) > 0.0);
}

void F_DrawTriangleColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<10> a(argc, args);
    RValue* v = a.Get();
    // Colours 6, 7 and 8 belong to the corners at positions 0-1, 2-3 and 4-5 in that order. The
    // flag goes through KVGetBool here, not through the comparison with 0 used by the variant
    // without colours.
    GR_Draw_TriangleColour(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3),
                           KVGetFloat(v, 4), KVGetFloat(v, 5), KVGetInt32(v, 6), KVGetInt32(v, 7), KVGetInt32(v, 8),
                           KVGetBool(v, 9));
}

void F_DrawButton(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<5> a(argc, args);
    RValue* v = a.Get();
    // The flag picks the raised look (light upper left edge) when true and the pressed look when
    // false.
    GR_Draw_Button(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3), KVGetBool(v, 4));
}

void F_DrawHealthbar(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<11> a(argc, args);
    RValue* v = a.Get();
    // Both colours are read once into locals because each is needed twice: for the middle colour
    // and in the call itself.
    const int32_t minColour = KVGetInt32(v, 6), maxColour = KVGetInt32(v, 7);
    // Scripts give only the two end colours, but the bar blends through three, so the middle one
    // is made here as an even merge of both.
    const int32_t midColour = int32_t(Colour_Merge(uint32_t(minColour), uint32_t(maxColour), 0.5f));
    // The computed middle colour goes between the minimum and maximum, so from there on parameters
    // and script positions no longer line up: position 8 is the direction, 9 shows the background
    // and 10 the border.
    GR_Draw_Healthbar(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3), KVGetFloat(v, 4),
                      KVGetInt32(v, 5), minColour, midColour, maxColour, KVGetInt32(v, 8), KVGetBool(v, 9),
                      KVGetBool(v, 10));
}

// Always opaque.
void F_DrawClear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // The OR sets all eight alpha bits whatever the script passed: 0x0000FF becomes 0xFF0000FF.
    GR_Draw_Clear(uint32_t(KVGetInt32(a.Get(), 0)) | 0xFF000000u);
}

void F_DrawClearAlpha(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    RValue* v = a.Get();
    // C++ leaves the order in which call arguments are evaluated open; reading the colour into a
    // local first fixes it before the alpha.
    const int32_t colour = KVGetInt32(v, 0);
    GR_Draw_ClearAlpha(colour, KVGetFloat(v, 1));
}

void F_DrawPrimitiveBegin(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    // There is no texture argument, so -1 stands in the place where the textured variant passes
    // its own value.
    GR_Draw_PrimitiveBegin(KVGetInt32(a.Get(), 0), -1);
}

void F_DrawPrimitiveBeginTexture(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    RValue* v = a.Get();
    // As in draw_clear_alpha, the local makes sure position 0 is converted before position 1.
    const int32_t kind = KVGetInt32(v, 0);
    GR_Draw_PrimitiveBegin(kind, KVGetPtrOrInt(v, 1));
}

void F_DrawVertex(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    RValue* v = a.Get();
    GR_Draw_Vertex(KVGetFloat(v, 0), KVGetFloat(v, 1));
}

void F_DrawVertexColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<4> a(argc, args);
    RValue* v = a.Get();
    // Colour and alpha are separate arguments here, so each vertex can have its own alpha.
    GR_Draw_VertexColour(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetInt32(v, 2), KVGetFloat(v, 3));
}

void F_DrawVertexTexture(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<4> a(argc, args);
    RValue* v = a.Get();
    // Positions 2 and 3 are the texture coordinates, after x and y.
    GR_Draw_VertexTexture(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3));
}

void F_DrawVertexTextureColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<6> a(argc, args);
    RValue* v = a.Get();
    // Texture coordinates come before the colour and alpha, so the colour is at 4 here but at 2 in
    // draw_vertex_colour.
    GR_Draw_VertexTextureColour(KVGetFloat(v, 0), KVGetFloat(v, 1), KVGetFloat(v, 2), KVGetFloat(v, 3),
                                KVGetInt32(v, 4), KVGetFloat(v, 5));
}

void F_DrawPrimitiveEnd(RValue&, CInstance*, CInstance*, int, RValue*)
{
    GR_Draw_PrimitiveEnd();
}

} // namespace

// The last argument of each row is the registered argument count. It equals the CFixedArgs size of
// the function in all rows but the two roundrect ext ones, whose functions read two positions
// more. When a function changes its positions, change its row as well.
void Primitive_RegisterBuiltins()
{
    Function_Add("draw_clear", F_DrawClear, 1);
    Function_Add("draw_clear_alpha", F_DrawClearAlpha, 2);
    Function_Add("draw_point", F_DrawPoint, 2);
    // One function serves both the British and the American name, so the two cannot drift apart.
    Function_AddBothSpellings("draw_point_colour", "draw_point_color", F_DrawPointColour, 3);
    Function_Add("draw_line", F_DrawLine, 4);
    Function_AddBothSpellings("draw_line_colour", "draw_line_color", F_DrawLineColour, 6);
    Function_Add("draw_line_width", F_DrawLineWidth, 5);
    Function_AddBothSpellings("draw_line_width_colour", "draw_line_width_color", F_DrawLineWidthColour, 7);
    Function_Add("draw_arrow", F_DrawArrow, 5);
    Function_Add("draw_rectangle", F_DrawRectangle, 5);
    Function_AddBothSpellings("draw_rectangle_colour", "draw_rectangle_color", F_DrawRectangleColour, 9);
    Function_Add("draw_roundrect", F_DrawRoundRect, 5);
    Function_Add("draw_roundrect_ext", F_DrawRoundRectExt, 5);
    Function_AddBothSpellings("draw_roundrect_colour", "draw_roundrect_color", F_DrawRoundRectColour, 7);
    Function_AddBothSpellings("draw_roundrect_colour_ext", "draw_roundrect_color_ext", F_DrawRoundRectColourExt,
                              7);
    Function_Add("draw_ellipse", F_DrawEllipse, 5);
    Function_AddBothSpellings("draw_ellipse_colour", "draw_ellipse_color", F_DrawEllipseColour, 7);
    Function_Add("draw_circle", F_DrawCircle, 4);
    Function_AddBothSpellings("draw_circle_colour", "draw_circle_color", F_DrawCircleColour, 6);
    Function_Add("draw_triangle", F_DrawTriangle, 7);
    Function_AddBothSpellings("draw_triangle_colour", "draw_triangle_color", F_DrawTriangleColour, 10);
    Function_Add("draw_button", F_DrawButton, 5);
    Function_Add("draw_healthbar", F_DrawHealthbar, 11);
    Function_Add("draw_primitive_begin", F_DrawPrimitiveBegin, 1);
    Function_Add("draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2);
    Function_Add("draw_vertex", F_DrawVertex, 2);
    Function_AddBothSpellings("draw_vertex_colour", "draw_vertex_color", F_DrawVertexColour, 4);
    Function_Add("draw_vertex_texture", F_DrawVertexTexture, 4);
    Function_AddBothSpellings("draw_vertex_texture_colour", "draw_vertex_texture_color", F_DrawVertexTextureColour,
                              6);
    Function_Add("draw_primitive_end", F_DrawPrimitiveEnd, 0);
}
