// Batching rules, the ring of device buffers, and pixels drawn through the batch and read
// back from the screen target.
#include "gfx/vertex_builder.h"

#include "gfx/render_state_manager.h"
#include "gfx/render_target.h"
#include "gfx/texture_backend.h"
#include "gfx_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Field order and size must match what the builder expects for stride 24: 8 bytes of texture
// coordinates, 4 of colour, 12 of position. The stride passed to VertexBuilder_AllocVertices is
// what selects the layout.
struct SVertex24
{
    float u, v;
    uint32_t colour;
    float x, y, z;
};
// The 16-byte layout puts the position first and has no texture coordinates.
struct SVertex16
{
    float x, y, z;
    uint32_t colour;
};

// Keeps a frame open around each test and judges batching by the builder's counters, or by pixels
// where the result on screen matters.
class VertexBuilderTest : public GfxTest
{
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        // The counters are cleared last, so draws made while the device and frame were set up do
        // not count towards a test.
        ASSERT_TRUE(Start_Frame());
        VertexBuilder_ResetCounters();
    }

    void TearDown() override
    {
        // The frame is closed while the device set up by the base class still exists.
        End_Frame(false);
        GfxTest::TearDown();
    }

    // Two triangles covering (x0, y0)-(x1, y1) in the 24-byte layout.
    static void Quad(D3DTexture* texture, float x0, float y0, float x1, float y1, uint32_t colour)
    {
        // Reserves room and writes straight into it, so all six vertices must be filled before the
        // next builder call. The triangles a, b, c and b, d, c wind the same way, so culling
        // treats both halves alike.
        auto* v = static_cast<SVertex24*>(VertexBuilder_AllocVertices(kPrimTriangleList, texture, 24, 6));
        const SVertex24 a{0, 0, colour, x0, y0, 0}, b{1, 0, colour, x1, y0, 0};
        const SVertex24 c{0, 1, colour, x0, y1, 0}, d{1, 1, colour, x1, y1, 0};
        v[0] = a;
        v[1] = b;
        v[2] = c;
        v[3] = b;
        v[4] = d;
        v[5] = c;
    }

    // Writes a zigzag of white points with y alternating between 0 and 1, for tests that care
    // about counts and not coverage. A count of 0 reserves nothing and writes nothing.
    static void Fill16(int kind, int count)
    {
        auto* v = static_cast<SVertex16*>(VertexBuilder_AllocVertices(kind, nullptr, 16, count));
        for (int i = 0; i < count; i++)
            v[i] = {float(i), float(i % 2), 0.0f, 0xFFFFFFFFu};
    }

    std::vector<uint8_t> ReadBack()
    {
        std::vector<uint8_t> pixels = ReadScreen();
        EXPECT_FALSE(pixels.empty());
        // EXPECT does not stop the test, so an empty read is padded with zeros here and later
        // pixel lookups stay inside the vector.
        pixels.resize(size_t(kWidth) * kHeight * 4);
        return pixels;
    }
};

TEST_F(VertexBuilderTest, TwoQuadsWithTheSameTextureAndLayoutMakeOneDraw)
{
    // Staging starts small; a reservation that it cannot take grows it for next time.
    VertexBuilder_AllocVertices(kPrimTriangleList, nullptr, 24, 64);
    // Hands all 64 vertices back, so the flush has nothing to draw. Without this step growth could
    // fall between the two quads and send the first one early, giving two draws.
    VertexBuilder_ReturnVertices(64);
    VertexBuilder_Flush();
    VertexBuilder_ResetCounters();
    D3DTexture* white = GR_D3D_GetWhiteTexture();
    Quad(white, 0, 0, 8, 8, 0xFFFFFFFFu);
    Quad(white, 8, 8, 16, 16, 0xFFFFFFFFu);
    VertexBuilder_Flush();
    SVertexBuilderStats s = VertexBuilder_GetStats();
    // Both reservations lie back to back in staging and go out as a single draw of 6 + 6 vertices.
    EXPECT_EQ(s.draws, 1);
    EXPECT_EQ(s.lastDrawCount, 12);
    EXPECT_EQ(s.allocCalls, 2);
}

