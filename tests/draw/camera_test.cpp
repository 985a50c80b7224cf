// Cameras: the table's ids and growth, matrices and their built-ins, scripts, the save
// block, and drawing through an applied camera.
#include "draw/camera.h"

#include "draw/draw_state.h"
#include "draw/primitives.h"
#include "draw_fixture.h"
#include "gfx/transforms.h"
#include "platform/buffer.h"
#include "value/ref_array.h"
#include "vm/instructions.h"
#include "vm/save_record.h"
#include "vm/vm_services.h"

#include <gtest/gtest.h>

namespace {

// Exercises cameras from both sides: through the script built-ins, as a game would call them, and
// directly on the manager and camera objects to see state the built-ins do not show. SetUp starts
// a game whose script adds one to a global, so that script runs can be counted. Most tests make a
// view with NewView, change it by id and read it back. The built-ins work on g_CameraManager,
// which already holds a default camera at 0, while the first test uses a manager of its own.
// Following and view port tests also enter a test room.
class CameraTest : public DrawTest
{
  protected:
    void SetUp() override
    {
        TestGame game = SmallGame();
        // The tests reach this script as kScriptIdBase. It reads the global before writing it, so
        // the initialiser below has to set it to 0 first.
        game.Script("scr_count", "push.v global.updates\npush.i 1\nadd.i.v\npop.v.v global.updates\n");
        game.GlobalInit("push.i 0\npop.v.i global.updates\n");
        game.Object("o_target");
        StartAndClear(game);
    }

    static int32_t NewView(double x, double y, double w, double h)
    {
        return int32_t(Real("camera_create_view", {N(x), N(y), N(w), N(h)}));
    }

    // Takes ownership of the value and frees it after copying the numbers out. A result that is
    // not an array gives an empty vector, which the callers' size checks catch.
    static std::vector<double> Reals(RValue v)
    {
        std::vector<double> out;
        if (RValue_Kind(v) == VALUE_ARRAY)
            for (int32_t i = 0; i < v.arr->m_length; i++)
                out.push_back(v.arr->Element(i)->real);
        RValue_Free(&v);
        return out;
    }

    // Accepts a list of whatever length, so a test can also hand over an array that is too short.
    // The caller receives the new array inside the returned value.
    static RValue MatrixValue(const std::vector<double>& elements)
    {
        auto* array = new RefDynamicArrayOfRValue();
        RValue v = RValue_MakeArray(array);
        array->Resize(int32_t(elements.size()));
        for (size_t i = 0; i < elements.size(); i++)
            RValue_SetReal(array->Element(int32_t(i)), elements[i]);
        return v;
    }
};

TEST_F(CameraTest, IdsAreSlotsThatDoubleTheTableAndAreReused)
{
    // A separate manager holds no default camera, so its ids start at 0.
    CCameraManager manager;
    EXPECT_EQ(manager.GetCapacity(), 1);
    // The first camera fits the single slot, the second doubles the table to 2, the third to 4,
    // and the fourth still fits.
    const int expectedCapacity[] = {1, 2, 4, 4};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(manager.CreateCamera()->GetID(), i);
        EXPECT_EQ(manager.GetCapacity(), expectedCapacity[i]);
    }
    manager.DestroyCamera(1);
    EXPECT_EQ(manager.GetCamera(1), nullptr);
    // The freed slot 1 is taken before the table grows again.
    EXPECT_EQ(manager.CreateCamera()->GetID(), 1);
    // Slot 10 is beyond the 4 slots and also beyond their double, 8. The expected capacity is then
    // 10 + 16 = 26.
    manager.InsertCamera(new CCamera(), 10);
    EXPECT_EQ(manager.GetCapacity(), 26);
    EXPECT_EQ(manager.GetCamera(10)->GetID(), 10);
    manager.InsertCamera(new CCamera(), 12); // within twice the capacity: doubles
    EXPECT_EQ(manager.GetCapacity(), 26);
    // Ids below zero or past the table are ignored.
    manager.DestroyCamera(-1);
    manager.DestroyCamera(77);
    EXPECT_EQ(manager.GetCameraIndex(12), 12);
}

