// Shapes as the vertex builder receives them (points, lines, rectangles, circles, rounded
// rectangles, arrows, health bars), shapes as pixels, and clearing.
#include "draw/primitives.h"

#include "draw/draw_state.h"
#include "draw_fixture.h"
#include "gamewriter/image_writer.h"
#include "gfx/graphics_device.h"
#include "platform/colour.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Tests draw without flushing and then read the open batch back, so the checks see the vertices as
// they were built. Colours carry red in the low byte, and a vertex colour adds the alpha as its
// top byte: 0x0000FF at alpha 1 becomes 0xFF0000FF.
class PrimitivesTest : public DrawTest
{
  protected:
    void SetUp() override
    {
        TestGame game = SmallGame();
        game.Texture({.width = 32, .height = 16, .image = Image_EncodePNG(std::vector<uint8_t>(32 * 16 * 4, 255), 32, 16)});
        // The entry takes the 8 x 8 pixels at (8, 4) of the page. The texture test works out its u
        // and v from these numbers, so the two must change together.
        game.PageEntry({8, 4, 8, 8, 0, 0, 8, 8, 8, 8, 0});
        StartAndClear(game);
        GR_Draw_SetColour(0x0000FF);
        GR_Draw_SetAlpha(1.0f);
    }

    void TearDown() override
    {
        // Tests here set the precision to 4 or 8; putting 24 back keeps those values from reaching
        // a later test in the same process.
        GR_Draw_SetCirclePrecision(24);
        DrawTest::TearDown();
    }

    // The vertices of the open batch, in the textured or the plain layout.
    static std::vector<SVertexTextured> Textured()
    {
        // The layout is the vertex size in bytes, 24 here and 16 in Plain. EXPECT_EQ does not stop
        // the function, so on a mismatch an empty vector is returned instead of reading the wrong
        // type. The vertices are copied, so the result stays usable after a flush.
        const SVertexBuilderBatch b = VertexBuilder_GetOpenBatch();
        EXPECT_EQ(b.layout, 24u);
        const auto* v = static_cast<const SVertexTextured*>(b.vertices);
        return b.layout == 24 ? std::vector<SVertexTextured>(v, v + b.count) : std::vector<SVertexTextured>{};
    }

    static std::vector<SVertexPlain> Plain()
    {
        const SVertexBuilderBatch b = VertexBuilder_GetOpenBatch();
        EXPECT_EQ(b.layout, 16u);
        const auto* v = static_cast<const SVertexPlain*>(b.vertices);
        return b.layout == 16 ? std::vector<SVertexPlain>(v, v + b.count) : std::vector<SVertexPlain>{};
    }

    template <class V> static float MinX(const std::vector<V>& v)
    {
        return std::min_element(v.begin(), v.end(), [](const V& a, const V& b) { return a.x < b.x; })->x;
    }
    template <class V> static float MaxX(const std::vector<V>& v)
    {
        return std::max_element(v.begin(), v.end(), [](const V& a, const V& b) { return a.x < b.x; })->x;
    }
};

TEST_F(PrimitivesTest, RectanglesOffsetOnlyTheirSecondCornerAndNudgeWholeEdges)
{
    struct SCase
    {
        float x1, y1, x2, y2;
        float left, top, right, bottom;
    };
    // In the first case 9 + 1 = 10 is whole and gets 0.01 more, while 3.5 + 1 = 4.5 is left alone.
    // The nudge goes to the right and bottom edges: a left edge of 0 stays 0. In the second case
    // the 9 of the first corner is nudged, because after the swap it is the right edge.
    const SCase cases[] = {
        {0, 0, 9, 9, 0, 0, 10.01f, 10.01f},
        {9, 0, 0, 9, 1, 0, 9.01f, 10.01f}, // swapped after the offset: x from 1 to 9.01
        {0.5f, 0.5f, 3.5f, 3.5f, 0.5f, 0.5f, 4.5f, 4.5f},
    };
    for (const SCase& c : cases) {
        GR_Draw_Rectangle(c.x1, c.y1, c.x2, c.y2, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, false);
        const std::vector<SVertexTextured> v = Textured();
        ASSERT_EQ(v.size(), 5u);
        EXPECT_EQ(VertexBuilder_GetOpenBatch().kind, kPrimTriangleFan);
        EXPECT_FLOAT_EQ(v[0].x, c.left) << c.x1;
        EXPECT_FLOAT_EQ(v[0].y, c.top);
        EXPECT_FLOAT_EQ(v[2].x, c.right) << c.x1;
        EXPECT_FLOAT_EQ(v[2].y, c.bottom);
        // Colours stay with the corners, with the draw alpha.
        EXPECT_EQ(v[0].colour, 0xFF0000FFu);
        EXPECT_EQ(v[2].colour, 0xFFFF0000u);
        EXPECT_EQ(v[4].colour, v[0].colour);
        VertexBuilder_Flush();
    }
}

