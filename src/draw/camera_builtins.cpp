// camera_builtins.cpp: the camera_* built-ins over g_CameraManager and the view_* built-ins
// over the current room's view records (an index outside 0..7 addresses view 0). The camera built-ins start from the result -1 and
// check their own argument count; an id that names no camera does nothing and leaves -1.
#include "draw/camera.h"
#include "draw/draw_builtins.h"
#include "gfx/transforms.h"
#include "room/room.h"
#include "runtime/run_state.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <climits>
#include <cmath>

namespace {

// Both directions share this count, so an array returned by camera_get_view_mat has the length
// that camera_set_view_mat asks for.
constexpr int kMatrixElements = 16;

// The camera named by argument 0 after the count check; null (result -1) otherwise.
CCamera* CameraArgument(RValue& result, int argc, RValue* args, int want)
{
    // The -1 goes in before the checks, so a wrong argument count and an unknown id both leave it.
    // A caller that gets a camera overwrites it only if it has something to return, which means
    // the setters answer -1 on success too.
    RValue_SetReal(&result, -1.0);
    if (!KVCheckArgCount(argc, want)) return nullptr;
    // Argument 0 is read only once the count has been checked, since a call without arguments has
    // nothing there.
    return g_CameraManager.GetCamera(KVGetInt32(args, 0));
}

// Fills a fresh array and puts it in the result last. The script gets a copy of the matrix, so
// writing to the array's elements does not change the camera.
void SetMatrixResult(RValue& result, const Matrix& m)
{
    auto* array = new RefDynamicArrayOfRValue();
    RValue made = RValue_MakeArray(array);
    array->Resize(kMatrixElements);
    for (int i = 0; i < kMatrixElements; i++)
        RValue_SetReal(array->Element(i), double(m.m[i]));
    // The result still holds the -1 from CameraArgument here. It is released before being
    // overwritten, so the function also suits a result that already holds something.
    RValue_Free(&result);
    result = made;
}

// The 16 elements of the array at args[1], read as floats; false after raising.
bool MatrixArgument(RValue* args, const char* name, Matrix* out)
{
    // Nothing here checks that args[1] exists. Callers must first have passed CameraArgument with
    // a count of 2, as both matrix setters do.
    const RValue& value = args[1];
    // The kind is tested first, so arr is read only from a value that really is an array.
    if (RValue_Kind(value) != VALUE_ARRAY || value.arr == nullptr) {
        KVError("%s() - array invalid (has it been created properly?)", name);
        return false;
    }
    RefDynamicArrayOfRValue* array = value.arr;
    // The matrix has to be one flat array. Four nested rows of four have a length of 4 and are
    // turned down.
    if (array->m_length != kMatrixElements) {
        KVError("%s() - must be 16 entries in array", name);
        return false;
    }
    // The array's items are laid out like an argument list, so the argument reader can convert
    // each element by its index.
    for (int i = 0; i < kMatrixElements; i++)
        out->m[i] = KVGetFloat(array->m_items, i);
    return true;
}

void F_CameraCreate(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    RValue_SetReal(&result, -1.0);
    if (argc != 0) {
        KVError("camera_create() - doesn't take any arguments");
        return;
    }
    RValue_SetReal(&result, g_CameraManager.CreateCamera()->GetID());
}

// Arguments past the fourth are optional and positional: angle, target, speed x and y, border x
// and y. Each has its own default, so a call with six arguments sets the rectangle, angle and
// target and leaves the speeds at -1 (unlimited) and the borders at 0.
void F_CameraCreateView(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    if (argc < 4) {
        KVError("camera_create_view() - must have at least 4 arguments");
        return;
    }
    CCamera* camera = g_CameraManager.CreateCamera();
    RValue_SetReal(&result, camera->GetID());
    camera->SetViewX(KVGetFloat(args, 0));
    camera->SetViewY(KVGetFloat(args, 1));
    camera->SetViewWidth(KVGetFloat(args, 2));
    camera->SetViewHeight(KVGetFloat(args, 3));
    camera->SetViewAngle(argc > 4 ? KVGetFloat(args, 4) : 0.0f);
    camera->SetViewTarget(argc > 5 ? KVGetInt32(args, 5) : -1);
    camera->SetViewSpeedX(argc > 6 ? KVGetFloat(args, 6) : -1.0f);
    camera->SetViewSpeedY(argc > 7 ? KVGetFloat(args, 7) : -1.0f);
    camera->SetViewBorderX(argc > 8 ? KVGetFloat(args, 8) : 0.0f);
    camera->SetViewBorderY(argc > 9 ? KVGetFloat(args, 9) : 0.0f);
    // This has to come after the setters, which only store, because the matrices are built from
    // the rectangle and the angle. Building here rather than setting the rebuild flag gives the
    // new camera matching matrices from the start.
    camera->BuildViewMatFromRect();
}

void F_CameraDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(&result, -1.0);
    if (!KVCheckArgCount(argc, 1)) return;
    const int32_t id = KVGetInt32(args, 0);
    CCamera* camera = g_CameraManager.GetCamera(id);
    // The camera is deselected while it still exists, so it is no longer the active one when
    // DestroyCamera gets it. The null test matters when no camera is active: an unknown id gives
    // null too, and the two would compare equal.
    if (camera != nullptr && camera == g_CameraManager.GetActiveCamera()) g_CameraManager.SetActiveCamera(-1);
    g_CameraManager.DestroyCamera(id);
}