TEST_F(CameraTest, GamesWithLayersHoldTheDefaultCameraAtZero)
{
    EXPECT_EQ(Real("camera_get_default", {}), 0);
    // The default camera already occupies slot 0, so the first one a script creates is 1.
    EXPECT_EQ(Real("camera_create", {}), 1);
    EXPECT_EQ(ErrorOf("camera_create", {N(1)}), "camera_create() - doesn't take any arguments");
    EXPECT_EQ(ErrorOf("camera_create_view", {N(1), N(2), N(3)}), "camera_create_view() - must have at least 4 arguments");
    EXPECT_EQ(ErrorOf("camera_get_view_border_x", {}), "camera_get_view_border_x() - wrong number of arguments");
    EXPECT_EQ(Real("camera_get_view_x", {N(99)}), -1);
    // No camera has id 99, so the default stays as it was.
    Do("camera_set_default", {N(99)});
    EXPECT_EQ(g_DefaultCameraId, 0);
}

TEST_F(CameraTest, CreateViewBuildsAnOrthographicViewAboutTheCentre)
{
    const int32_t id = NewView(0, 0, 320, 240);
    // A new view has no speed limit (-1), no border and no target.
    EXPECT_EQ(Real("camera_get_view_speed_x", {N(id)}), -1);
    EXPECT_EQ(Real("camera_get_view_speed_y", {N(id)}), -1);
    EXPECT_EQ(Real("camera_get_view_border_x", {N(id)}), 0);
    EXPECT_EQ(Real("camera_get_view_target", {N(id)}), -1);
    EXPECT_EQ(Real("camera_get_view_width", {N(id)}), 320);
    std::vector<double> view = Reals(Call("camera_get_view_mat", {N(id)}));
    ASSERT_EQ(view.size(), 16u);
    // Elements 12 and 13 hold the translation, the negated centre of the view: -(0 + 320 / 2) =
    // -160 and -(0 + 240 / 2) = -120.
    EXPECT_FLOAT_EQ(view[12], -160.0f);
    EXPECT_FLOAT_EQ(view[13], -120.0f);
    EXPECT_TRUE(g_CameraManager.GetCamera(id)->IsAxisAligned());
    // A new position asks for a rebuild, which the matrix getter makes.
    Do("camera_set_view_pos", {N(id), N(100), N(50)});
    view = Reals(Call("camera_get_view_mat", {N(id)}));
    // The centre moved with the position: -(100 + 160) = -260 and -(50 + 120) = -170.
    EXPECT_FLOAT_EQ(view[12], -260.0f);
    EXPECT_FLOAT_EQ(view[13], -170.0f);
}

TEST_F(CameraTest, ProjectionComesBackWithItsSecondColumnNegated)
{
    const int32_t id = NewView(0, 0, 64, 48);
    std::vector<double> m(16);
    // Sixteen different values, so an element in the wrong place or with the wrong sign shows up.
    for (int i = 0; i < 16; i++)
        m[size_t(i)] = i + 1;
    Do("camera_set_proj_mat", {N(id), MatrixValue(m)});
    const std::vector<double> got = Reals(Call("camera_get_proj_mat", {N(id)}));
    ASSERT_EQ(got.size(), 16u);
    // Elements 1, 5, 9 and 13 change sign, so 2, 6, 10 and 14 come back negative. A matrix read
    // here is therefore not the one that was set.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(got[size_t(i)], i % 4 == 1 ? -m[size_t(i)] : m[size_t(i)]) << "element " << i;
    EXPECT_FALSE(g_CameraManager.GetCamera(id)->IsAxisAligned());
    // A number in place of an array and an array of the wrong length are refused with different
    // messages.
    EXPECT_EQ(ErrorOf("camera_set_view_mat", {N(id), N(3)}),
              "camera_set_view_mat() - array invalid (has it been created properly?)");
    EXPECT_EQ(ErrorOf("camera_set_view_mat", {N(id), MatrixValue({1, 2, 3})}),
              "camera_set_view_mat() - must be 16 entries in array");
}

