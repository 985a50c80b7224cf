/*
 * Checks the Matrix_* functions against numbers worked out by hand. Transform multiplies a row
 * vector by a matrix, which fixes the layout the tests assume: row r starts at m[4 * r] and
 * translation sits in m[12] to m[14]. Sample supplies inputs for the product and transpose tests,
 * and ExpectMatrixNear compares all sixteen elements within kEps.
 */
#include "platform/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kEps = 1e-5f;

Matrix Identity()
{
    Matrix m = {};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

void Transform(const float v[4], const Matrix& m, float out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = v[0] * m.m[c] + v[1] * m.m[4 + c] + v[2] * m.m[8 + c] + v[3] * m.m[12 + c];
}

void ExpectMatrixNear(const Matrix& a, const Matrix& b)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], kEps) << "element " << i;
}

Matrix Sample(float base)
{
    // The pattern is not symmetric: with base 3, m[1] is 2.5 and m[4] is 4, so mixing up rows and
    // columns changes the result.
    Matrix m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = base + float(i) * 0.5f - float(i % 3);
    return m;
}

TEST(Matrix, RotationZ90TurnsXAxisToMinusY)
{
    Matrix r;
    Matrix_RotationZ(&r, 90.0f);
    const float v[4] = {1, 0, 0, 1};
    float out[4];
    Transform(v, r, out);
    EXPECT_NEAR(out[0], 0.0f, kEps);
    EXPECT_NEAR(out[1], -1.0f, kEps);
    EXPECT_NEAR(out[2], 0.0f, kEps);
    EXPECT_NEAR(out[3], 1.0f, kEps);
}

TEST(Matrix, AxisRotationMatchesSingleAxisFormsAndNormalisesTheAxis)
{
    Matrix byAxis, byX;
    // Length 3, so a rotation built without normalising the axis would not match Matrix_RotationX.
    SVector3 axis = {3.0f, 0.0f, 0.0f};
    Matrix_RotationAxis(&byAxis, &axis, 30.0f);
    EXPECT_FLOAT_EQ(axis.x, 1.0f);  // the caller's axis is normalised in place
    Matrix_RotationX(&byX, -30.0f); // the axis form turns the other way round
    ExpectMatrixNear(byAxis, byX);
}

TEST(Matrix, MultiplyByIdentityAndAliasedProduct)
{
    const Matrix a = Sample(1.0f);
    const Matrix b = Sample(-2.0f);
    Matrix out;
    Matrix_Multiply(&out, a, Identity());
    ExpectMatrixNear(out, a);

    Matrix separate;
    Matrix_Multiply(&separate, a, b);
    Matrix aliased = a;
    // The output is also the left operand; storing elements early would spoil inputs the product
    // still needs.
    Matrix_MultiplySafe(&aliased, aliased, b);
    ExpectMatrixNear(aliased, separate);
    Matrix right = b;
    Matrix_MultiplySafe(&right, a, right);
    ExpectMatrixNear(right, separate);
}

TEST(Matrix, TransposeSwapsRowsAndColumns)
{
    const Matrix a = Sample(3.0f);
    Matrix t;
    Matrix_Transpose(&t, a);
    EXPECT_EQ(t.m[1], a.m[4]);
    EXPECT_EQ(t.m[14], a.m[11]);
    Matrix_Transpose(&t, t);
    ExpectMatrixNear(t, a);
}

TEST(Matrix, OrthoProjection)
{
    Matrix m;
    Matrix_Ortho(&m, 640.0f, 480.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(m.m[0], 0.003125f);
    EXPECT_FLOAT_EQ(m.m[5], 2.0f / 480.0f);
    EXPECT_FLOAT_EQ(m.m[10], 1.0f);
    EXPECT_FLOAT_EQ(m.m[14], 0.0f);
    EXPECT_FLOAT_EQ(m.m[15], 1.0f);
}

TEST(Matrix, PerspectiveForms)
{
    Matrix m;
    // With near 1 and far 101, z = 1 gives 1.01 - 1.01 = 0, and z = 101 gives 102.01 - 1.01 = 101,
    // which divided by w = 101 is depth 1.
    Matrix_Perspective(&m, 2.0f, 2.0f, 1.0f, 101.0f);
    EXPECT_FLOAT_EQ(m.m[0], 1.0f);
    EXPECT_FLOAT_EQ(m.m[10], 101.0f / 100.0f);
    EXPECT_FLOAT_EQ(m.m[11], 1.0f);
    EXPECT_FLOAT_EQ(m.m[14], -101.0f / 100.0f);
    EXPECT_FLOAT_EQ(m.m[15], 0.0f);

    // Half of the 90 degree angle has tangent 1, so m[5] is 1, and the aspect of 2 halves that for
    // m[0].
    Matrix_PerspectiveFOV(&m, float(M_PI) / 2.0f, 2.0f, 1.0f, 101.0f);
    EXPECT_NEAR(m.m[5], 1.0f, kEps);
    EXPECT_NEAR(m.m[0], 0.5f, kEps);
    EXPECT_FLOAT_EQ(m.m[11], 1.0f);
}

// Equal near and far planes, a zero width and a zero aspect would each put a zero in a divisor.
TEST(Matrix, DegenerateProjectionsGiveIdentity)
{
    Matrix m;
    Matrix_Perspective(&m, 640.0f, 480.0f, 5.0f, 5.0f);
    ExpectMatrixNear(m, Identity());
    Matrix_Ortho(&m, 0.0f, 480.0f, 0.0f, 1.0f);
    ExpectMatrixNear(m, Identity());
    Matrix_PerspectiveFOV(&m, 1.0f, 0.0f, 1.0f, 10.0f);
    ExpectMatrixNear(m, Identity());
}

TEST(Matrix, LookAtMovesTheEyeToTheOriginFacingPlusZ)
{
    Matrix view;
    // Eye and target differ by 100 along z alone, so the target must land at view depth 100.
    Matrix_LookAt(&view, {10.0f, 20.0f, -100.0f}, {10.0f, 20.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    const float eye[4] = {10.0f, 20.0f, -100.0f, 1.0f};
    const float target[4] = {10.0f, 20.0f, 0.0f, 1.0f};
    const float right[4] = {11.0f, 20.0f, -100.0f, 1.0f};
    float out[4];
    Transform(eye, view, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-4f);
    EXPECT_NEAR(out[1], 0.0f, 1e-4f);
    EXPECT_NEAR(out[2], 0.0f, 1e-4f);
    Transform(target, view, out);
    EXPECT_NEAR(out[2], 100.0f, 1e-3f);
    Transform(right, view, out);
    EXPECT_NEAR(out[0], 1.0f, 1e-4f); // left-handed: +x stays to the right
}

} // namespace
