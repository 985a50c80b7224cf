// transforms.h: the five matrices every draw uses, the 2D view area and its bounds, the
// world-space rectangle sprite drawing culls against, the current drawing depth and the
// world-matrix stack. Row vectors throughout: a point is v x M, translation in row 4.
#pragma once

#include "platform/matrix.h"

enum EMatrixKind : int
{
    kMatrixView = 0,
    kMatrixProjection = 1,
    kMatrixWorld = 2,
    kMatrixWorldView = 3,
    kMatrixWorldViewProjection = 4,
};

struct SViewArea
{
    float x, y, width, height, angle;
};
struct SViewBounds
{
    float left, top, right, bottom;
};

void GR_D3D_SetMatrix(int kind, const Matrix& m);
void GR_D3D_SetMatrixAndInvalidate(int kind, const Matrix& m);
// Any of the three may be null.
void GR_D3D_SetMatrices(const Matrix* world, const Matrix* view, const Matrix* projection);
void GR_D3D_GetMatrix(int kind, Matrix* out);
void GR_D3D_InvalidateVisibleBounds();
void GR_D3D_SetViewArea(float x, float y, float w, float h, float angle);
void GR_D3D_SetViewBounds(float x, float y, float w, float h, float angle);
// The room renderer hands each view and the GUI passes their rectangle as it is.
void GR_D3D_SetViewBoundsRect(const SViewBounds& bounds);
// Records the view area and its bounds without touching the matrices (a perspective camera
// that shows exactly this rectangle).
void GR_D3D_StoreViewArea(float x, float y, float w, float h, float angle);
void GR_D3D_UpdateVisibleBounds();
// Either inverse may be null; it is then computed here.
void GR_D3D_SetViewAreaFromMatrices(const Matrix& view, const Matrix& projection, const Matrix* inverseView,
                                    const Matrix* inverseViewProjection);
void GR_D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void GR_D3D_SetDepth(float depth);
float GR_D3D_GetDepth();
float GR_D3D_ClampDepth(float value);

SViewArea GR_D3D_GetViewArea();
SViewBounds GR_D3D_GetViewBounds();
// Minimum x, minimum y, maximum x, maximum y of the view bounds in world-source space.
SViewBounds GR_D3D_GetVisibleBounds();
bool GR_D3D_VisibleBoundsInvalid();

// Inverse by cofactors; false and unchanged when the determinant is exactly 0.
bool Matrix44_Invert(Matrix* m);

bool GR_D3D_WorldStackPush();
bool GR_D3D_WorldStackPop();
bool GR_D3D_WorldStackTop();
bool GR_D3D_WorldStackDiscard();
bool GR_D3D_WorldStackIsEmpty();
void GR_D3D_WorldStackClear();

// Projection record: orthographic flag, near and far planes (1.0 and 32000.0 for 2D).
struct SProjectionRecord
{
    bool orthographic;
    float zNear, zFar;
    int ySign;
};
SProjectionRecord GR_D3D_GetProjectionRecord();

// The culling-off flag: set by the orthographic set-up of a surface copy and left set; while
// it is set, sprite drawing skips its visible-rectangle test.
extern bool g_CullingOff;
