// transforms.cpp: matrix state. Every setter flushes the pending batch first, since that
// batch was built for the old matrices, and recomputes world x view and world x view x
// projection at once so draws need no further work. Visible bounds are lazy: invalidated
// on change, recomputed when sprite drawing asks.
#include "gfx/transforms.h"

#include "gfx/d3d_state_manager.h"
#include "gfx/graphics_device.h"
#include "gfx/shader.h"
#include "gfx/vertex_builder.h"
#include "room/current_room.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// Keeps one STransforms record, reached through T(), with the matrices, the view rectangle, its
// bounds, the depth and the world stack. Matrix changes end in GR_D3D_SetMatrix or
// GR_D3D_SetMatrices, which flush, store, multiply and upload in that order. The view area calls
// record the rectangle and derive an upright box around it; some also build the view and
// projection from it. The visible rectangle is that box taken back through the inverse world
// matrix, so GR_D3D_UpdateVisibleBounds has to run before GR_D3D_GetVisibleBounds is relied on.
// Without a device the matrices stay as they are, while rectangles, bounds and depth are still
// recorded.
bool g_CullingOff = false;

namespace {

// View angles in this code are degrees; this factor turns them into radians for sin and cos.
constexpr float kDegToRad = 0.017453292f;
constexpr int kWorldStackSize = 51;

struct STransforms
{
    Matrix matrices[5] = {};
    SProjectionRecord projection = {true, 1.0f, 32000.0f, 1};
    SViewArea area = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    SViewBounds bounds = {};
    SViewBounds visible = {};
    bool visibleInvalid = true;
    float depth = 0.0f;
    Matrix worldStack[kWorldStackSize] = {};
    // Index of the top entry, not a count: -1 means empty and 50 means full.
    int worldDepth = -1;
};

// The function-local static is built on first use, so the state exists even for a caller that runs
// during static initialisation.
STransforms& T()
{
    static STransforms t;
    return t;
}

// The order matters: the second product reads the world x view result that the first has just
// written.
void RecomputeDerived()
{
    Matrix* m = T().matrices;
    Matrix_Multiply(&m[kMatrixWorldView], m[kMatrixWorld], m[kMatrixView]);
    Matrix_Multiply(&m[kMatrixWorldViewProjection], m[kMatrixWorldView], m[kMatrixProjection]);
}

// The built-in programs take the matrices at their next draw, a game shader at once.
void Upload()
{
    g_D3DStateManager.m_dirty |= kD3DDirtyMatrices;
    Shader_UploadMatrices();
}

// The eye sits over the centre of the rectangle at z -16000 and looks along +z, so z 0 lies 16000
// away, about the middle of the 1 to 32000 depth range. Rotation comes only from the up vector:
// angle 0 gives (0, 1, 0), angle 90 gives a = -pi/2 and up = (-1, 0, 0).
void ViewFor(float x, float y, float w, float h, float angle, Matrix* view)
{
    float a = -angle * kDegToRad;
    SVector3 eye = {x + w / 2.0f, y + h / 2.0f, -16000.0f};
    SVector3 target = {x + w / 2.0f, y + h / 2.0f, 0.0f};
    SVector3 up = {std::sin(a), std::cos(a), 0.0f};
    Matrix_LookAt(view, eye, target, up);
}

// Row vector (u, v, 0, 1) times m. With z at 0 the third row drops out, and the result is not
// divided by its w.
void Transform(const Matrix& m, float u, float v, float out[4])
{
    for (int c = 0; c < 4; c++)
        out[c] = u * m.m[c] + v * m.m[4 + c] + m.m[12 + c];
}

float Length3(const float a[4], const float b[4])
{
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    float sq = dx * dx + dy * dy + dz * dz;
    // A NaN sum fails the comparison too and yields 0.
    return sq > 0.0f ? std::sqrt(sq) : 0.0f;
}

} // namespace

void GR_D3D_SetMatrix(int kind, const Matrix& m)
{
    // The cast turns a negative kind into a huge value, so one test rejects both ends. The two
    // product matrices are refused as well, since they are only ever derived.
    if (!GR_D3D_HasDevice() || unsigned(kind) > kMatrixWorld) return;
    VertexBuilder_Flush();
    T().matrices[kind] = m;
    RecomputeDerived();
    Upload();
}

void GR_D3D_SetMatrixAndInvalidate(int kind, const Matrix& m)
{
    GR_D3D_SetMatrix(kind, m);
    GR_D3D_InvalidateVisibleBounds();
}

void GR_D3D_SetMatrices(const Matrix* world, const Matrix* view, const Matrix* projection)
{
    if (!GR_D3D_HasDevice()) return;
    VertexBuilder_Flush();
    Matrix* m = T().matrices;
    if (world != nullptr) m[kMatrixWorld] = *world;
    if (view != nullptr) m[kMatrixView] = *view;
    if (projection != nullptr) m[kMatrixProjection] = *projection;
    // With only a new projection, world x view is still valid and is reused; the full product
    // below is needed in every case.
    if (world != nullptr || view != nullptr)
        Matrix_Multiply(&m[kMatrixWorldView], m[kMatrixWorld], m[kMatrixView]);
    Matrix_Multiply(&m[kMatrixWorldViewProjection], m[kMatrixWorldView], m[kMatrixProjection]);
    Upload();
}

