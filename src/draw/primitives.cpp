// primitives.cpp: see primitives.h. Each shape reserves all its vertices in one call and
// writes them in place; lists of one texture join the open batch, strips and fans start
// their own.
#include "draw/primitives.h"

#include "draw/draw_state.h"
#include "gfx/graphics_device.h"
#include "gfx/render_state_manager.h"
#include "gfx/render_target.h"
#include "gfx/shader.h"
#include "gfx/texture_backend.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "platform/colour.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Builds the vertices of the shapes in screen coordinates and hands them to the vertex builder.
// Public functions choose the colours, either the current draw colour or given ones combined with
// the draw alpha, and pass them to a shared core per shape. The core works out the geometry,
// reserves the exact vertex count through Plain or Textured and fills it before reserving again.
// Compound shapes such as the button and health bar are painted back to front out of simpler ones.
// Clearing and filling the viewport flush the batch first, since vertices still waiting there
// belong to the earlier picture.
constexpr float kOffset = 1.0f; // the primitive offset added to each coordinate

// The 16 is the vertex size in bytes and must match SVertexPlain: three floats and a 32-bit
// colour. The space returned is uninitialised as far as callers are concerned, so they write all
// `count` vertices.
SVertexPlain* Plain(int kind, int count)
{
    return static_cast<SVertexPlain*>(VertexBuilder_AllocVertices(kind, GR_D3D_GetWhiteTexture(), 16, count));
}

// The 24 must match SVertexTextured: two texture coordinates, the colour and three position
// floats. The white texture lets the vertex colour through unchanged.
SVertexTextured* Textured(int kind, int count)
{
    return static_cast<SVertexTextured*>(
        VertexBuilder_AllocVertices(kind, GR_D3D_GetWhiteTexture(), 24, count));
}

// The depth is read when the vertex is made, so a later depth change leaves vertices already
// written as they are.
SVertexPlain PlainAt(float x, float y, uint32_t colour)
{
    return {x, y, GR_D3D_GetDepth(), colour};
}

// The field order differs from the plain vertex: texture coordinates and colour come before the
// position. Both coordinates can stay 0 because the texture is white all over.
SVertexTextured TexturedAt(float x, float y, uint32_t colour)
{
    return {0.0f, 0.0f, colour, x, y, GR_D3D_GetDepth()};
}

uint32_t WithDrawAlpha(int32_t colour)
{
    return Colour_WithAlpha(uint32_t(colour), g_DrawAlpha);
}

// Equal to its floor converted to an integer and back (never for values beyond int32).
bool IsWhole(float v)
{
    // The range test must come first: converting a float outside int32 is undefined behaviour. NaN
    // fails the test too and so counts as not whole.
    return std::fabs(v) < 2147483648.0f && float(int32_t(std::floor(v))) == v;
}

// Moves a whole value just past its pixel boundary: 20 becomes about 20.01, while 20.5 stays.
void Nudge(float* v)
{
    if (IsWhole(*v)) *v += 0.01f;
}

void LineWidth(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2)
{
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // A line without length has no direction, and the divisions below would be by zero.
    if (length == 0.0f) return;
    x1 += kOffset;
    y1 += kOffset;
    x2 += kOffset;
    y2 += kOffset;
    // Half the width along the line's direction; swapping the two and negating one gives the
    // perpendicular. For (0,0)-(10,0) and width 4, px is 2 and py 0, so after the offset the
    // corners are (1,3), (11,3), (11,-1) and (1,-1).
    const float px = (x2 - x1) * width * 0.5f / length, py = (y2 - y1) * width * 0.5f / length;
    // The corners go round the outline, so the fan makes two triangles that share the diagonal
    // from v[0] to v[2].
    SVertexPlain* v = Plain(kPrimTriangleFan, 4);
    v[0] = PlainAt(x1 - py, y1 + px, colour1);
    v[1] = PlainAt(x2 - py, y2 + px, colour2);
    v[2] = PlainAt(x2 + py, y2 - px, colour2);
    v[3] = PlainAt(x1 + py, y1 - px, colour1);
}

struct SortedBox
{
    float left, top, right, bottom;
};

