// matrix.h: 4x4 float matrices in the row-vector convention: a point is transformed as
// v' = v x M, the translation is the fourth row, A x B applies A first, and view space is
// left-handed with z growing away from the eye.
#pragma once

struct Matrix
{
    float m[16]; // row by row: element (r, c) is m[4 * r + c]
};

struct SVector3
{
    float x, y, z;
};

void Matrix_Multiply(Matrix* out, const Matrix& a, const Matrix& b);     // out is not a or b
void Matrix_MultiplySafe(Matrix* out, const Matrix& a, const Matrix& b); // out may be a or b
void Matrix_Transpose(Matrix* out, const Matrix& m);
void Matrix_Translation(Matrix* out, float x, float y, float z);
void Matrix_Scaling(Matrix* out, float x, float y, float z);
void Matrix_RotationX(Matrix* out, float degrees);
void Matrix_RotationY(Matrix* out, float degrees);
void Matrix_RotationZ(Matrix* out, float degrees);
// Normalises `axis` in place; the caller sees it changed.
void Matrix_RotationAxis(Matrix* out, SVector3* axis, float degrees);
void Matrix_LookAt(Matrix* out, const SVector3& eye, const SVector3& target, const SVector3& up);
// The projections give the identity for a zero width/height (field of view/aspect) or
// near == far.
void Matrix_Ortho(Matrix* out, float width, float height, float zNear, float zFar);
void Matrix_Perspective(Matrix* out, float width, float height, float zNear, float zFar);
void Matrix_PerspectiveFOV(Matrix* out, float fovRadians, float aspect, float zNear, float zFar);