TEST_F(PrimitivesTest, OutlineRectangleIsAStripAndFourCornerPoints)
{
    // The change of kind from strip to points sends the strip, so the batch still open holds just
    // the four points.
    GR_Draw_RectangleSimple(2, 2, 5, 5, true);
    EXPECT_EQ(VertexBuilder_GetOpenBatch().kind, kPrimPointList);
    EXPECT_EQ(Textured().size(), 4u);
    VertexBuilder_Flush();
    const SVertexBuilderStats stats = VertexBuilder_GetStats();
    EXPECT_EQ(stats.lastDrawCount, 4);
    EXPECT_EQ(stats.lastDrawKind, kPrimPointList);
    // The strip went before the points, in a batch of its own.
    VertexBuilder_ResetCounters();
    GR_Draw_RectangleSimple(2, 2, 5, 5, true);
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_GetStats().draws, 2);
}

TEST_F(PrimitivesTest, PointsAndLinesTakeTheOffsetAndTheDrawAlpha)
{
    // 0.5 * 255 = 127.5 is cut to 127, the 0x7F on top of the colours below.
    GR_Draw_SetAlpha(0.5f);
    GR_Draw_Point(3, 4);
    std::vector<SVertexPlain> v = Plain();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].x, 4.0f);
    EXPECT_EQ(v[0].y, 5.0f);
    EXPECT_EQ(v[0].colour, 0x7F0000FFu);
    VertexBuilder_Flush();
    GR_Draw_LineColour(0, 0, 10, 0, 0x00FF00, 0xFF0000);
    v = Plain();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(VertexBuilder_GetOpenBatch().kind, kPrimLineList);
    EXPECT_EQ(v[0].colour, 0x7F00FF00u);
    EXPECT_EQ(v[1].colour, 0x7FFF0000u);
    EXPECT_EQ(v[1].x, 11.0f);
    VertexBuilder_Flush();
    // The flush before this matters: the kind is -1 when no batch is open, and a leftover line
    // would hide that nothing was added.
    GR_Draw_LineWidth(2, 2, 2, 2, 5); // zero length: nothing
    EXPECT_EQ(VertexBuilder_GetOpenBatch().kind, -1);
    GR_Draw_LineWidth(0, 0, 10, 0, 4);
    v = Plain();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(VertexBuilder_GetOpenBatch().kind, kPrimTriangleFan);
    EXPECT_EQ(v[0].y, 3.0f); // half the width either side of y = 1
    EXPECT_EQ(v[3].y, -1.0f);
    VertexBuilder_Flush();
}

TEST_F(PrimitivesTest, ArrowHeadIsAsLongAsAShortArrow)
{
    GR_Draw_Arrow(5, 5, 5, 5, 10);
    EXPECT_EQ(VertexBuilder_GetOpenBatch().kind, -1);
    // The arrow is 6 long and asks for a head of 10, so the head is cut to 6. It runs from x = 0 +
    // 1 to 6 + 1, and its half width of 2 is a third of that length.
    GR_Draw_Arrow(0, 0, 6, 0, 10);
    const std::vector<SVertexTextured> head = Textured();
    ASSERT_EQ(head.size(), 3u);
    EXPECT_FLOAT_EQ(head[0].x, 1.0f); // the base lies at the start
    EXPECT_FLOAT_EQ(head[0].y, 1.0f + 2.0f);
    EXPECT_FLOAT_EQ(head[1].x, 7.0f); // the tip is the end point
    EXPECT_FLOAT_EQ(head[2].y, 1.0f - 2.0f);
    VertexBuilder_Flush();
}

TEST_F(PrimitivesTest, CirclesFollowThePrecision)
{
    // The precision is the number of segments. Filled, 4 segments make 4 * 3 = 12 vertices, with
    // the centre at 10 + 1 = 11 and the first rim point at 11 + 5 = 16. The outline needs 4 + 1
    // points, the last back on the first.
    GR_Draw_SetCirclePrecision(4);
    GR_Draw_Circle(10, 10, 5, false);
    std::vector<SVertexPlain> v = Plain();
    ASSERT_EQ(v.size(), 12u); // a diamond of 4 triangles
    EXPECT_FLOAT_EQ(v[0].x, 11.0f);
    EXPECT_FLOAT_EQ(v[1].x, 16.0f);
    VertexBuilder_Flush();
    GR_Draw_Circle(10, 10, -5, true); // a negative radius gives the same circle
    v = Plain();
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(VertexBuilder_GetOpenBatch().kind, kPrimLineStrip);
    EXPECT_FLOAT_EQ(v[0].x, 16.0f);
    EXPECT_FLOAT_EQ(v[4].x, v[0].x);
    VertexBuilder_Flush();
}