// Left <= right and top <= bottom, a whole right or bottom edge nudged as for rectangles.
SortedBox SortAndNudge(float x1, float y1, float x2, float y2)
{
    // Corners (20,5) and (10,8.5) give left 10, top 5, right 20.01 and bottom 8.5. The primitive
    // offset is not in yet; GR_Draw_RoundRectCore adds it.
    SortedBox box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    Nudge(&box.right);
    Nudge(&box.bottom);
    return box;
}

void Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour1, uint32_t colour2,
              uint32_t colour3, bool outline)
{
    // A filled triangle reserves three vertices in a list; an outline needs a fourth to return to
    // its start. v[3] therefore exists only for an outline.
    SVertexTextured* v = Textured(outline ? kPrimLineStrip : kPrimTriangleList, outline ? 4 : 3);
    v[0] = TexturedAt(x1 + kOffset, y1 + kOffset, colour1);
    v[1] = TexturedAt(x2 + kOffset, y2 + kOffset, colour2);
    v[2] = TexturedAt(x3 + kOffset, y3 + kOffset, colour3);
    if (outline) v[3] = v[0];
}

} // namespace

void GR_Draw_Point(float x, float y)
{
    *Plain(kPrimPointList, 1) = PlainAt(x + kOffset, y + kOffset, g_DrawColour);
}

void GR_Draw_PointColour(float x, float y, int32_t colour)
{
    *Plain(kPrimPointList, 1) = PlainAt(x + kOffset, y + kOffset, WithDrawAlpha(colour));
}

void GR_Draw_Line(float x1, float y1, float x2, float y2)
{
    SVertexPlain* v = Plain(kPrimLineList, 2);
    v[0] = PlainAt(x1 + kOffset, y1 + kOffset, g_DrawColour);
    v[1] = PlainAt(x2 + kOffset, y2 + kOffset, g_DrawColour);
}

void GR_Draw_LineColour(float x1, float y1, float x2, float y2, int32_t colour1, int32_t colour2)
{
    SVertexPlain* v = Plain(kPrimLineList, 2);
    v[0] = PlainAt(x1 + kOffset, y1 + kOffset, WithDrawAlpha(colour1));
    v[1] = PlainAt(x2 + kOffset, y2 + kOffset, WithDrawAlpha(colour2));
}

void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width)
{
    LineWidth(x1, y1, x2, y2, width, g_DrawColour, g_DrawColour);
}

void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, int32_t colour1,
                             int32_t colour2)
{
    LineWidth(x1, y1, x2, y2, width, WithDrawAlpha(colour1), WithDrawAlpha(colour2));
}

void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Nothing at all is drawn for a zero length, which would also divide by zero below.
    if (length == 0.0f) return;
    // The head is never longer than the arrow itself.
    const float s = std::min(size, length);
    const float ux = dx * s / length, uy = dy * s / length;
    GR_Draw_Line(x1, y1, x2, y2);
    SVertexTextured* v = Textured(kPrimTriangleList, 3);
    // The base of the head lies s back from the tip and reaches s/3 to each side. For (0,0)-(10,0)
    // with size 4 it has corners (6, 4/3) and (6, -4/3) and the tip (10,0), all before the offset.
    v[0] = TexturedAt((x2 - ux) - uy / 3.0f + kOffset, (y2 - uy) + ux / 3.0f + kOffset, g_DrawColour);
    v[1] = TexturedAt(x2 + kOffset, y2 + kOffset, g_DrawColour);
    v[2] = TexturedAt((x2 - ux) + uy / 3.0f + kOffset, (y2 - uy) - ux / 3.0f + kOffset, g_DrawColour);
}

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    Triangle(x1, y1, x2, y2, x3, y3, g_DrawColour, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, int32_t colour1,
                            int32_t colour2, int32_t colour3, bool outline)
{
    Triangle(x1, y1, x2, y2, x3, y3, WithDrawAlpha(colour1), WithDrawAlpha(colour2), WithDrawAlpha(colour3),
             outline);
}

