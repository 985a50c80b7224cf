// Matrices, the view area and its bounds, depth clamping and the world-matrix stack.
#include "gfx/transforms.h"

#include "gfx_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Checks the matrix code by sending known points and rectangles through it and comparing with
// values worked out by hand. This helper multiplies a row vector with w = 1, so translation sits
// in elements 12 to 14, and it leaves the division by out[3] to the caller. View area, bounds,
// depth and the matrix stack are module state that stays set between calls, so a test sets what it
// needs before it reads anything back.
void Transform(const Matrix& m, float x, float y, float z, float out[4])
{
    for (int c = 0; c < 4; c++)
        out[c] = x * m.m[c] + y * m.m[4 + c] + z * m.m[8 + c] + m.m[12 + c];
}

TEST_F(GfxTest, ViewAreaPutsTheEyeAtTheCentreAndYZeroAtTheTop)
{
    GR_D3D_SetViewArea(0, 0, 640, 480, 0);
    Matrix view, wvp;
    GR_D3D_GetMatrix(kMatrixView, &view);
    GR_D3D_GetMatrix(kMatrixWorldViewProjection, &wvp);
    float eye[4];
    // The centre of a 640 x 480 area is (320, 240), and the eye stands 16000 in front of the z = 0
    // plane. The view matrix must carry that point to the origin.
    Transform(view, 320, 240, -16000, eye);
    EXPECT_NEAR(eye[0], 0.0f, 1e-3f);
    EXPECT_NEAR(eye[1], 0.0f, 1e-3f);
    EXPECT_NEAR(eye[2], 0.0f, 1e-2f);
    float topLeft[4], bottomRight[4];
    Transform(wvp, 0, 0, 0, topLeft);
    Transform(wvp, 640, 480, 0, bottomRight);
    EXPECT_NEAR(topLeft[0] / topLeft[3], -1.0f, 1e-4f);
    EXPECT_NEAR(topLeft[1] / topLeft[3], 1.0f, 1e-4f); // clip y = 1 is the top
    EXPECT_NEAR(bottomRight[0] / bottomRight[3], 1.0f, 1e-4f);
    EXPECT_NEAR(bottomRight[1] / bottomRight[3], -1.0f, 1e-4f);
    float depth = topLeft[2] / topLeft[3];
    EXPECT_GT(depth, 0.0f); // the z = 0 plane lies inside the 0..1 depth range
    EXPECT_LT(depth, 1.0f);
}

TEST(Transforms, ViewBoundsFollowTheAngle)
{
    // An angle this small counts as none: the rectangle stays upright and grows by 0.999 on each
    // side, so right is 10 + 100 + 0.999.
    GR_D3D_SetViewBounds(10, 20, 100, 50, 0.0005f);
    SViewBounds b = GR_D3D_GetViewBounds();
    EXPECT_FLOAT_EQ(b.left, 10 - 0.999f);
    EXPECT_FLOAT_EQ(b.top, 20 - 0.999f);
    EXPECT_FLOAT_EQ(b.right, 110 + 0.999f);
    EXPECT_FLOAT_EQ(b.bottom, 70 + 0.999f);
    // The angle is in degrees. A square of side 100 turned by 45 needs a box of 100 x sqrt(2) =
    // 141.42 around the same centre. The tolerance of 0.01 shows that the 0.999 margin is not
    // added here.
    GR_D3D_SetViewBounds(0, 0, 100, 100, 45);
    b = GR_D3D_GetViewBounds();
    EXPECT_NEAR(b.right - b.left, 141.42f, 0.01f);
    EXPECT_NEAR(b.bottom - b.top, 141.42f, 0.01f);
    EXPECT_NEAR((b.left + b.right) / 2, 50.0f, 1e-3f);
}

TEST(Transforms, DepthIsClampedToSixteenThousand)
{
    GR_D3D_SetDepth(20000);
    EXPECT_EQ(GR_D3D_GetDepth(), 16000.0f);
    GR_D3D_SetDepth(-20000);
    EXPECT_EQ(GR_D3D_GetDepth(), -16000.0f);
    GR_D3D_SetDepth(12.5f);
    EXPECT_EQ(GR_D3D_GetDepth(), 12.5f);
}