void F_CameraApply(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CCamera* camera = CameraArgument(result, argc, args, 1)) camera->Apply();
}

void F_CameraGetActive(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const CCamera* camera = g_CameraManager.GetActiveCamera();
    RValue_SetReal(&result, camera != nullptr ? camera->GetID() : -1);
}

// The stored id is looked up in the table instead of being returned directly, so an id whose slot
// has become empty gives -1.
void F_CameraGetDefault(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const CCamera* camera = g_CameraManager.GetCamera(g_DefaultCameraId);
    RValue_SetReal(&result, camera != nullptr ? camera->GetID() : -1);
}

void F_CameraSetDefault(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    const int32_t id = KVGetInt32(a.Get(), 0);
    // An id that names no camera keeps the previous default. Only the id changes here; view slot 0
    // is filled from it by BindViewCameras.
    if (g_CameraManager.GetCamera(id) != nullptr) g_DefaultCameraId = id;
}

void F_CameraSetViewMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CCamera* camera = CameraArgument(result, argc, args, 2);
    Matrix m;
    // The camera test comes first because it also proves that args[1] is there. A rejected array
    // leaves the camera as it was, with any pending rebuild still pending.
    if (camera == nullptr || !MatrixArgument(args, "camera_set_view_mat", &m)) return;
    // A pending rebuild is done first, which clears the flag. If camera_set_view_pos had left the
    // flag set, the next rebuild would replace the matrix stored below with one made from the
    // rectangle.
    camera->RebuildIfNeeded();
    camera->SetViewMat(m);
}

void F_CameraSetProjMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CCamera* camera = CameraArgument(result, argc, args, 2);
    Matrix m;
    if (camera == nullptr || !MatrixArgument(args, "camera_set_proj_mat", &m)) return;
    // The rebuild makes the projection as well as the view, and chooses orthographic or
    // perspective by the current projection. Run after SetProjMat, it would overwrite the new
    // matrix.
    camera->RebuildIfNeeded();
    camera->SetProjMat(m);
}

void F_CameraSetBeginScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The value is passed on unchecked. SetBeginScript validates it and uses the name given here
    // in its error message.
    if (CCamera* camera = CameraArgument(result, argc, args, 2))
        camera->SetBeginScript(args[1], "camera_set_begin_script");
}