void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2,
                       uint32_t colour3, uint32_t colour4, bool outline)
{
    // Only the second corner gets the offset, so the box spans the last pixel as well: 10 to 20
    // becomes 10 to 21, and the nudge makes it 21.01. Sorting comes before nudging so that the
    // nudge lands on the larger edges.
    float left = x1, top = y1, right = x2 + kOffset, bottom = y2 + kOffset;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    Nudge(&right);
    Nudge(&bottom);
    const float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
    const uint32_t given[4] = {colour1, colour2, colour3, colour4};
    // The corners are built in a local array because an outline writes them twice, once as lines
    // and once as points.
    SVertexTextured corners[4];
    for (int i = 0; i < 4; i++)
        corners[i] = TexturedAt(xs[i], ys[i], WithDrawAlpha(int32_t(given[i])));
    // Five vertices serve both forms: the repeated first corner closes the line strip, and in the
    // fan it only adds a triangle without area.
    SVertexTextured* v = Textured(outline ? kPrimLineStrip : kPrimTriangleFan, 5);
    std::copy(corners, corners + 4, v);
    v[4] = corners[0];
    if (!outline) return;
    // Line rasterisation leaves out end pixels; the corner points set them.
    std::copy(corners, corners + 4, Textured(kPrimPointList, 4));
}