TEST_F(CameraTest, ScriptsAreIndexesOrMethods)
{
    const int32_t id = NewView(0, 0, 64, 48);
    EXPECT_EQ(ErrorOf("camera_set_begin_script", {N(id), Text("scr")}),
              "camera_set_begin_script :: invalid script reference");
    // The refused text must not have replaced the initial "no script" value.
    EXPECT_EQ(Real("camera_get_begin_script", {N(id)}), -1);
    RValue method = RValue_MakeUndefined();
    ASSERT_TRUE(Method_FromFunctionId(&method, kScriptIdBase));
    Do("camera_set_begin_script", {N(id), method});
    RValue back = Call("camera_get_begin_script", {N(id)});
    // A method comes back as an object, not as an index, and the caller has to free it. A script
    // set by number, below, comes back as that number.
    EXPECT_EQ(RValue_Kind(back), uint32_t(VALUE_OBJECT));
    RValue_Free(&back);
    Do("camera_set_end_script", {N(id), N(kScriptIdBase)});
    EXPECT_EQ(Real("camera_get_end_script", {N(id)}), kScriptIdBase);
}

TEST_F(CameraTest, UpdateRunsItsScriptOnTheScriptInstanceInsteadOfFollowing)
{
    const int32_t id = NewView(0, 0, 64, 48);
    Do("camera_set_update_script", {N(id), N(kScriptIdBase)});
    // With an update script set, the target is not followed; it is here to show that the script
    // takes precedence.
    Do("camera_set_view_target", {N(id), N(5)});
    // The updates run between StartRoom and ClearRoomCameras, which set up and end the cameras'
    // room state.
    g_CameraManager.StartRoom();
    // Running the script changes the event state for a while, so the value is noted here and
    // compared after two runs.
    const int32_t eventObject = g_EventState.eventObject;
    g_CameraManager.GetCamera(id)->Update();
    g_CameraManager.GetCamera(id)->Update();
    EXPECT_EQ(TestGame_GlobalReal("updates"), 2);
    EXPECT_EQ(g_EventState.eventObject, eventObject); // restored after each run
    g_CameraManager.ClearRoomCameras();
}

TEST_F(CameraTest, SaveBlockRoundTripsAndMethodsComeBackAsNone)
{
    const int32_t id = NewView(8, 16, 64, 48);
    Do("camera_set_view_angle", {N(id), N(30)});
    RValue method = RValue_MakeUndefined();
    ASSERT_TRUE(Method_FromFunctionId(&method, kScriptIdBase));
    Do("camera_set_begin_script", {N(id), method});
    Do("camera_set_end_script", {N(id), N(kScriptIdBase)});
    Do("camera_set_view_target", {N(id), N(100007)});
    // A copy, taken before Deserialise replaces the cameras. Reading it this way does not carry
    // out the rebuild the angle asked for, so the block is saved with that request pending.
    const Matrix viewBefore = g_CameraManager.GetCamera(id)->GetViewMat();
    Buffer_Standard buffer(256, eBuffer_Grow, 1);
    g_CameraManager.Serialise(&buffer);
    // Serialise leaves the position at the end of what it wrote, and the reader starts from the
    // current position.
    buffer.Seek(0, 0);
    CSaveReader in(&buffer);
    SSavedCameras saved;
    // Loading has two stages: ReadSaved parses the block into a plain structure, and Deserialise
    // then applies it. A block that fails to parse thus never reaches the live cameras.
    ASSERT_TRUE(CCameraManager::ReadSaved(in, &saved)) << in.Cause();
    g_CameraManager.Deserialise(saved);
    // Looked up again by id, because restoring replaces the camera objects.
    const CCamera* camera = g_CameraManager.GetCamera(id);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetViewX(), 8.0f);
    EXPECT_EQ(camera->GetViewAngle(), 30.0f);
    EXPECT_TRUE(camera->IsViewFromPosition()); // the angle asked for a rebuild, which is kept
    EXPECT_EQ(std::memcmp(&camera->GetViewMat(), &viewBefore, sizeof(Matrix)), 0);
    // A method has no index to save and comes back as "no script", while the end script's index
    // survives.
    EXPECT_EQ(Real("camera_get_begin_script", {N(id)}), -1);
    EXPECT_EQ(Real("camera_get_end_script", {N(id)}), kScriptIdBase);
    RValue target = Call("camera_get_view_target", {N(id)});
    EXPECT_EQ(RValue_Kind(target), uint32_t(VALUE_REF));
    // The target was set as a plain number and returns as an instance reference: the id in the low
    // 32 bits, the tag in the high 32.
    EXPECT_EQ(target.v32, 100007);
    EXPECT_EQ(uint32_t(uint64_t(target.v64) >> 32), kInstanceRefTag);
    EXPECT_EQ(Real("camera_get_default", {}), 0);
}