void F_CameraSetEndScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CCamera* camera = CameraArgument(result, argc, args, 2)) camera->SetEndScript(args[1], "camera_set_end_script");
}

void F_CameraSetUpdateScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CCamera* camera = CameraArgument(result, argc, args, 2))
        camera->SetUpdateScript(args[1], "camera_set_update_script");
}

// Two float fields of the camera from arguments 1 and 2; a position or size change asks for
// a rebuild of the view.
template <void (CCamera::*SetFirst)(float), void (CCamera::*SetSecond)(float), bool kRebuild>
void F_CameraSetPair(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CCamera* camera = CameraArgument(result, argc, args, 3);
    if (camera == nullptr) return;
    (camera->*SetFirst)(KVGetFloat(args, 1));
    (camera->*SetSecond)(KVGetFloat(args, 2));
    // The fields change at once but the matrices wait for the next use, so setting position and
    // then size costs one rebuild. Speed and border only steer following and do not enter the
    // matrices, so they pass false.
    if (kRebuild) camera->SetRebuildView();
}

void F_CameraSetViewAngle(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CCamera* camera = CameraArgument(result, argc, args, 2);
    if (camera == nullptr) return;
    camera->SetViewAngle(KVGetFloat(args, 1));
    camera->SetRebuildView();
}

// An object index, an instance id or an instance reference's id; negative: none.
void F_CameraSetViewTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CCamera* camera = CameraArgument(result, argc, args, 2)) camera->SetViewTarget(KVGetInt32(args, 1));
}

void F_CameraGetViewMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CCamera* camera = CameraArgument(result, argc, args, 1);
    if (camera == nullptr) return;
    // Without this, a script that moved the camera and then read the matrix would get the one from
    // before the move.
    camera->RebuildIfNeeded();
    SetMatrixResult(result, camera->GetViewMat());
}

// The projection as Apply hands it on: its second column negated.
void F_CameraGetProjMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CCamera* camera = CameraArgument(result, argc, args, 1);
    if (camera == nullptr) return;
    camera->RebuildIfNeeded();
    // A copy by value, so the sign change below does not touch the camera's own projection.
    Matrix m = camera->GetProjMat();
    // Touches elements 1, 5, 9 and 13. camera_set_proj_mat passes its array on without this sign
    // change.
    for (int row = 0; row < 4; row++)
        m.m[4 * row + 1] = -m.m[4 * row + 1];
    SetMatrixResult(result, m);
}

void F_CameraGetBeginScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The copy replaces the -1 already in the result. A camera without a begin script also gives
    // -1, so the script cannot tell that case from an unknown id.
    if (CCamera* camera = CameraArgument(result, argc, args, 1)) RValue_Copy(&result, &camera->GetBeginScript());
}

void F_CameraGetEndScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CCamera* camera = CameraArgument(result, argc, args, 1)) RValue_Copy(&result, &camera->GetEndScript());
}

void F_CameraGetUpdateScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CCamera* camera = CameraArgument(result, argc, args, 1))
        RValue_Copy(&result, &camera->GetUpdateScript());
}

// One handler per float field of the camera.
template <float (CCamera::*Get)() const> void F_CameraGetField(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The float is widened to double, so a field set to 0.1 reads back as about 0.100000001. The
    // target is an integer and has its own handler below.
    if (const CCamera* camera = CameraArgument(result, argc, args, 1)) RValue_SetReal(&result, double((camera->*Get)()));
}

// A target of 0 or more comes back as an instance reference, object indexes included.
void F_CameraGetViewTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CCamera* camera = CameraArgument(result, argc, args, 1);
    if (camera == nullptr) return;
    const int32_t target = camera->GetViewTarget();
    // A negative target stays a plain number, so no target (-1) looks the same as an unknown
    // camera. Target 5, an object index, comes back as a reference with id 5.
    if (target < 0)
        RValue_SetReal(&result, target);
    else
        result = RValue_MakeRef(target, kInstanceRefTag);
}