TEST_F(VertexBuilderTest, TextureKindLayoutOrStateChangesSplitTheBatch)
{
    D3DTexture* white = GR_D3D_GetWhiteTexture();
    D3DTexture* other =
        GR_D3D_CreateTextureFromPixels(reinterpret_cast<const uint8_t*>("\xff\x00\x00\xff"), 1, 1, nullptr);
    ASSERT_NE(other, nullptr);
    struct SCase
    {
        const char* what;
        void (*between)(D3DTexture*);
    };
    // The state rows flip one bit of the current value, so the new state differs whatever it was
    // before. They keep the white texture, which leaves the state as the only reason to split.
    const SCase cases[] = {
        {"texture", [](D3DTexture* t) { Quad(t, 0, 0, 4, 4, ~0u); }},
        {"render state",
         [](D3DTexture* t) {
             g_RenderStateManager.SetRenderState(kRsCullMode,
                                                 g_RenderStateManager.GetRenderState(kRsCullMode) ^ 2);
             Quad(GR_D3D_GetWhiteTexture(), 0, 0, 4, 4, ~0u);
         }},
        {"sampler state",
         [](D3DTexture* t) {
             g_RenderStateManager.SetSamplerState(0, kSsAddressU,
                                                  g_RenderStateManager.GetSamplerState(0, kSsAddressU) ^ 1);
             Quad(GR_D3D_GetWhiteTexture(), 0, 0, 4, 4, ~0u);
         }},
        {"layout", [](D3DTexture*) { Fill16(kPrimTriangleList, 3); }},
    };
    // Staging is enlarged beforehand, so a split seen in the loop comes from the change and not
    // from a lack of room.
    VertexBuilder_AllocVertices(kPrimTriangleList, nullptr, 24, 64);
    VertexBuilder_ReturnVertices(64);
    for (const SCase& c : cases) {
        VertexBuilder_Flush();
        VertexBuilder_ResetCounters();
        Quad(white, 0, 0, 4, 4, ~0u);
        c.between(other);
        VertexBuilder_Flush();
        EXPECT_EQ(VertexBuilder_GetStats().draws, 2) << c.what;
    }
    // The loop ended with a flush, so no pending batch still refers to the texture.
    GR_D3D_FreeTexture(other);
}

TEST_F(VertexBuilderTest, StripsAndFansNeverMerge)
{
    // Appending one strip to another would draw extra segments or triangles between the end of the
    // first and the start of the second, and two fans would share the wrong centre.
    for (int kind : {kPrimLineStrip, kPrimTriangleStrip, kPrimTriangleFan}) {
        VertexBuilder_ResetCounters();
        Fill16(kind, 4);
        Fill16(kind, 4);
        VertexBuilder_Flush();
        EXPECT_EQ(VertexBuilder_GetStats().draws, 2) << "kind " << kind;
    }
}

TEST_F(VertexBuilderTest, FanOfFiveBecomesAListOfNineAndShortFansDrawNothing)
{
    Fill16(kPrimTriangleFan, 5);
    VertexBuilder_Flush();
    SVertexBuilderStats s = VertexBuilder_GetStats();
    EXPECT_EQ(s.lastDrawKind, kPrimTriangleList);
    // Five vertices make 5 - 2 = 3 triangles, written out as 9 list vertices.
    EXPECT_EQ(s.lastDrawCount, 9);
    // Fewer than three vertices make no triangle; n - 2 would be zero or negative, and that must
    // not reach the draw.
    for (int n : {2, 1, 0}) {
        VertexBuilder_ResetCounters();
        Fill16(kPrimTriangleFan, n);
        VertexBuilder_Flush();
        EXPECT_EQ(VertexBuilder_GetStats().draws, 0) << n << " vertices";
    }
}

TEST_F(VertexBuilderTest, FanTrianglesShareTheFirstVertex)
{
    GR_D3D_Clear(0xFF000000u, 1.0f, 3);
    // A square from a fan of four around its top-left corner, red.
    auto* v = static_cast<SVertex16*>(VertexBuilder_AllocVertices(kPrimTriangleFan, nullptr, 16, 4));
    v[0] = {8, 8, 0, 0xFF0000FFu};
    v[1] = {40, 8, 0, 0xFF0000FFu};
    v[2] = {40, 40, 0, 0xFF0000FFu};
    v[3] = {8, 40, 0, 0xFF0000FFu};
    VertexBuilder_Flush();
    std::vector<uint8_t> px = ReadBack();
    // The two samples lie on opposite sides of the diagonal from (8, 8) to (40, 40), so each one
    // proves a different triangle of the fan.
    EXPECT_EQ(At(px.data(), kWidth, 12, 36), 0xFF0000FFu); // second triangle (0, 2, 3)
    EXPECT_EQ(At(px.data(), kWidth, 36, 12), 0xFF0000FFu); // first triangle (0, 1, 2)
    EXPECT_EQ(At(px.data(), kWidth, 44, 44), 0xFF000000u);
}

