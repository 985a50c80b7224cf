// The surface table and the surface target stack over the back-end render-target stack:
// ids, stack limits, resizing rules, read-back outside the surface and float targets.
#include "gfx/surface.h"

#include "draw/camera.h"
#include "game_fixture.h"
#include "gfx/tbitmap.h"
#include "gfx/texture.h"
#include "gfx/texture_backend.h"
#include "gfx/transforms.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test starts a small game, creates surfaces by id, and pushes and pops them as render
// targets, checking the surface layer against the back-end state beneath it. A push on slot 0 adds
// a stack entry that also saves the other slots and the view, and the matching pop puts them back.
// Refusals come in two forms: some calls throw a KVVXLException whose text is compared, others
// return false, -1 or null. Tests may leave surfaces alive or targets pushed, because TearDown
// frees them all.
class SurfaceTest : public GameTest
{
  protected:
    void SetUp() override { Start(SmallGame()); }

    // Some tests end with targets still pushed, the stack-limit one for instance, so the surfaces
    // are released here before the base class tears down the rest.
    void TearDown() override
    {
        Surface_FreeAll();
        GameTest::TearDown();
    }

    // The call is passed as a pointer so that it runs inside the try. The text is copied into a
    // std::string because the exception object ends with its handler. An empty result means
    // nothing was thrown; the call's own true or false is dropped.
    static std::string Raised(bool (*call)(int, int), int a, int b)
    {
        try {
            call(a, b);
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "";
    }

    // The same for a pop, which takes no arguments. A pop that succeeds does take an entry off, so
    // use this only where the stack should be empty.
    static std::string PopError()
    {
        try {
            Surface_PopTarget();
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "";
    }
};

TEST_F(SurfaceTest, IdsCountUpAndAreNotHandedOutAgain)
{
    // Passing -1 asks for a new id. The declarators run left to right, so a is created before b.
    const int a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    EXPECT_EQ(b, a + 1);
    Surface_Free(b, false);
    EXPECT_FALSE(Surface_Exists(b));
    // The freed id stays unused: with a = n and b = n + 1, the next surface gets n + 2.
    EXPECT_EQ(Surface_Create(4, 4, -1), b + 1);
    EXPECT_EQ(Surface_GetWidth(b), -1);
    // Re-creating an existing id keeps it; a failed creation takes the record away.
    EXPECT_EQ(Surface_Create(16, 2, a), a);
    EXPECT_EQ(Surface_GetWidth(a), 16);
    EXPECT_EQ(Surface_Create(0, 2, a), -1);
    EXPECT_FALSE(Surface_Exists(a));
    // An explicit id must already exist; it is not created on demand.
    EXPECT_EQ(Surface_Create(4, 4, 5000), -1);
}

TEST_F(SurfaceTest, TheStackHoldsSeventeenEntriesOverEightBackEndLevels)
{
    const int s = Surface_Create(8, 8, -1);
    const int start = GR_D3D_GetRenderTargetDepth();
    // Pushing the surface that is already the target adds an entry but uses no further back-end
    // level, so these pushes all fit although the back end has fewer levels.
    for (int i = 0; i < kSurfaceStackSize; i++)
        ASSERT_TRUE(Surface_PushTarget(0, s)) << i;
    EXPECT_EQ(GR_D3D_GetRenderTargetDepth(), start + 1); // only the first push changed the target
    // The capital S marks the limit of the surface stack itself. The lower-case message further
    // down belongs to the full back-end stack.
    EXPECT_EQ(
        Raised(Surface_PushTarget, 0, s),
        "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    // The refused push must not have added an entry: exactly kSurfaceStackSize pops succeed and
    // the next one throws.
    for (int i = 0; i < kSurfaceStackSize; i++)
        ASSERT_TRUE(Surface_PopTarget()) << i;
    EXPECT_EQ(GR_D3D_GetRenderTargetDepth(), start);
    EXPECT_EQ(PopError(), "Unbalanced surface stack. you are trying to pop a surface that has not been set.");

    // Distinct surfaces change the target each time: the back-end stack fills first, and the
    // refused push leaves both stacks as they were.
    int ids[9];
    for (int& id : ids)
        id = Surface_Create(4, 4, -1);
    // Levels in use before the test are subtracted. With eight levels and start at 0, ids[0] to
    // ids[7] are pushed, last is 7, and ids[8] is the one refused.
    for (int i = 0; i < kRenderTargetStackDepth - start; i++)
        ASSERT_TRUE(Surface_PushTarget(0, ids[i])) << i;
    const int last = kRenderTargetStackDepth - start - 1;
    EXPECT_EQ(
        Raised(Surface_PushTarget, 0, ids[last + 1]),
        "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    EXPECT_EQ(Surface_GetStackDepth(), last + 1);
    EXPECT_EQ(Surface_GetTarget(), ids[last]);
    EXPECT_TRUE(Surface_PopTarget());
    EXPECT_EQ(Surface_GetTarget(), ids[last - 1]);
    // Tried after a pop, so there is room and the unknown id is the only cause of the error.
    EXPECT_EQ(Raised(Surface_PushTarget, 0, 9999), "Trying to set a surface target that does not exist.");
}

TEST_F(SurfaceTest, OtherSlotsTakeNoEntryButTravelWithSlotZero)
{
    const int a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    // A slot number that is too high is refused with false, not with an exception.
    EXPECT_FALSE(Surface_PushTarget(4, a));
    ASSERT_TRUE(Surface_PushTarget(1, b));
    EXPECT_EQ(Surface_GetStackDepth(), 0);
    EXPECT_EQ(Surface_GetTargetExt(1), b);
    EXPECT_EQ(GR_D3D_GetRenderTarget(1), Texture_GetDeviceTexture(Surface_GetTexture(b)));
    ASSERT_TRUE(Surface_PushTarget(0, a));
    // b was bound to slot 1 when slot 0 was pushed, so the new entry carries it and b counts as on
    // the stack although it was never pushed on slot 0.
    EXPECT_TRUE(Surface_IsOnStack(b));
    EXPECT_TRUE(Surface_PushTarget(1, b)); // already there: nothing changes
    ASSERT_TRUE(Surface_PopTarget());
    EXPECT_EQ(Surface_GetTargetExt(1), b);
    EXPECT_EQ(Surface_GetTargetExt(7), -1);
}

TEST_F(SurfaceTest, ResizingIsRefusedAnywhereOnTheStack)
{
    const int deep = Surface_Create(8, 8, -1), top = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_PushTarget(0, deep));
    ASSERT_TRUE(Surface_PushTarget(0, top));
    // deep is no longer the current target, so checking only the top entry would miss it; the
    // whole stack has to be searched.
    try {
        Surface_Resize(deep, 4, 4);
        ADD_FAILURE() << "no error";
    } catch (const KVVXLException& e) {
        EXPECT_STREQ(e.Message(),
                     "Surface in use via surface_set_target(). It can not be resized until it has been "
                     "removed from the surface stack.");
    }
    Surface_PopTarget();
    Surface_PopTarget();
    EXPECT_TRUE(Surface_Resize(deep, 32, 16));
    EXPECT_EQ(Surface_GetWidth(deep), 32);
    EXPECT_EQ(Surface_GetHeight(deep), 16);
    EXPECT_FALSE(Surface_Resize(999, 4, 4));
}

TEST_F(SurfaceTest, ReadingOutsideTheSurfaceLeavesZeros)
{
    const int s = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_PushTarget(0, s));
    // Red is the low byte here: FF, then green 22, blue 33 and alpha FF. Red and blue differ, so
    // swapped channels would show.
    GR_D3D_Clear(0xFF3322FFu, 1.0f, 3);
    ASSERT_TRUE(Surface_PopTarget());
    CCaptureConsole console(g_DebugConsole);
    // The block covers surface x and y from -2 to 1. Bitmap pixel (2, 2) is therefore surface
    // pixel (0, 0), while (1, 3) is surface (-1, 1), outside, and stays zero.
    TBitmap* bitmap = Surface_GetPixels(s, -2, -2, 4, 4);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(console.m_text,
              "Trying to grab data from outside surface bounds: x = -2, y = -2, w = 4, h = 4\n");
    const uint8_t* p = bitmap->Pixels();
    // Builds the value from single bytes, so the result does not depend on the machine's byte
    // order.
    auto pixel = [&](int x, int y) {
        const uint8_t* q = p + size_t(y) * bitmap->Pitch() + size_t(x) * 4;
        return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
    };
    EXPECT_EQ(pixel(3, 3), 0xFF3322FFu);
    EXPECT_EQ(pixel(2, 2), 0xFF3322FFu);
    EXPECT_EQ(pixel(1, 3), 0u);
    EXPECT_EQ(pixel(0, 0), 0u);
    delete bitmap;
    TBitmap* outside = Surface_GetPixels(s, 20, 20, 2, 2); // nothing inside: all zero
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->Pixels()[3], 0);
    delete outside;
    EXPECT_EQ(Surface_GetPixels(999, 0, 0, 2, 2), nullptr);
}

TEST_F(SurfaceTest, FloatTargetsHoldTheirRedChannel)
{
    for (int kind : {1, 2}) {
        const int s = Surface_CreateExt(4, 4, -1, kind);
        ASSERT_GE(s, 0) << kind;
        ASSERT_TRUE(Surface_PushTarget(0, s));
        GR_D3D_Clear(0xFF0000FFu, 1.0f, 3);
        ASSERT_TRUE(Surface_PopTarget());
        // The float value 1.0 has to come back as byte 255, in red (byte 0) and in alpha (byte 3).
        TBitmap* bitmap = Surface_GetPixels(s, 1, 1, 1, 1);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->Pixels()[0], 255) << kind;
        EXPECT_EQ(bitmap->Pixels()[3], 255) << kind;
        delete bitmap;
    }
}