void GR_Draw_RectangleSimple(float x1, float y1, float x2, float y2, bool outline)
{
    // The draw colour goes through the same alpha step as given colours, since GR_Draw_Rectangle
    // applies the draw alpha to all four.
    GR_Draw_Rectangle(x1, y1, x2, y2, g_DrawColour, g_DrawColour, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_EllipseCore(float x1, float y1, float x2, float y2, uint32_t centreColour, uint32_t rimColour,
                         bool outline)
{
    x1 += kOffset;
    y1 += kOffset;
    x2 += kOffset;
    y2 += kOffset;
    // The absolute difference makes the order of the corners irrelevant, so no sorting is needed
    // here.
    const float rx = std::fabs(x1 - x2) / 2.0f, ry = std::fabs(y1 - y2) / 2.0f;
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    const int n = g_CirclePrecision;
    // Index n is used as well as 0, so both circle tables must hold precision + 1 entries, the
    // last one closing the circle.
    auto rim = [&](int i) { return PlainAt(cx + rx * g_CircleCos[i], cy + ry * g_CircleSin[i], rimColour); };
    if (outline) {
        SVertexPlain* v = Plain(kPrimLineStrip, n + 1);
        for (int i = 0; i <= n; i++)
            v[i] = rim(i);
        return;
    }
    // Separate triangles rather than a fan let ellipses join an open batch, at the price of
    // repeating the centre: 24 segments take 72 vertices.
    SVertexPlain* v = Plain(kPrimTriangleList, 3 * n);
    for (int i = 0; i < n; i++) {
        v[3 * i] = PlainAt(cx, cy, centreColour);
        v[3 * i + 1] = rim(i);
        v[3 * i + 2] = rim(i + 1);
    }
}

void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline)
{
    GR_Draw_EllipseCore(x1, y1, x2, y2, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, int32_t centreColour, int32_t rimColour,
                           bool outline)
{
    GR_Draw_EllipseCore(x1, y1, x2, y2, WithDrawAlpha(centreColour), WithDrawAlpha(rimColour), outline);
}

void GR_Draw_Circle(float x, float y, float radius, bool outline)
{
    // The circle is the ellipse in its bounding box: x 50 and radius 10 give 40 to 60, which the
    // core turns into centre 51 and radius 10 again.
    GR_Draw_EllipseCore(x - radius, y - radius, x + radius, y + radius, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_CircleColour(float x, float y, float radius, int32_t centreColour, int32_t rimColour,
                          bool outline)
{
    GR_Draw_EllipseCore(x - radius, y - radius, x + radius, y + radius, WithDrawAlpha(centreColour),
                        WithDrawAlpha(rimColour), outline);
}

void GR_Draw_RoundRectCore(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                           uint32_t centreColour, uint32_t rimColour, bool outline)
{
    x1 += kOffset;
    y1 += kOffset;
    x2 += kOffset;
    y2 += kOffset;
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    // The corner size is capped at the box, so oversized corners turn the shape into a full
    // ellipse.
    const float cw = std::min(cornerWidth, w), ch = std::min(cornerHeight, h);
    // Distance from the box centre to each arc's centre. Width 100 with corner width 10 gives 45,
    // and the arc's radius of 5 reaches the edge at 50.
    const float dx = w / 2.0f - cw / 2.0f, dy = h / 2.0f - ch / 2.0f;
    const int n = g_CirclePrecision, quarter = n / 4;
    // One centre, four arcs of quarter + 1 points and one closing point make n + 6 when n is a
    // multiple of 4. With n = 24 that is 1 + 28 + 1 = 30.
    SVertexTextured* v = Textured(outline ? kPrimLineStrip : kPrimTriangleFan, n + 6);
    v[0] = TexturedAt(cx, cy, centreColour);
    // Four quarter arcs, each inclusive at both ends: the straight edges lie between the
    // repeated end angles. Centre offsets per arc: (+dx, +dy), (-dx, +dy), (-dx, -dy), (+dx, -dy).
    const float signX[4] = {1.0f, -1.0f, -1.0f, 1.0f}, signY[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    int out = 1;
    for (int arc = 0; arc < 4; arc++) {
        for (int i = arc * quarter; i <= (arc + 1) * quarter; i++)
            v[out++] = TexturedAt(cx + signX[arc] * dx + cw / 2.0f * g_CircleCos[i],
                                  cy + signY[arc] * dy + ch / 2.0f * g_CircleSin[i], rimColour);
    }
    // Repeating the first rim point closes the shape. An outline has no use for the centre in
    // v[0], so that becomes the first rim point too and the strip starts on the rim.
    v[out] = v[1];
    if (outline) v[0] = v[1];
}

void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                       bool outline)
{
    const SortedBox box = SortAndNudge(x1, y1, x2, y2);
    GR_Draw_RoundRectCore(box.left, box.top, box.right, box.bottom, cornerWidth, cornerHeight, g_DrawColour,
                          g_DrawColour, outline);
}

void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                             int32_t centreColour, int32_t rimColour, bool outline)
{
    const SortedBox box = SortAndNudge(x1, y1, x2, y2);
    GR_Draw_RoundRectCore(box.left, box.top, box.right, box.bottom, cornerWidth, cornerHeight,
                          WithDrawAlpha(centreColour), WithDrawAlpha(rimColour), outline);
}

void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up)
{
    const int32_t light = 0xFFFFFF, dark = 0x808080;
    const int32_t a = up ? light : dark, b = up ? dark : light;
    // Two triangles split the box along the diagonal from lower left to upper right. The face
    // painted over them leaves a bevel of 2 on each side, and swapping light and dark reverses the
    // apparent lighting.
    GR_Draw_TriangleColour(x1, y1, x2, y1, x1, y2, a, a, a, false);
    GR_Draw_TriangleColour(x1, y2, x2, y1, x2, y2, b, b, b, false);
    GR_Draw_RectangleSimple(x1 + 2.0f, y1 + 2.0f, x2 - 2.0f, y2 - 2.0f, false);
}

void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, int32_t backColour,
                       int32_t minColour, int32_t midColour, int32_t maxColour, int32_t direction, bool showBack,
                       bool showBorder)
{
    const uint32_t back = uint32_t(backColour);
    if (showBack) {
        GR_Draw_Rectangle(x1, y1, x2, y2, back, back, back, back, false);
        // The border goes round the full box here, before the bar shortens the coordinates. Colour
        // 0 is black and gets the draw alpha in GR_Draw_Rectangle.
        if (showBorder) GR_Draw_Rectangle(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    amount = std::clamp(amount, 0.0f, 100.0f);
    // An empty bar ends here, leaving just the background if it was asked for.
    if (amount == 0.0f) return;
    const float f = amount / 100.0f;
    // One edge stays fixed and the opposite one moves: 1 keeps x2, 2 keeps y1, 3 keeps y2, and
    // other values keep x1. For x from 0 to 100 and amount 25, direction 1 covers 75 to 100 and
    // the default 0 to 25.
    switch (direction) {
    case 1: x1 = x2 - (x2 - x1) * f; break;
    case 2: y2 = y1 + (y2 - y1) * f; break;
    case 3: y1 = y2 - (y2 - y1) * f; break;
    default: x2 = x1 + (x2 - x1) * f; break;
    }
    // Each half of the range has its own blend: amount 75 merges middle and maximum by 0.5, amount
    // 25 merges minimum and middle by 0.5.
    const uint32_t bar = amount > 50.0f
                             ? Colour_Merge(uint32_t(midColour), uint32_t(maxColour), (amount - 50.0f) / 50.0f)
                             : Colour_Merge(uint32_t(minColour), uint32_t(midColour), amount / 50.0f);
    GR_Draw_Rectangle(x1, y1, x2, y2, bar, bar, bar, bar, false);
    if (showBorder) GR_Draw_Rectangle(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

void GR_Draw_Clear(uint32_t colour)
{
    // Waiting vertices must be drawn before the clear; otherwise they would appear on top of the
    // cleared target.
    VertexBuilder_Flush();
    GR_D3D_Clear(colour, 1.0f, 7);
}

void GR_Draw_ClearAlpha(int32_t colour, float alpha)
{
    // The byte is made unsigned before the shift, so values of 128 and more do not run into the
    // sign bit of an int.
    GR_Draw_Clear(uint32_t(Colour_AlphaToByte(alpha)) << 24 | uint32_t(colour));
}

void GR_Draw_FillViewport(uint32_t colour, float alpha)
{
    Matrix world, view, projection;
    // The three matrices are copied now because they are replaced below and must be put back at
    // the end.
    GR_D3D_GetMatrix(kMatrixWorld, &world);
    GR_D3D_GetMatrix(kMatrixView, &view);
    GR_D3D_GetMatrix(kMatrixProjection, &projection);
    const Matrix identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    // Earlier vertices still need the old matrices, so they are drawn before the change.
    VertexBuilder_Flush();
    GR_D3D_SetMatrices(&identity, &identity, &identity);
    g_RenderStateManager.PushStates();
    g_RenderStateManager.SetRenderState(kRsCullMode, 0);
    g_RenderStateManager.SetRenderState(kRsFogEnable, 0);
    // Truncated, then limited to a byte: alpha 0.5 gives 127, 1.5 gives 382 and is cut to 255, and
    // negative results become 0.
    const int scaled = int(alpha * 255.0f);
    const uint32_t a = scaled >= 256 ? 0xFFu : scaled < 0 ? 0u : uint32_t(scaled);
    const uint32_t c = (a << 24) | (colour & 0xFFFFFF);
    // A game shader may read texture coordinates: give it the bound texture across the port.
    D3DTexture* bound = Shader_GetSelected() ? GR_D3D_GetBoundTexture(0) : nullptr;
    if (bound) {
        auto* v = static_cast<SVertexTextured*>(
            VertexBuilder_AllocVertices(kPrimTriangleStrip, bound, 24, 4));
        // With identity matrices these are clip coordinates, so -1 to 1 covers the viewport and
        // the primitive offset is left out. Texture coordinates run from 0 to 1 over the same
        // span.
        v[0] = {0.0f, 0.0f, c, -1.0f, -1.0f, 1.0f};
        v[1] = {0.0f, 1.0f, c, -1.0f, 1.0f, 1.0f};
        v[2] = {1.0f, 0.0f, c, 1.0f, -1.0f, 1.0f};
        v[3] = {1.0f, 1.0f, c, 1.0f, 1.0f, 1.0f};
    } else {
        SVertexPlain* v = Plain(kPrimTriangleStrip, 4);
        v[0] = {-1.0f, -1.0f, 1.0f, c};
        v[1] = {-1.0f, 1.0f, 1.0f, c};
        v[2] = {1.0f, -1.0f, 1.0f, c};
        v[3] = {1.0f, 1.0f, 1.0f, c};
    }
    // The quad must be drawn while the identity matrices and changed states still apply, so this
    // flush comes before both are restored.
    VertexBuilder_Flush();
    GR_D3D_SetMatrices(&world, &view, &projection);
    g_RenderStateManager.PopStates(false);
}