TEST_F(PrimitivesTest, RoundRectangleNarrowerThanItsCornersUsesTheBoxWidth)
{
    GR_Draw_SetCirclePrecision(8);
    // Unlike in GR_Draw_Rectangle, both corners take the offset, so x runs from 1 to 6 + 1 + 0.01
    // = 7.01. The corner width of 10 does not fit; the box's own 6.01 is used instead, which gives
    // the radius 3.005.
    GR_Draw_RoundRect(0, 0, 6, 20, 10, 10, false);
    const std::vector<SVertexTextured> v = Textured();
    ASSERT_EQ(v.size(), 14u); // precision + 6
    EXPECT_EQ(VertexBuilder_GetOpenBatch().kind, kPrimTriangleFan);
    EXPECT_FLOAT_EQ(v[0].x, 4.005f); // centre of 1 .. 7.01
    EXPECT_NEAR(MaxX(v) - MinX(v), 6.01f, 1e-5f); // arcs of horizontal radius 3.005, no straight top
    EXPECT_EQ(v[13].x, v[1].x);
    VertexBuilder_Flush();
    GR_Draw_RoundRect(0, 0, 6, 20, 10, 10, true);
    const std::vector<SVertexTextured> outline = Textured();
    EXPECT_EQ(outline[0].x, outline[1].x); // the outline starts on the rim
    VertexBuilder_Flush();
}

TEST_F(PrimitivesTest, HealthBarColourAndLength)
{
    const uint32_t min = 0x000000, max = 0x0000FF;
    const uint32_t mid = Colour_Merge(min, max, 0.5f);
    struct SCase
    {
        int32_t direction;
        float left, right;
    };
    // A value of 75 out of 100 fills 75 units. Direction 0 starts at the left and ends at 75 + 1 +
    // 0.01 = 76.01; direction 1 ends at the right and starts at 100 - 75 = 25. Direction 7 gives
    // the same bar as 0.
    const SCase cases[] = {{0, 0.0f, 76.01f}, {1, 25.0f, 101.01f}, {7, 0.0f, 76.01f}};
    for (const SCase& c : cases) {
        GR_Draw_Healthbar(0, 0, 100, 10, 75, 0x00FF00, int32_t(min), int32_t(mid), int32_t(max), c.direction, false,
                          false);
        const std::vector<SVertexTextured> v = Textured();
        ASSERT_EQ(v.size(), 5u);
        EXPECT_FLOAT_EQ(v[0].x, c.left) << "direction " << c.direction;
        EXPECT_FLOAT_EQ(v[2].x, c.right) << "direction " << c.direction;
        // Above 50: merge(mid, max, (75 - 50) / 50).
        EXPECT_EQ(v[0].colour & 0xFFFFFF, Colour_Merge(mid, max, 0.5f));
        VertexBuilder_Flush();
    }
    VertexBuilder_ResetCounters();
    GR_Draw_Healthbar(0, 0, 100, 10, 0, 0x00FF00, 0, 0, 0, 0, true, true); // only the back and its border
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_GetStats().draws, 3); // back fan, border strip, border points
}

TEST_F(PrimitivesTest, FilledShapesCoverTheirPixels)
{
    Do("draw_clear", {N(0x000000)});
    Do("draw_set_colour", {N(0x0000FF)});
    // Both corners are inclusive: the right edge lies at 11 + 1 + 0.01 = 12.01, so pixel 11 is
    // filled and pixel 12 stays black.
    Do("draw_rectangle", {N(4), N(4), N(11), N(11), N(0)});
    Do("draw_set_colour", {N(0x00FF00)});
    Do("draw_triangle", {N(20), N(0), N(40), N(0), N(20), N(20), N(0.3)}); // 0.3 > 0: an outline
    Do("draw_rectangle", {N(40), N(30), N(47), N(37), N(0.3)});            // 0.3 is no flag: filled
    EXPECT_EQ(Pixel(4, 4), 0xFF0000FFu);
    EXPECT_EQ(Pixel(11, 11), 0xFF0000FFu);
    EXPECT_EQ(Pixel(12, 12), 0xFF000000u);
    EXPECT_EQ(Pixel(3, 8), 0xFF000000u);
    // The slanted side runs where x + y = 40, and 25 + 5 = 30 lies within it, so a filled triangle
    // would turn this pixel green.
    EXPECT_EQ(Pixel(25, 5), 0xFF000000u); // inside the outlined triangle
    EXPECT_EQ(Pixel(43, 33), 0xFF00FF00u);
}

TEST_F(PrimitivesTest, ClearIsOpaqueUnlessAnAlphaIsGiven)
{
    Do("draw_clear", {N(0x00FF00)});
    EXPECT_EQ(Pixel(5, 5), 0xFF00FF00u);
    // This clear replaces the pixel, alpha included, instead of blending: no green is left and red
    // keeps its full 0xFF.
    Do("draw_clear_alpha", {N(0x0000FF), N(0.5)});
    EXPECT_EQ(Pixel(5, 5), 0x7F0000FFu);
}