TEST_F(SurfaceTest, FreeingAllEmptiesTheStack)
{
    const int start = GR_D3D_GetRenderTargetDepth();
    const int a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_PushTarget(0, a));
    ASSERT_TRUE(Surface_PushTarget(0, b));
    // Slot 2 has no stack entry of its own, so emptying the stack alone is not enough; the slot
    // must be cleared as well.
    ASSERT_TRUE(Surface_PushTarget(2, a));
    Surface_FreeAll();
    EXPECT_EQ(Surface_GetStackDepth(), 0);
    EXPECT_EQ(GR_D3D_GetRenderTargetDepth(), start);
    EXPECT_EQ(GR_D3D_GetRenderTarget(2), nullptr);
    EXPECT_FALSE(Surface_Exists(a));
    EXPECT_EQ(Surface_GetApplicationSurface(), kNoApplicationSurface);
}

TEST_F(SurfaceTest, FreeingABoundSurfaceUnbindsIt)
{
    const int a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    const int start = GR_D3D_GetRenderTargetDepth();
    ASSERT_TRUE(Surface_PushTarget(0, a));
    Surface_Free(a, true); // pops the stack once
    EXPECT_EQ(Surface_GetStackDepth(), 0);
    EXPECT_EQ(GR_D3D_GetRenderTargetDepth(), start);
    ASSERT_TRUE(Surface_PushTarget(1, b)); // no entry to pop: the slot is let go
    Surface_Free(b, true);
    // Both layers must let go: the surface side answers -1 and the back end null.
    EXPECT_EQ(Surface_GetTargetExt(1), -1);
    EXPECT_EQ(GR_D3D_GetRenderTarget(1), nullptr);
}