TEST_F(VertexBuilderTest, BatchesStartAtAMultipleOfTheirStride)
{
    struct SCase
    {
        uint32_t layout;
        uint32_t offset;
    }; // offset when the ring was fresh
    // A draw begins at a whole vertex index, so its byte offset must divide by its stride. Ten
    // vertices of 24 bytes end at 240, which is 15 x 16 but lies between 6 x 36 and 7 x 36 = 252.
    for (const SCase& c : {SCase{16, 240}, SCase{36, 252}}) {
        auto* a = static_cast<SVertex24*>(VertexBuilder_AllocVertices(kPrimPointList, nullptr, 24, 10));
        std::memset(a, 0, 240);
        VertexBuilder_Flush();
        uint32_t first = VertexBuilder_GetStats().lastDrawOffset;
        void* b = VertexBuilder_AllocVertices(kPrimPointList, nullptr, c.layout, 2);
        std::memset(b, 0, 2 * c.layout);
        VertexBuilder_Flush();
        // Rounded up from the end of the first batch to a whole vertex of the second.
        uint32_t end = first + 240;
        // Rounds up by division because a stride such as 36 is not a power of two, so a bit mask
        // would not work.
        uint32_t expected = (end + c.layout - 1) / c.layout * c.layout;
        EXPECT_EQ(VertexBuilder_GetStats().lastDrawOffset, expected) << "stride " << c.layout;
        // The fixed offsets hold only if the first batch landed at the start of a ring buffer;
        // earlier draws can have moved it on.
        if (first == 0) {
            EXPECT_EQ(expected, c.offset) << "stride " << c.layout;
        }
    }
}

TEST_F(VertexBuilderTest, BatchLargerThanAnyRingBufferGetsOneOfItsOwnSize)
{
    // Puts an ordinary ring buffer in use first, so the large batch has to replace or bypass it.
    Fill16(kPrimPointList, 100);
    VertexBuilder_Flush();
    const int count = 20000; // 720,000 bytes of 36-byte vertices
    void* v = VertexBuilder_AllocVertices(kPrimPointList, nullptr, 36, count);
    std::memset(v, 0, size_t(count) * 36);
    VertexBuilder_Flush();
    SVertexBuilderStats s = VertexBuilder_GetStats();
    EXPECT_EQ(s.lastRingSize, uint32_t(count) * 36);
    EXPECT_EQ(s.lastDrawCount, count);
    // The batch fills its buffer exactly, so it can only start at 0.
    EXPECT_EQ(s.lastDrawOffset, 0u);
}

TEST_F(VertexBuilderTest, StagingGrowsForTheBatchThatDidNotFit)
{
    void* v = VertexBuilder_AllocVertices(kPrimTriangleList, nullptr, 24, 999);
    std::memset(v, 0, 999 * 24);
    // Staging outlives a single test and the sizes below assume it has not grown past 32,768, so
    // the outcome depends on which tests ran before.
    if (VertexBuilder_GetStats().stagingBytes > 32768u)
        GTEST_SKIP() << "staging was grown by an earlier test in this process";
    VertexBuilder_ReturnVertices(999);
    VertexBuilder_Flush();
    // Staging is sized to 32,768 bytes by a 1,000-vertex batch; 500 more do not fit in
    // its 1,365 vertices, so the next size holds 1,500.
    v = VertexBuilder_AllocVertices(kPrimTriangleList, nullptr, 24, 1000);
    std::memset(v, 0, 1000 * 24);
    EXPECT_EQ(VertexBuilder_GetStats().stagingBytes, 32768u);
    v = VertexBuilder_AllocVertices(kPrimTriangleList, nullptr, 24, 500);
    std::memset(v, 0, 500 * 24);
    // 1,500 x 24 = 36,000 bytes, which the next doubling to 65,536 holds.
    EXPECT_EQ(VertexBuilder_GetStats().stagingBytes, 65536u);
    // The reservation that did not fit flushed the pending batch, while the 500 are still waiting.
    EXPECT_EQ(VertexBuilder_GetStats().draws, 1); // the 1,000 went first
}

TEST_F(VertexBuilderTest, FlushWithoutABatchStillAppliesPendingStates)
{
    // Settles states left over from the setup, so that only the change on the next line can be
    // pending.
    VertexBuilder_Flush();
    g_RenderStateManager.SetRenderState(kRsZFunc, 8);
    ASSERT_TRUE(g_RenderStateManager.AnyDirty());
    VertexBuilder_Flush();
    EXPECT_FALSE(g_RenderStateManager.AnyDirty());
    EXPECT_EQ(VertexBuilder_GetStats().draws, 0);
}