TEST_F(CameraTest, BrokenSaveBlocksAreRefusedWithoutChangingACamera)
{
    const int32_t id = NewView(8, 16, 64, 48);
    const int32_t capacity = g_CameraManager.GetCapacity();
    Buffer_Standard whole(256, eBuffer_Grow, 1);
    g_CameraManager.Serialise(&whole);
    struct SCase
    {
        const char* what;
        int32_t count;       // the first word: the table's capacity
        int32_t cut = 0;     // bytes taken off the end
        // Slot 0 holds camera 0, so a delta of 1 makes the stored id disagree with its slot.
        int32_t idDelta = 0; // added to the first camera's id
    };
    const SCase cases[] = {{"a count beyond the bytes", 1000000},
                           {"cut inside a camera", capacity, 5},
                           {"an id other than its slot", capacity, 0, 1}};
    for (const SCase& c : cases) {
        Buffer_Standard buffer(whole.m_usedSize, eBuffer_Fixed, 1);
        // Copies the good block without its last cut bytes, so each case has one defect.
        buffer.WriteBytes(whole.m_pData, 1, whole.m_usedSize - c.cut);
        const RValue count = RValue_MakeReal(c.count), firstId = RValue_MakeReal(c.idDelta);
        // Both words are written in each case. Where a case does not aim at one, it gets the value
        // it already had: the real capacity, or id 0.
        buffer.Poke(0, eBuffer_S32, &count);
        buffer.Poke(8, eBuffer_S32, &firstId); // slot 0 is present and holds camera 0
        buffer.Seek(0, 0);
        CSaveReader in(&buffer);
        SSavedCameras saved;
        EXPECT_FALSE(CCameraManager::ReadSaved(in, &saved)) << c.what;
        EXPECT_FALSE(in.Cause().empty()) << c.what;
        // ReadSaved fails before anything is applied, so the camera and the table size must be as
        // they were.
        EXPECT_NE(g_CameraManager.GetCamera(id), nullptr) << c.what;
        EXPECT_EQ(g_CameraManager.GetCapacity(), capacity) << c.what;
    }
}

TEST_F(CameraTest, AppliedCameraMapsItsViewOntoTheFrame)
{
    // The view has the size of the frame, so one unit is one pixel and the picture is just shifted
    // by (10, 20).
    const int32_t id = NewView(10, 20, kWidth, kHeight);
    Do("camera_apply", {N(id)});
    Matrix projection;
    GR_D3D_GetMatrix(kMatrixProjection, &projection);
    const Matrix& own = g_CameraManager.GetCamera(id)->GetProjMat();
    // Applying the camera flips the vertical scale of the projection and leaves the horizontal one
    // alone.
    EXPECT_EQ(projection.m[5], -own.m[5]);
    EXPECT_EQ(projection.m[0], own.m[0]);
    GR_Draw_SetColour(0x0000FF);
    GR_Draw_SetAlpha(1.0f);
    // Both corners are included: 10 to 13 and 20 to 23 land on pixels 0 to 3, so (4, 4) is the
    // first one outside on the diagonal.
    GR_Draw_RectangleSimple(10, 20, 13, 23, false);
    EXPECT_EQ(Pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(3, 3), 0xFF0000FFu);
    EXPECT_EQ(Pixel(4, 4), 0xFF000000u);
}

TEST_F(CameraTest, DestroyingTheActiveCameraLeavesNone)
{
    const int32_t id = NewView(0, 0, 64, 48);
    g_CameraManager.SetActiveCamera(id);
    EXPECT_EQ(Real("camera_get_active", {}), id);
    Do("camera_destroy", {N(id)});
    // The active id must not go on naming an empty slot.
    EXPECT_EQ(Real("camera_get_active", {}), -1);
    EXPECT_EQ(Real("camera_get_view_x", {N(id)}), -1);
}