TEST_F(SurfaceTest, TheActiveCameraComesBackAfterASurface)
{
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->SetViewX(100);
    camera->SetViewY(50);
    camera->SetViewWidth(kWidth);
    camera->SetViewHeight(kHeight);
    camera->BuildOrthoView();
    // The camera is made active and applied before the push, so that its view at (100, 50) is what
    // the push saves.
    g_CameraManager.SetActiveCamera(camera->GetID());
    camera->Apply();
    const int s = Surface_Create(16, 8, -1);
    ASSERT_TRUE(Surface_PushTarget(0, s));
    // The surface is seen through the default camera, whole.
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), g_CameraManager.GetCamera(g_DefaultCameraId));
    SViewArea area = GR_D3D_GetViewArea();
    EXPECT_NEAR(area.x, 0.0f, 1e-3);
    EXPECT_NEAR(area.width, 16.0f, 1e-3);
    ASSERT_TRUE(Surface_PopTarget());
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), camera);
    area = GR_D3D_GetViewArea();
    EXPECT_NEAR(area.x, 100.0f, 1e-3);
    EXPECT_NEAR(area.y, 50.0f, 1e-3);

    // A camera destroyed while saved on the stack is forgotten: its view comes back through
    // the default camera.
    ASSERT_TRUE(Surface_PushTarget(0, s));
    // The stack entry still refers to this camera, so the pop must notice that it is gone and not
    // make it active again.
    g_CameraManager.DestroyCamera(camera->GetID());
    ASSERT_TRUE(Surface_PopTarget());
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), g_CameraManager.GetCamera(g_DefaultCameraId));
    area = GR_D3D_GetViewArea();
    EXPECT_NEAR(area.x, 100.0f, 1e-3);
    EXPECT_NEAR(area.y, 50.0f, 1e-3);
    g_CameraManager.SetActiveCamera(-1);
}