void GR_D3D_GetMatrix(int kind, Matrix* out)
{
    // An unknown kind leaves *out untouched.
    if (unsigned(kind) <= kMatrixWorldViewProjection) *out = T().matrices[kind];
}

void GR_D3D_InvalidateVisibleBounds()
{
    T().visibleInvalid = true;
}

// The world matrix is kept. GR_D3D_SetViewBounds has already marked the visible rectangle invalid,
// so the plain GR_D3D_SetMatrices is enough at the end.
void GR_D3D_SetViewArea(float x, float y, float w, float h, float angle)
{
    T().area = {x, y, w, h, angle};
    GR_D3D_SetViewBounds(x, y, w, h, angle);
    Matrix view, projection;
    ViewFor(x, y, w, h, angle, &view);
    T().projection = {true, 1.0f, 32000.0f, 1};
    // A negative height makes y grow downwards on the target.
    Matrix_Ortho(&projection, w, -h, 1.0f, 32000.0f);
    GR_D3D_SetMatrices(nullptr, &view, &projection);
}

void GR_D3D_StoreViewArea(float x, float y, float w, float h, float angle)
{
    T().area = {x, y, w, h, angle};
    GR_D3D_SetViewBounds(x, y, w, h, angle);
}

void GR_D3D_SetViewBounds(float x, float y, float w, float h, float angle)
{
    T().visibleInvalid = true; // the visible rectangle is derived from the bounds
    // An unrotated view is widened by 0.999 on each side: x 0 and w 640 give -0.999 to 640.999.
    if (std::fabs(angle) < 0.001f) {
        T().bounds = {x - 0.999f, y - 0.999f, x + w + 0.999f, y + h + 0.999f};
        return;
    }
    // Size of the upright box around the rotated rectangle, kept on the same centre. The absolute
    // values make it hold in every quadrant. For 640 x 480 at 0, 0 turned by 90 degrees, bw is 480
    // and bh is 640, so the box runs from 80 to 560 across and from -80 to 560 down.
    float a = angle * kDegToRad;
    float s = std::fabs(std::sin(a)), c = std::fabs(std::cos(a));
    float bw = c * w + s * h, bh = s * w + c * h;
    T().bounds = {x + (w - bw) / 2.0f, y + (h - bh) / 2.0f, x + (w + bw) / 2.0f, y + (h + bh) / 2.0f};
}

void GR_D3D_SetViewBoundsRect(const SViewBounds& bounds)
{
    T().bounds = bounds;
    T().visibleInvalid = true;
}

void GR_D3D_UpdateVisibleBounds()
{
    STransforms& t = T();
    if (!t.visibleInvalid) return;
    Matrix inverse = t.matrices[kMatrixWorld];
    Matrix44_Invert(&inverse); // a singular world matrix is used as it is
    const float xs[4] = {t.bounds.left, t.bounds.right, t.bounds.right, t.bounds.left};
    const float ys[4] = {t.bounds.top, t.bounds.top, t.bounds.bottom, t.bounds.bottom};
    SViewBounds v = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    const float* m = inverse.m;
    for (int i = 0; i < 4; i++) {
        float x = std::trunc(xs[i] * m[0] + ys[i] * m[4] + m[12]);
        float y = std::trunc(xs[i] * m[1] + ys[i] * m[5] + m[13]);
        v.left = std::fmin(v.left, x);
        v.top = std::fmin(v.top, y);
        v.right = std::fmax(v.right, x);
        v.bottom = std::fmax(v.bottom, y);
    }
    t.visible = v;
    t.visibleInvalid = false;
}