TEST(Transforms, WorldStackHoldsFiftyOneEntries)
{
    // The stack is shared, so it is emptied first; the count of 51 below holds only from an empty
    // stack.
    GR_D3D_WorldStackClear();
    EXPECT_FALSE(GR_D3D_WorldStackPop());
    for (int i = 0; i < 51; i++)
        EXPECT_TRUE(GR_D3D_WorldStackPush()) << "push " << i + 1;
    EXPECT_FALSE(GR_D3D_WorldStackPush());
    // Discarding frees one place, so exactly one more push fits.
    EXPECT_TRUE(GR_D3D_WorldStackDiscard());
    EXPECT_TRUE(GR_D3D_WorldStackPush());
    GR_D3D_WorldStackClear();
    EXPECT_TRUE(GR_D3D_WorldStackIsEmpty());
}

TEST(Transforms, SingularMatrixIsNotInverted)
{
    // The second row is twice the first, so the determinant is 0.
    Matrix m = {{1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}};
    Matrix copy = m;
    EXPECT_FALSE(Matrix44_Invert(&m));
    // A failed inversion must leave the caller's matrix untouched, down to the last byte.
    EXPECT_EQ(0, std::memcmp(&m, &copy, sizeof m));
    // Scales of 2 and 4 invert to 0.5 and 0.25, and the translation is scaled by them too: -10 x
    // 0.5 = -5 and -20 x 0.25 = -5.
    Matrix t = {{2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1}};
    ASSERT_TRUE(Matrix44_Invert(&t));
    EXPECT_FLOAT_EQ(t.m[0], 0.5f);
    EXPECT_FLOAT_EQ(t.m[5], 0.25f);
    EXPECT_FLOAT_EQ(t.m[12], -5.0f);
    EXPECT_FLOAT_EQ(t.m[13], -5.0f);
}

TEST_F(GfxTest, VisibleBoundsMapThroughTheInverseWorldOrTheSingularWorldItself)
{
    // With no angle the view bounds run from -0.999 to 100.999 both ways, which are the inputs to
    // the results below.
    GR_D3D_SetViewArea(0, 0, 100, 100, 0);
    Matrix scale = {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    GR_D3D_SetMatrixAndInvalidate(kMatrixWorld, scale);
    GR_D3D_UpdateVisibleBounds();
    SViewBounds v = GR_D3D_GetVisibleBounds();
    EXPECT_EQ(v.left, 0.0f);   // trunc(-0.999 / 2)
    EXPECT_EQ(v.right, 50.0f); // trunc(100.999 / 2)
    // The row for y is all zeros, so no inverse exists and the bounds are multiplied by this
    // matrix itself. That doubles x and turns y into 0.
    Matrix flat = {{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    GR_D3D_SetMatrixAndInvalidate(kMatrixWorld, flat);
    GR_D3D_UpdateVisibleBounds();
    v = GR_D3D_GetVisibleBounds();
    EXPECT_EQ(v.right, 201.0f); // trunc(100.999 * 2)
    EXPECT_EQ(v.bottom, 0.0f);
}

TEST_F(GfxTest, PerspectiveMatricesGiveTheRoomSizedViewArea)
{
    Matrix view = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    // Element 11 is 1 and element 15 is 0, so w becomes the point's z. A w that changes with depth
    // marks a perspective projection, from which no flat view rectangle can be read.
    Matrix perspective = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0}};
    GR_D3D_SetViewAreaFromMatrices(view, perspective, nullptr, nullptr);
    SViewArea a = GR_D3D_GetViewArea();
    EXPECT_EQ(a.width, 1.0f); // no room runs
    EXPECT_EQ(a.height, 1.0f);
    EXPECT_EQ(a.angle, 0.0f);
}

TEST_F(GfxTest, OrthographicMatricesGiveBackTheirViewArea)
{
    GR_D3D_SetViewArea(100, 50, 320, 240, 0);
    Matrix view, projection;
    GR_D3D_GetMatrix(kMatrixView, &view);
    GR_D3D_GetMatrix(kMatrixProjection, &projection);
    // The matrices made from a known area are fed back in, so position and size must be recovered
    // from them alone, within float rounding.
    GR_D3D_SetViewAreaFromMatrices(view, projection, nullptr, nullptr);
    SViewArea a = GR_D3D_GetViewArea();
    EXPECT_NEAR(a.x, 100.0f, 0.01f);
    EXPECT_NEAR(a.y, 50.0f, 0.01f);
    EXPECT_NEAR(a.width, 320.0f, 0.01f);
    EXPECT_NEAR(a.height, 240.0f, 0.01f);
}

} // namespace
