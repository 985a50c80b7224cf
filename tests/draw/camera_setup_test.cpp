// Pointing a camera at a rectangle: every set-up, served from the cache of earlier views or
// built afresh, leaves the camera with exactly the matrices a fresh build gives.
#include "draw/camera_setup.h"

#include "draw/camera.h"
#include "draw_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SRect
{
    float x, y, width, height, angle;
};

std::vector<float> Elements(const Matrix& m)
{
    return std::vector<float>(std::begin(m.m), std::end(m.m));
}

// What a camera built directly at the rectangle holds.
void ExpectBuiltAt(const CCamera& camera, const SRect& r, const std::string& what)
{
    CCamera fresh;
    fresh.SetViewX(r.x);
    fresh.SetViewY(r.y);
    fresh.SetViewWidth(r.width);
    fresh.SetViewHeight(r.height);
    fresh.SetViewAngle(r.angle);
    fresh.BuildOrthoView();
    EXPECT_EQ(Elements(camera.GetViewMat()), Elements(fresh.GetViewMat())) << what;
    EXPECT_EQ(Elements(camera.GetProjMat()), Elements(fresh.GetProjMat())) << what;
    EXPECT_EQ(Elements(camera.GetInvViewProjMat()), Elements(fresh.GetInvViewProjMat())) << what;
    EXPECT_EQ((std::vector<float>{camera.GetViewX(), camera.GetViewY(), camera.GetViewWidth(),
                                  camera.GetViewHeight(), camera.GetViewAngle()}),
              (std::vector<float>{r.x, r.y, r.width, r.height, r.angle}))
        << what;
}

class CameraSetupTest : public DrawTest
{
  protected:
    void SetUp() override { StartAndClear(SmallGame()); }
};

TEST_F(CameraSetupTest, ChangedViewsGetNewMatricesAndRepeatedOnesTheSame)
{
    const SRect base{0, 0, 640, 480, 0};
    struct SCase
    {
        const char* what;
        SRect rect;
    } cases[] = {
        {"first set-up", base},
        {"the same again", base},
        {"moved right", {10, 0, 640, 480, 0}},
        {"moved down", {10, 5, 640, 480, 0}},
        {"narrower", {10, 5, 320, 480, 0}},
        {"shorter", {10, 5, 320, 240, 0}},
        {"turned", {10, 5, 320, 240, 30}},
        {"back to the first", base},
        {"moved by less than a pixel", {0.25f, 0, 640, 480, 0}},
    };
    CCamera camera;
    for (const SCase& c : cases) {
        Camera_SetupOrtho(c.rect.x, c.rect.y, c.rect.width, c.rect.height, c.rect.angle, &camera);
        ExpectBuiltAt(camera, c.rect, c.what);
    }
}

TEST_F(CameraSetupTest, AnotherCameraTakesTheViewAndEvictedViewsAreRebuilt)
{
    // More rectangles than the cache holds, then all of them again on other cameras.
    std::vector<SRect> rects;
    for (int i = 0; i < 20; i++)
        rects.push_back({float(i * 16), float(i), 320, 240, 0});
    CCamera first;
    for (const SRect& r : rects)
        Camera_SetupOrtho(r.x, r.y, r.width, r.height, r.angle, &first);
    for (size_t i = 0; i < rects.size(); i++) {
        CCamera other;
        const SRect& r = rects[i];
        Camera_SetupOrtho(r.x, r.y, r.width, r.height, r.angle, &other);
        ExpectBuiltAt(other, r, "rectangle " + std::to_string(i));
    }
}

} // namespace
