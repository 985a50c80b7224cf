// matrix.cpp: products, rotations, the look-at view and the three projections.
#include "platform/matrix.h"

#include <cmath>

namespace {

// Builds transforms by filling a caller-supplied matrix from scratch. The builders start from
// SetIdentity or SetZero and then set single elements through At, so nothing of the old content of
// out survives. Matrix_LookAt and Matrix_RotationAxis also rely on the small vector helpers.
// Rotations take degrees and convert them with this factor, while Matrix_PerspectiveFOV takes
// radians. The projections map depth to 0 at zNear and 1 at zFar.
constexpr float kDegToRad = 0.017453292f;

void SetIdentity(Matrix* out)
{
    // Indices 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; ++i)
        out->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void SetZero(Matrix* out)
{
    for (float& v : out->m)
        v = 0.0f;
}

float& At(Matrix* out, int r, int c)
{
    return out->m[4 * r + c];
}

SVector3 Normalise(const SVector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged instead of dividing by zero, so callers cannot count on
    // unit length.
    if (length == 0.0f) return v;
    return {v.x / length, v.y / length, v.z / length};
}

SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const SVector3& a, const SVector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

void Matrix_Multiply(Matrix* out, const Matrix& a, const Matrix& b)
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            // Row i of a times column j of b. Elements of out are stored while a and b are still
            // being read, so sharing storage would corrupt later sums.
            for (int k = 0; k < 4; ++k)
                sum += a.m[4 * i + k] * b.m[4 * k + j];
            out->m[4 * i + j] = sum;
        }
    }
}

void Matrix_MultiplySafe(Matrix* out, const Matrix& a, const Matrix& b)
{
    const Matrix left = a;
    const Matrix right = b;
    Matrix_Multiply(out, left, right);
}

void Matrix_Transpose(Matrix* out, const Matrix& m)
{
    // The copy lets out and m be the same matrix; otherwise the upper half would be overwritten
    // before it is read.
    const Matrix in = m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[4 * i + j] = in.m[4 * j + i];
}

void Matrix_Translation(Matrix* out, float x, float y, float z)
{
    SetIdentity(out);
    At(out, 3, 0) = x;
    At(out, 3, 1) = y;
    At(out, 3, 2) = z;
}

void Matrix_Scaling(Matrix* out, float x, float y, float z)
{
    SetIdentity(out);
    At(out, 0, 0) = x;
    At(out, 1, 1) = y;
    At(out, 2, 2) = z;
}

// At 90 degrees (0, 1, 0) becomes (0, 0, -1). Matrix_RotationAxis about (1, 0, 0) gives (0, 0, 1)
// instead, so the two are not interchangeable; the Y and Z versions differ from it in the same
// way.
void Matrix_RotationX(Matrix* out, float degrees)
{
    const float angle = degrees * kDegToRad;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    SetIdentity(out);
    At(out, 1, 1) = c;
    At(out, 1, 2) = -s;
    At(out, 2, 1) = s;
    At(out, 2, 2) = c;
}

void Matrix_RotationY(Matrix* out, float degrees)
{
    const float angle = degrees * kDegToRad;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    SetIdentity(out);
    At(out, 0, 0) = c;
    At(out, 0, 2) = s;
    At(out, 2, 0) = -s;
    At(out, 2, 2) = c;
}

void Matrix_RotationZ(Matrix* out, float degrees)
{
    const float angle = degrees * kDegToRad;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    SetIdentity(out);
    At(out, 0, 0) = c;
    At(out, 0, 1) = -s;
    At(out, 1, 0) = s;
    At(out, 1, 1) = c;
}

// The axis must not be zero: it would stay zero and leave c on the diagonal, which scales instead
// of rotating.
void Matrix_RotationAxis(Matrix* out, SVector3* axis, float degrees)
{
    *axis = Normalise(*axis);
    const float x = axis->x, y = axis->y, z = axis->z;
    const float angle = degrees * kDegToRad;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    SetIdentity(out);
    At(out, 0, 0) = t * x * x + c;
    At(out, 0, 1) = t * x * y + s * z;
    At(out, 0, 2) = t * x * z - s * y;
    At(out, 1, 0) = t * x * y - s * z;
    At(out, 1, 1) = t * y * y + c;
    At(out, 1, 2) = t * y * z + s * x;
    At(out, 2, 0) = t * x * z + s * y;
    At(out, 2, 1) = t * y * z - s * x;
    At(out, 2, 2) = t * z * z + c;
}