TEST_F(CameraTest, FollowingKeepsTheTargetInsideTheBordersAndTheRoom)
{
    CTestRoom room;
    room.m_room.m_width = 640;
    room.m_room.m_height = 480;
    room.Enter();
    CTestInstances instances;
    struct SCase
    {
        const char* what;
        float viewWidth, border, speed, targetX, want;
    };
    // Each view starts at x 0. In the first case its right edge is held to the room: 640 - 800 =
    // -160. In the second, 300.7 is floored to 300 and 100 is taken off. In the last two the
    // target at 150 asks for 150 - 100 = 50, which a speed of 4 cuts to 4 and a negative speed
    // reaches at once.
    const SCase cases[] = {
        {"a view wider than the room ends at a negative x", 800, 0, -1, 300, -160},
        {"a border of half the view centres it on the floored x", 200, 100, -1, 300.7f, 200},
        {"the speed limits one update's move", 100, 0, 4, 150, 4},
        {"a negative speed jumps", 100, 0, -1, 150, 50},
    };
    for (const SCase& c : cases) {
        CInstance* target = instances.Make(0);
        target->m_x = c.targetX;
        // Inside the 100 high view already, so the vertical position gives no reason to move.
        target->m_y = 10;
        CCamera* camera = g_CameraManager.CreateCamera();
        camera->SetViewWidth(c.viewWidth);
        camera->SetViewHeight(100);
        camera->SetViewBorderX(c.border);
        camera->SetViewSpeedX(c.speed);
        camera->SetViewSpeedY(-1);
        camera->SetViewTarget(target->m_id);
        camera->Update();
        EXPECT_FLOAT_EQ(camera->GetViewX(), c.want) << c.what;
        // Following rebuilds the matrices itself, so no rebuild is left waiting.
        EXPECT_FALSE(camera->IsViewFromPosition()) << c.what;
        // The next case starts with a new camera and a single instance.
        g_CameraManager.DestroyCamera(camera->GetID());
        instances.Clear();
    }
    // By object: the first instance of the object's list that is live.
    CInstance* asleep = instances.Make(0, INSTF_DEACTIVATED);
    asleep->m_x = 400;
    CInstance* awake = instances.Make(0);
    awake->m_x = 150;
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->SetViewWidth(100);
    camera->SetViewHeight(100);
    camera->SetViewSpeedX(-1);
    camera->SetViewSpeedY(-1);
    // Here 0 is an object index, where the cases above gave an instance id.
    camera->SetViewTarget(0);
    camera->Update();
    EXPECT_FLOAT_EQ(camera->GetViewX(), 50.0f); // the sleeping instance at 400 would give 300
    instances.Clear();
}

TEST_F(CameraTest, ViewBuiltinsReadAndWriteTheRoomsViews)
{
    EXPECT_EQ(Real("view_get_xport", {N(0)}), -1); // no room
    EXPECT_EQ(Real("view_get_camera", {N(0)}), 0);
    // Without a room there is no view to write to, and the call must still return without an
    // error.
    Do("view_set_xport", {N(0), N(5)});
    CTestRoom room;
    room.Enter();
    struct SCase
    {
        const char* set;
        const char* get;
        double view, value, want;
    };
    // Ports round halves to the even number: 100.5 gives 100 and 101.5 gives 102. Visibility
    // rounds in the same way before it is taken as true or false.
    const SCase cases[] = {
        {"view_set_visible", "view_get_visible", 0, 0.5, 0}, // 0.5 rounds to 0
        {"view_set_visible", "view_get_visible", 0, 0.6, 1},
        {"view_set_wport", "view_get_wport", 0, 100.5, 100},
        {"view_set_wport", "view_get_wport", 0, 101.5, 102},
        {"view_set_xport", "view_get_xport", 9, 7, 7}, // outside 0..7: view 0
        {"view_set_hport", "view_get_hport", 3, 12, 12},
        {"view_set_camera", "view_get_camera", 7, 4, 4},
        {"view_set_surface_id", "view_get_surface_id", 1, -1, -1},
    };
    for (const SCase& c : cases) {
        Do(c.set, {N(c.view), N(c.value)});
        EXPECT_EQ(Real(c.get, {N(c.view)}), c.want) << c.set << " " << c.value;
    }
    // Reads the room directly. The getter sends view 9 to view 0 just as the setter does, so the
    // loop alone could not show where the 7 was stored.
    EXPECT_EQ(room.m_room.m_views[0].portX, 7);
    EXPECT_EQ(room.m_room.m_views[7].cameraId, 4);
}

} // namespace
