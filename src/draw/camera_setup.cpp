// camera_setup.cpp: a camera pointed at a rectangle. Axis-aligned set-ups go through a small
// cache of recently built views: the surface stack and the renderer point cameras at the
// same few rectangles every frame, and a hit saves building and inverting the matrices.
#include "draw/camera_setup.h"

#include "draw/camera.h"
#include "gfx/transforms.h"
#include "platform/matrix.h"
#include "runtime/run_timing.h"

#include <cmath>

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr int kCacheEntries = 16;
constexpr float kSameView = 1e-5f;

struct SCameraCacheEntry
{
    CCamera camera;
    int64_t stamp = -1; // frame counter at its last use; -1: free
};

SCameraCacheEntry* CameraCache()
{
    static SCameraCacheEntry entries[kCacheEntries];
    return entries;
}

bool Near(float a, float b)
{
    return std::fabs(a - b) <= kSameView;
}

bool SameView(const CCamera& c, float x, float y, float width, float height, float angle)
{
    return Near(c.GetViewHeight(), height) && Near(c.GetViewWidth(), width) && Near(c.GetViewX(), x) &&
           Near(c.GetViewY(), y) && Near(c.GetViewAngle(), angle);
}

// The first free entry, else the one used longest ago (the lowest index among equals).
SCameraCacheEntry* EntryToReplace()
{
    SCameraCacheEntry* entries = CameraCache();
    SCameraCacheEntry* oldest = &entries[0];
    for (int i = 0; i < kCacheEntries; i++) {
        if (entries[i].stamp == -1) return &entries[i];
        if (entries[i].stamp < oldest->stamp) oldest = &entries[i];
    }
    return oldest;
}

void SetupAxisAligned(float x, float y, float width, float height, float angle, CCamera* camera)
{
    SCameraCacheEntry* entries = CameraCache();
    for (int i = 0; i < kCacheEntries; i++) {
        SCameraCacheEntry& entry = entries[i];
        if (entry.stamp == -1 || !SameView(entry.camera, x, y, width, height, angle)) continue;
        entry.stamp = g_FrameCounter;
        camera->CopyViewFrom(entry.camera);
        camera->Apply();
        return;
    }
    camera->SetViewX(x);
    camera->SetViewY(y);
    camera->SetViewWidth(width);
    camera->SetViewHeight(height);
    camera->SetViewAngle(angle);
    camera->BuildOrthoView();
    camera->Apply();
    SCameraCacheEntry* entry = EntryToReplace();
    entry->camera.CopyViewFrom(*camera);
    entry->stamp = g_FrameCounter;
}

} // namespace

void Camera_SetupOrtho(float x, float y, float width, float height, float angle, CCamera* camera)
{
    if (camera == nullptr) return;
    if (camera->IsAxisAligned()) {
        SetupAxisAligned(x, y, width, height, angle, camera);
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