// Registered with fewer arguments than they read: a short call reads undefined for the rest.
TEST_F(PrimitivesTest, ShortCallsReadUndefinedNotPastTheirArguments)
{
    const std::string error = ErrorOf("draw_roundrect_ext", {N(0), N(0), N(10), N(10), N(4)});
    EXPECT_EQ(error.find("draw_roundrect_ext argument "), 0u) << error;
    EXPECT_NE(error.find("incorrect type (undefined)"), std::string::npos) << error;
    const std::string colourError =
        ErrorOf("draw_roundrect_colour_ext", {N(0), N(0), N(10), N(10), N(4), N(4), N(255)});
    EXPECT_NE(colourError.find("argument 8 incorrect type (undefined)"), std::string::npos) << colourError;
}

TEST_F(PrimitivesTest, ScriptPrimitiveKeepsAtMost1001Vertices)
{
    Do("draw_primitive_begin", {N(kPrimTriangleList)});
    for (int i = 0; i < 1200; i++)
        Do("draw_vertex", {N(i % 64), N(i / 64)});
    Do("draw_primitive_end", {});
    EXPECT_EQ(VertexBuilder_GetOpenBatch().count, 1001);
    VertexBuilder_Flush();
    // Beginning again drops the 1001 stored vertices; otherwise the two added here would not be
    // too few.
    Do("draw_primitive_begin", {N(kPrimTriangleList)});
    Do("draw_vertex", {N(0), N(0)});
    Do("draw_vertex", {N(1), N(0)});
    Do("draw_primitive_end", {}); // too few for a triangle
    EXPECT_EQ(VertexBuilder_GetOpenBatch().kind, -1);
    // The end call left the first two vertices stored, so these make four. Ending twice then sends
    // 4 + 4 = 8.
    Do("draw_vertex", {N(0), N(1)});
    Do("draw_vertex", {N(1), N(1)});
    Do("draw_primitive_end", {});
    Do("draw_primitive_end", {}); // nothing is reset: the same four go again
    EXPECT_EQ(VertexBuilder_GetOpenBatch().count, 8);
    VertexBuilder_Flush();
}

TEST_F(PrimitivesTest, ScriptPrimitiveTexturesAreIdsOrRegisteredPageEntries)
{
    for (double value : {100.0, 16384.0, 20000.0, -5.0})
        EXPECT_EQ(ErrorOf("draw_primitive_begin_texture", {N(kPrimTriangleList), N(value)}), "Illegal texture supplied.")
            << value;
    // The script value is the entry's address as a double, which is exact for addresses of up to
    // 53 bits.
    const auto entry = double(reinterpret_cast<intptr_t>(PageEntry(0)));
    EXPECT_EQ(ErrorOf("draw_primitive_begin_texture", {N(kPrimTriangleList), N(entry)}), "");
    Do("draw_vertex_texture", {N(0), N(0), N(0), N(0)});
    Do("draw_vertex_texture", {N(8), N(0), N(1), N(0)});
    Do("draw_vertex_texture_colour", {N(8), N(8), N(1), N(1), N(0x00FF00), N(0.5)});
    Do("draw_primitive_end", {});
    // With an entry, u and v count within its image: u = 1 is (8 + 8) / 32 and v = 1 is (4 + 8) /
    // 16.
    const std::vector<SVertexTextured> v = Textured();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FLOAT_EQ(v[0].u, 8.0f / 32.0f); // the entry's image on its 32 x 16 page
    EXPECT_FLOAT_EQ(v[0].v, 4.0f / 16.0f);
    EXPECT_FLOAT_EQ(v[2].u, 16.0f / 32.0f);
    EXPECT_FLOAT_EQ(v[2].v, 12.0f / 16.0f);
    EXPECT_EQ(v[2].colour, 0x7F00FF00u);
    EXPECT_NE(VertexBuilder_GetOpenBatch().texture, nullptr);
    VertexBuilder_Flush();
    // This begin also has to drop the entry set before; through it u = 0.5 would come out as (8 +
    // 4) / 32 = 0.375.
    EXPECT_EQ(ErrorOf("draw_primitive_begin_texture", {N(kPrimTriangleList), N(0)}), ""); // a texture id
    Do("draw_vertex_texture", {N(0), N(0), N(0.5), N(0.5)});
    Do("draw_vertex", {N(1), N(0)});
    Do("draw_vertex", {N(0), N(1)});
    Do("draw_primitive_end", {});
    EXPECT_FLOAT_EQ(Textured()[0].u, 0.5f); // whole textures take u and v as given
    VertexBuilder_Flush();
}

} // namespace