void GR_D3D_SetViewAreaFromMatrices(const Matrix& view, const Matrix& projection, const Matrix* inverseView,
                                    const Matrix* inverseViewProjection)
{
    // For row vectors this element feeds z into w, which marks a perspective projection. No single
    // rectangle follows from that, so the room size stands in, or 1 x 1 when it can't be had.
    if (projection.m[2 * 4 + 3] != 0.0f) {
        int w = 1, h = 1;
        if (!Room_GetCurrentSize(&w, &h)) w = h = 1;
        T().area = {0.0f, 0.0f, float(w), float(h), 0.0f};
        GR_D3D_SetViewBounds(0.0f, 0.0f, float(w), float(h), 0.0f);
        return;
    }
    Matrix iv, ivp;
    if (inverseView != nullptr) {
        iv = *inverseView;
    } else {
        iv = view;
        Matrix44_Invert(&iv);
    }
    if (inverseViewProjection != nullptr) {
        ivp = *inverseViewProjection;
    } else {
        Matrix_Multiply(&ivp, view, projection);
        Matrix44_Invert(&ivp);
    }
    // The middles of the four clip-space edges go back to world space; the distances between
    // opposite ones are the width and height of the view.
    float px1[4], pxm[4], py1[4], pym[4];
    Transform(ivp, 1.0f, 0.0f, px1);
    Transform(ivp, -1.0f, 0.0f, pxm);
    Transform(ivp, 0.0f, 1.0f, py1);
    Transform(ivp, 0.0f, -1.0f, pym);
    float width = Length3(px1, pxm), height = Length3(py1, pym);
    // The translation row of the inverse view is the camera position, taken as the centre of the
    // rectangle.
    float x = iv.m[12] - width / 2.0f, y = iv.m[13] - height / 2.0f;
    float dx = py1[0] - pym[0], dy = py1[1] - pym[1];
    float c = height != 0.0f ? dy / height : 0.0f;
    // Rounding can push the ratio just past 1, where acos would return NaN.
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    float angle = std::acos(c);
    // acos covers only half a turn, so the sign of dx picks the other half: dx = -height with dy =
    // 0 gives 90 degrees, which becomes 270.
    if (height != 0.0f && dx / height < 0.0f) angle = 6.2831855f - angle;
    angle = angle * 360.0f / 6.2831855f;
    T().area = {x, y, width, height, angle};
    GR_D3D_SetViewBounds(x, y, width, height, angle);
}

// Unlike GR_D3D_SetViewArea, this leaves the recorded area and bounds alone. The visible rectangle
// would still be derived from the former bounds, so the culling flag has to be set along with the
// matrices.
void GR_D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle)
{
    Matrix view, projection;
    ViewFor(x, y, w, h, angle, &view);
    GR_D3D_SetMatrixAndInvalidate(kMatrixView, view);
    T().projection = {true, 1.0f, 32000.0f, 1};
    Matrix_Ortho(&projection, w, -h, 1.0f, 32000.0f);
    GR_D3D_SetMatrixAndInvalidate(kMatrixProjection, projection);
    g_CullingOff = true;
}

// The limits mirror the eye distance in ViewFor: 16000 is as far as the far plane reaches.
float GR_D3D_ClampDepth(float value)
{
    return value < -16000.0f ? -16000.0f : (value > 16000.0f ? 16000.0f : value);
}

void GR_D3D_SetDepth(float depth)
{
    T().depth = GR_D3D_ClampDepth(depth);
}
float GR_D3D_GetDepth()
{
    return T().depth;
}
SViewArea GR_D3D_GetViewArea()
{
    return T().area;
}
SViewBounds GR_D3D_GetViewBounds()
{
    return T().bounds;
}
// Returns the last computed rectangle, which may be stale while the invalid flag is set.
SViewBounds GR_D3D_GetVisibleBounds()
{
    return T().visible;
}
bool GR_D3D_VisibleBoundsInvalid()
{
    return T().visibleInvalid;
}
SProjectionRecord GR_D3D_GetProjectionRecord()
{
    return T().projection;
}

// The cofactors go into inv first because m points into the matrix being replaced. They are
// already stored transposed, so the determinant takes the first row of m against the first column
// of inv. For a scale of 2 on x, y and z, inv[0] is 4 and det is 8, giving 0.5. Only an exact 0 is
// refused; a nearly singular matrix yields very large values.
bool Matrix44_Invert(Matrix* matrix)
{
    const float* m = matrix->m;
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) return false;
    for (int i = 0; i < 16; i++)
        matrix->m[i] = inv[i] / det;
    return true;
}

// Saves a copy of the current world matrix, which stays in force. A full stack returns false and
// stores nothing.
bool GR_D3D_WorldStackPush()
{
    STransforms& t = T();
    if (t.worldDepth >= kWorldStackSize - 1) return false;
    t.worldStack[++t.worldDepth] = t.matrices[kMatrixWorld];
    return true;
}

bool GR_D3D_WorldStackPop()
{
    STransforms& t = T();
    if (t.worldDepth < 0) return false;
    // The index drops before the call runs, but the reference stays good because the slot itself
    // is not cleared. True means an entry was taken; without a device the world matrix does not
    // change.
    GR_D3D_SetMatrixAndInvalidate(kMatrixWorld, t.worldStack[t.worldDepth--]);
    return true;
}

// Reloads the saved matrix and keeps it on the stack, so it can be restored again after further
// changes.
bool GR_D3D_WorldStackTop()
{
    STransforms& t = T();
    if (t.worldDepth < 0) return false;
    GR_D3D_SetMatrix(kMatrixWorld, t.worldStack[t.worldDepth]);
    return true;
}

// Drops the top entry without loading it, so the current world matrix stays and no flush is
// needed.
bool GR_D3D_WorldStackDiscard()
{
    STransforms& t = T();
    if (t.worldDepth < 0) return false;
    t.worldDepth--;
    return true;
}

bool GR_D3D_WorldStackIsEmpty()
{
    return T().worldDepth < 0;
}
void GR_D3D_WorldStackClear()
{
    // Only the index is reset; old entries are overwritten by later pushes and the current world
    // matrix is not touched.
    T().worldDepth = -1;
}