TEST_F(SurfaceTest, TheApplicationSurfaceAnswersFromItsOwnSize)
{
    const int s = Surface_Create(20, 10, -1);
    Surface_SetApplicationSurface(s);
    EXPECT_EQ(Surface_GetWidth(s), 20);
    Surface_Free(s, false); // not without force
    EXPECT_TRUE(Surface_Exists(s));
    // The texture goes but the record stays, so the id still exists while its size and texture
    // fall back.
    Surface_DropTexture(s);
    EXPECT_EQ(Surface_GetWidth(s), 1); // no texture: 1 x 1
    EXPECT_EQ(Surface_GetTexture(s), -1);
    Surface_Free(s, true);
    EXPECT_FALSE(Surface_Exists(s));
}

// Games without layers have no cameras: the stack keeps the view area itself.
class SurfaceViewAreaTest : public SurfaceTest
{
  protected:
    // The version is changed in the header before Start, which is why the base SetUp, starting the
    // unchanged game, is not called.
    void SetUp() override
    {
        TestGame game = SmallGame();
        game.Header().major = 1;
        Start(game);
    }
};

TEST_F(SurfaceViewAreaTest, TheViewAreaComesBackAfterASurface)
{
    GR_D3D_SetViewArea(30, 40, kWidth, kHeight, 0);
    const int s = Surface_Create(16, 8, -1);
    ASSERT_TRUE(Surface_PushTarget(0, s));
    // There is no default camera to switch to here, so the push sets the 16-wide view area
    // directly and the pop must restore all of the old one.
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), nullptr);
    EXPECT_NEAR(GR_D3D_GetViewArea().width, 16.0f, 1e-3);
    ASSERT_TRUE(Surface_PopTarget());
    const SViewArea area = GR_D3D_GetViewArea();
    EXPECT_NEAR(area.x, 30.0f, 1e-3);
    EXPECT_NEAR(area.y, 40.0f, 1e-3);
    EXPECT_NEAR(area.width, float(kWidth), 1e-3);
}

} // namespace
