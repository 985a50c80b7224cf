// camera_setup.cpp: a camera pointed at a rectangle. The view and projection are built
// afresh each time; a camera keeps no record of earlier set-ups.
#include "draw/camera_setup.h"

#include "draw/camera.h"
#include "gfx/transforms.h"
#include "platform/matrix.h"

#include <cmath>

namespace {

constexpr float kDegToRad = 0.017453292f;

} // namespace

void Camera_SetupOrtho(float x, float y, float width, float height, float angle, CCamera* camera)
{
    if (camera == nullptr) return;
    if (camera->IsAxisAligned()) {
        camera->SetViewX(x);
        camera->SetViewY(y);
        camera->SetViewWidth(width);
        camera->SetViewHeight(height);
        camera->SetViewAngle(angle);
        camera->BuildOrthoView();
        camera->Apply();
        return;
    }
    const float cx = x + width / 2.0f, cy = y + height / 2.0f, a = -angle * kDegToRad;
    Matrix view, projection;
    Matrix_LookAt(&view, {cx, cy, -width}, {cx, cy, 0.0f}, {std::sin(a), std::cos(a), 0.0f});
    camera->SetViewMat(view);
    Matrix_Perspective(&projection, 1.0f, -(height / width), 1.0f, 32000.0f); // z = 0 shows width x height
    camera->SetProjMat(projection);
    camera->Apply();
    GR_D3D_StoreViewArea(x, y, width, height, angle);
}

CCamera* CCameraManager::ApplyDefaultCamera(float x, float y, float width, float height, float angle)
{
    CCamera* previous = GetActiveCamera();
    CCamera* camera = GetCamera(g_DefaultCameraId);
    if (camera == nullptr) camera = GetFallbackCamera();
    Camera_SetupOrtho(x, y, width, height, angle, camera);
    SetActiveCamera(camera->GetID());
    return previous;
}