void Matrix_LookAt(Matrix* out, const SVector3& eye, const SVector3& target, const SVector3& up)
{
    // The axes are built in order: z from eye to target, x at right angles to up and z, then y
    // from both, so up need not be exactly perpendicular. If up is parallel to z, or eye equals
    // target, x and y collapse to zero.
    const SVector3 z = Normalise({target.x - eye.x, target.y - eye.y, target.z - eye.z});
    const SVector3 x = Normalise(Cross(Normalise(up), z));
    const SVector3 y = Normalise(Cross(z, x));
    SetIdentity(out);
    At(out, 0, 0) = x.x;
    At(out, 0, 1) = y.x;
    At(out, 0, 2) = z.x;
    At(out, 1, 0) = x.y;
    At(out, 1, 1) = y.y;
    At(out, 1, 2) = z.y;
    At(out, 2, 0) = x.z;
    At(out, 2, 1) = y.z;
    At(out, 2, 2) = z.z;
    // Moves the eye to the origin, measured along the new axes. With the eye at (0, 0, -10)
    // looking at the origin and up (0, 1, 0), this row is (0, 0, 10), so the origin lands at depth
    // 10.
    At(out, 3, 0) = -Dot(x, eye);
    At(out, 3, 1) = -Dot(y, eye);
    At(out, 3, 2) = -Dot(z, eye);
}

void Matrix_Ortho(Matrix* out, float width, float height, float zNear, float zFar)
{
    if (width == 0.0f || height == 0.0f || zNear == zFar) {
        SetIdentity(out);
        return;
    }
    SetZero(out);
    At(out, 0, 0) = 2.0f / width;
    At(out, 1, 1) = 2.0f / height;
    // With zNear 1 and zFar 101 the scale is 0.01 and the offset below is -0.01, so depth 1 gives
    // 0 and depth 101 gives 1.
    At(out, 2, 2) = 1.0f / (zFar - zNear);
    At(out, 3, 2) = zNear / (zNear - zFar);
    At(out, 3, 3) = 1.0f;
}

void Matrix_Perspective(Matrix* out, float width, float height, float zNear, float zFar)
{
    if (width == 0.0f || height == 0.0f || zNear == zFar) {
        SetIdentity(out);
        return;
    }
    SetZero(out);
    // The width and height are those of the view at zNear: x = width / 2 at that depth gives 1
    // after the divide by w.
    At(out, 0, 0) = 2.0f * zNear / width;
    At(out, 1, 1) = 2.0f * zNear / height;
    At(out, 2, 2) = zFar / (zFar - zNear);
    At(out, 3, 2) = -zNear * zFar / (zFar - zNear);
    // Copies view z into w, and element (3, 3) stays zero. With zNear 1 and zFar 3, z = 2 gives (3
    // - 1.5) / 2 = 0.75, so depth is not linear.
    At(out, 2, 3) = 1.0f;
}

void Matrix_PerspectiveFOV(Matrix* out, float fovRadians, float aspect, float zNear, float zFar)
{
    if (fovRadians == 0.0f || aspect == 0.0f || zNear == zFar) {
        SetIdentity(out);
        return;
    }
    // The angle is the vertical one: at 90 degrees e is 1, and an aspect of 2 halves only the x
    // scale.
    const float e = 1.0f / std::tan(fovRadians / 2.0f);
    SetZero(out);
    At(out, 0, 0) = e / aspect;
    At(out, 1, 1) = e;
    At(out, 2, 2) = zFar / (zFar - zNear);
    At(out, 3, 2) = -zNear * zFar / (zFar - zNear);
    At(out, 2, 3) = 1.0f;
}