TEST_F(VertexBuilderTest, ColouredTriangleCoversItsPixelsOnly)
{
    GR_D3D_Clear(0xFF000000u, 1.0f, 3);
    auto* v = static_cast<SVertex16*>(VertexBuilder_AllocVertices(kPrimTriangleList, nullptr, 16, 3));
    // The long edge runs along x + y = 32: (10, 10) adds up to 20 and is covered, (30, 30) to 60
    // and is not.
    v[0] = {0, 0, 0, 0xFF00FF00u}; // green, colour bytes R, G, B, A
    v[1] = {32, 0, 0, 0xFF00FF00u};
    v[2] = {0, 32, 0, 0xFF00FF00u};
    VertexBuilder_Flush();
    std::vector<uint8_t> px = ReadBack();
    EXPECT_EQ(At(px.data(), kWidth, 0, 0), 0xFF00FF00u);   // corner: y = 0 is the top
    EXPECT_EQ(At(px.data(), kWidth, 10, 10), 0xFF00FF00u); // inside
    EXPECT_EQ(At(px.data(), kWidth, 30, 30), 0xFF000000u); // beyond the diagonal
    EXPECT_EQ(At(px.data(), kWidth, 2, 40), 0xFF000000u);  // below
}

TEST_F(VertexBuilderTest, TexturedQuadKeepsTheImageUpright)
{
    // 2 x 2 image, rows top first: red, green / blue, white.
    const uint8_t image[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    D3DTexture* texture = GR_D3D_CreateTextureFromPixels(image, 2, 2, nullptr);
    ASSERT_NE(texture, nullptr);
    // With filtering off each texel fills a flat 16 x 16 block, so the four samples can be
    // compared exactly.
    GR_D3D_SetTextureInterpolation(false);
    GR_D3D_Clear(0xFF000000u, 1.0f, 3);
    Quad(texture, 0, 0, 32, 32, 0xFFFFFFFFu);
    VertexBuilder_Flush();
    std::vector<uint8_t> px = ReadBack();
    EXPECT_EQ(At(px.data(), kWidth, 4, 4), 0xFF0000FFu);
    EXPECT_EQ(At(px.data(), kWidth, 28, 4), 0xFF00FF00u);
    EXPECT_EQ(At(px.data(), kWidth, 4, 28), 0xFFFF0000u);
    EXPECT_EQ(At(px.data(), kWidth, 28, 28), 0xFFFFFFFFu);
    EXPECT_EQ(At(px.data(), kWidth, 40, 40), 0xFF000000u);
    GR_D3D_FreeTexture(texture);
}

TEST_F(VertexBuilderTest, BlendingMixesWithTheTarget)
{
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 3); // red
    GR_D3D_SetBlendMode(0);
    Quad(GR_D3D_GetWhiteTexture(), 0, 0, 16, 16, 0x80FF0000u); // blue at half alpha
    VertexBuilder_Flush();
    std::vector<uint8_t> px = ReadBack();
    // Pixel (8, 8), with red in byte 0 and blue in byte 2. Alpha 0x80 is 128/255, so blue arrives
    // at 128 and red keeps 255 x 127/255 = 127; the tolerance allows for rounding.
    const uint8_t* p = px.data() + (8 * kWidth + 8) * 4;
    EXPECT_NEAR(p[0], 127, 2);
    EXPECT_NEAR(p[2], 128, 2);
    EXPECT_EQ(At(px.data(), kWidth, 20, 20), 0xFF0000FFu);
}

TEST_F(VertexBuilderTest, DepthTestKeepsTheNearerQuad)
{
    GR_D3D_Clear(0xFF000000u, 1.0f, 3);
    g_RenderStateManager.SetRenderState(kRsZEnable, 1);
    // Without depth writes the first quad would leave no depth behind, and the second would pass
    // the test and cover it.
    g_RenderStateManager.SetRenderState(kRsZWriteEnable, 1);
    // Flushes after each quad, so the order of the calls is the order of drawing.
    auto quadAt = [](float z, uint32_t colour) {
        auto* v = static_cast<SVertex16*>(VertexBuilder_AllocVertices(kPrimTriangleStrip, nullptr, 16, 4));
        v[0] = {0, 0, z, colour};
        v[1] = {16, 0, z, colour};
        v[2] = {0, 16, z, colour};
        v[3] = {16, 16, z, colour};
        VertexBuilder_Flush();
    };
    // The nearer quad goes first on purpose: without a working depth test the later green one
    // would win.
    quadAt(-100.0f, 0xFF0000FFu); // nearer the eye (which looks along +z)
    quadAt(100.0f, 0xFF00FF00u);
    std::vector<uint8_t> px = ReadBack();
    EXPECT_EQ(At(px.data(), kWidth, 8, 8), 0xFF0000FFu);
    // The state manager is global, so depth testing is switched off again for whatever draws next.
    g_RenderStateManager.SetRenderState(kRsZEnable, 0);
}

} // namespace