// The view record of argument 0 (outside 0..7: view 0) in the current room; null without one.
SRoomViewRecord* ViewArgument(RValue* args)
{
    int32_t view = KVGetInt32(args, 0);
    if (view < 0 || view >= kRoomViewCount) view = 0;
    // The room is looked up on each call and the returned pointer leads into its own view array,
    // so setters change the room directly. The pointer should not be kept beyond the call.
    CRoom* room = g_Run.currentRoom;
    return room != nullptr ? &room->m_views[view] : nullptr;
}

// Nearest, halves to even; out of range as the truncating conversion gives it.
int32_t RoundToInt(double value)
{
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(value);
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined. NaN fails the comparison and, like infinity, gives INT32_MIN; so does exactly
    // -2147483648, for which that is the right value.
    return std::fabs(rounded) < 2147483648.0 ? int32_t(rounded) : INT32_MIN;
}

// Getters give the field as a real, -1 without a room (view_get_camera 0).
template <int32_t SRoomViewRecord::*Field, int kNoRoom>
void F_ViewGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    const SRoomViewRecord* view = ViewArgument(a.Get());
    RValue_SetReal(&result, view != nullptr ? view->*Field : kNoRoom);
}

void F_ViewGetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<1> a(argc, args);
    const SRoomViewRecord* view = ViewArgument(a.Get());
    // Three outcomes: 1 visible, 0 hidden, -1 without a room. A script that treats the result as a
    // truth value should allow for the -1.
    RValue_SetReal(&result, view != nullptr ? (view->visible ? 1 : 0) : -1);
}

// Setters store the value rounded; a port change marks the visible rectangle for
// recomputation, with or without a room.
template <int32_t SRoomViewRecord::*Field, bool kPort>
void F_ViewSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    SRoomViewRecord* view = ViewArgument(a.Get());
    const int32_t value = RoundToInt(KVGetReal(a.Get(), 1));
    // The value is stored without a lookup, so view_set_camera accepts an id that names no camera.
    if (view != nullptr) view->*Field = value;
    // Comes after the store, so a recomputation sees the new port.
    if (kPort) GR_D3D_InvalidateVisibleBounds();
}

void F_ViewSetVisible(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    CFixedArgs<2> a(argc, args);
    SRoomViewRecord* view = ViewArgument(a.Get());
    const int32_t value = RoundToInt(KVGetReal(a.Get(), 1));
    // The test is on the rounded value: 0.5 rounds to 0 and hides the view, 0.6 rounds to 1 and
    // shows it, and negative numbers hide it.
    if (view != nullptr) view->visible = value > 0;
}

} // namespace

void Camera_RegisterBuiltins()
{
    Function_Add("camera_create", F_CameraCreate, 0);
    // Registered with 4, the required arguments; the handler itself reads up to ten.
    Function_Add("camera_create_view", F_CameraCreateView, 4);
    Function_Add("camera_destroy", F_CameraDestroy, 1);
    Function_Add("camera_apply", F_CameraApply, 1);
    Function_Add("camera_get_active", F_CameraGetActive, 0);
    Function_Add("camera_get_default", F_CameraGetDefault, 0);
    Function_Add("camera_set_default", F_CameraSetDefault, 1);
    Function_Add("camera_set_view_mat", F_CameraSetViewMat, 2);
    Function_Add("camera_set_proj_mat", F_CameraSetProjMat, 2);
    Function_Add("camera_set_update_script", F_CameraSetUpdateScript, 2);
    Function_Add("camera_set_begin_script", F_CameraSetBeginScript, 2);
    Function_Add("camera_set_end_script", F_CameraSetEndScript, 2);
    // The last template argument decides whether the change asks for a rebuild: true for position
    // and size here, false for speed and border below.
    Function_Add("camera_set_view_pos", F_CameraSetPair<&CCamera::SetViewX, &CCamera::SetViewY, true>, 3);
    Function_Add("camera_set_view_size", F_CameraSetPair<&CCamera::SetViewWidth, &CCamera::SetViewHeight, true>, 3);
    Function_Add("camera_set_view_speed", F_CameraSetPair<&CCamera::SetViewSpeedX, &CCamera::SetViewSpeedY, false>,
                 3);
    Function_Add("camera_set_view_border",
                 F_CameraSetPair<&CCamera::SetViewBorderX, &CCamera::SetViewBorderY, false>, 3);
    Function_Add("camera_set_view_angle", F_CameraSetViewAngle, 2);
    Function_Add("camera_set_view_target", F_CameraSetViewTarget, 2);
    Function_Add("camera_get_view_mat", F_CameraGetViewMat, 1);
    Function_Add("camera_get_proj_mat", F_CameraGetProjMat, 1);
    Function_Add("camera_get_update_script", F_CameraGetUpdateScript, 1);
    Function_Add("camera_get_begin_script", F_CameraGetBeginScript, 1);
    Function_Add("camera_get_end_script", F_CameraGetEndScript, 1);
    Function_Add("camera_get_view_x", F_CameraGetField<&CCamera::GetViewX>, 1);
    Function_Add("camera_get_view_y", F_CameraGetField<&CCamera::GetViewY>, 1);
    Function_Add("camera_get_view_width", F_CameraGetField<&CCamera::GetViewWidth>, 1);
    Function_Add("camera_get_view_height", F_CameraGetField<&CCamera::GetViewHeight>, 1);
    Function_Add("camera_get_view_speed_x", F_CameraGetField<&CCamera::GetViewSpeedX>, 1);
    Function_Add("camera_get_view_speed_y", F_CameraGetField<&CCamera::GetViewSpeedY>, 1);
    Function_Add("camera_get_view_border_x", F_CameraGetField<&CCamera::GetViewBorderX>, 1);
    Function_Add("camera_get_view_border_y", F_CameraGetField<&CCamera::GetViewBorderY>, 1);
    Function_Add("camera_get_view_angle", F_CameraGetField<&CCamera::GetViewAngle>, 1);
    Function_Add("camera_get_view_target", F_CameraGetViewTarget, 1);
    // The second template argument is the answer without a room: 0 for the camera, -1 for the
    // other fields.
    Function_Add("view_get_camera", F_ViewGet<&SRoomViewRecord::cameraId, 0>, 1);
    Function_Add("view_get_visible", F_ViewGetVisible, 1);
    Function_Add("view_get_xport", F_ViewGet<&SRoomViewRecord::portX, -1>, 1);
    Function_Add("view_get_yport", F_ViewGet<&SRoomViewRecord::portY, -1>, 1);
    Function_Add("view_get_wport", F_ViewGet<&SRoomViewRecord::portWidth, -1>, 1);
    Function_Add("view_get_hport", F_ViewGet<&SRoomViewRecord::portHeight, -1>, 1);
    Function_Add("view_get_surface_id", F_ViewGet<&SRoomViewRecord::surfaceId, -1>, 1);
    // Camera and surface ids do not move the port, so they pass false and leave the visible bounds
    // alone; the four port fields pass true.
    Function_Add("view_set_camera", F_ViewSet<&SRoomViewRecord::cameraId, false>, 2);
    Function_Add("view_set_visible", F_ViewSetVisible, 2);
    Function_Add("view_set_xport", F_ViewSet<&SRoomViewRecord::portX, true>, 2);
    Function_Add("view_set_yport", F_ViewSet<&SRoomViewRecord::portY, true>, 2);
    Function_Add("view_set_wport", F_ViewSet<&SRoomViewRecord::portWidth, true>, 2);
    Function_Add("view_set_hport", F_ViewSet<&SRoomViewRecord::portHeight, true>, 2);
    Function_Add("view_set_surface_id", F_ViewSet<&SRoomViewRecord::surfaceId, false>, 2);
}
