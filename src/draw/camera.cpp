// camera.cpp: see camera.h. Lookups by id happen several times per view per frame, so the
// last slot found and the nine view slots answer them before any scan of the table.
#include "draw/camera.h"

#include "gfx/surface.h"
#include "gfx/transforms.h"
#include "platform/buffer.h"
#include "room/current_room.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/event_state.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "value/gc.h"
#include "value/method_call.h"
#include "value/object_conversion.h"
#include "vm/argument_readers.h"
#include "vm/save_record.h"
#include "vm/script.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>

// Keeps the cameras in a growing table where a camera's id is its slot, and turns each one's view
// rectangle into view and projection matrices. Update runs a camera's script or follows its
// target, then Apply hands the matrices to the renderer. The manager owns the cameras; the active,
// fallback and view-slot pointers merely refer to them, so deletion goes through DestroyAt, which
// clears them. Scripts that are methods belong to the collector, so cameras are also freed by a
// hook at its shutdown. StartRoom must come before scripts can run, as it makes their instance.
CCameraManager g_CameraManager;
// Stays -1, which finds no camera, until CreateDefaultCamera has run.
int32_t g_DefaultCameraId = -1;

namespace {

constexpr float kDegToRad = 0.017453292f;

const Matrix kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

Matrix Inverse(const Matrix& m)
{
    Matrix inverse = m;
    Matrix44_Invert(&inverse); // a singular matrix stays as it is
    return inverse;
}

// Room y grows downward on the render target.
Matrix FlipY(const Matrix& projection)
{
    // Elements 1, 5, 9 and 13 are negated in a copy, so the camera's own projection and its
    // inverses stay unflipped.
    Matrix flipped = projection;
    for (int row = 0; row < 4; row++)
        flipped.m[4 * row + 1] = -flipped.m[4 * row + 1];
    return flipped;
}

bool IsScriptIndexKind(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

// The kind is tested first because obj holds an object pointer just for that kind.
bool IsMethod(const RValue& value)
{
    return RValue_Kind(value) == VALUE_OBJECT && KVObject_IsScriptRef(value.obj);
}

// The run of one camera script sees event_object as the camera's id.
class CEventObjectScope
{
  public:
    explicit CEventObjectScope(int32_t object) : m_saved(g_EventState.eventObject)
    {
        g_EventState.eventObject = object;
    }
    // Restoring in the destructor covers every way out of RunScript, and lets a script run inside
    // another event hand back the outer value.
    ~CEventObjectScope() { g_EventState.eventObject = m_saved; }
    CEventObjectScope(const CEventObjectScope&) = delete;
    CEventObjectScope& operator=(const CEventObjectScope&) = delete;

  private:
    int32_t m_saved;
};

// Live: neither deleted, nor deactivated, nor waiting for its destruction.
bool Followable(const CInstance* instance)
{
    return instance != nullptr && instance->IsLive();
}

// The floored position of the instance a camera follows: below 100000 the target is an
// object and the instance the first live one of its list; from 100000 an instance id.
bool FollowedPosition(int32_t target, float* x, float* y)
{
    // Deactivated or dying instances at the head of an object's list are passed over. The outputs
    // are written just when a live instance is found.
    const CInstance* found = nullptr;
    if (target < kInstanceIdBase) {
        const CObjectResource* object = Object_Get(target);
        for (auto* node = object != nullptr ? object->m_instances.m_pFirst : nullptr; node != nullptr && found == nullptr;
             node = node->m_pNext)
            if (Followable(node->m_pObj)) found = node->m_pObj;
    } else if (const CInstance* instance = Instance_Find(target); Followable(instance)) {
        found = instance;
    }
    if (found == nullptr) return false;
    *x = std::floor(found->m_x);
    *y = std::floor(found->m_y);
    return true;
}

// The camera ids of the current room's eight views; false without a room.
bool CurrentRoomViewCameras(int32_t ids[kRoomViewCount])
{
    const CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return false;
    for (int32_t view = 0; view < kRoomViewCount; view++)
        ids[view] = room->m_views[view].cameraId;
    return true;
}

// May run more than once: a later run finds empty slots and no script instance, and has nothing
// left to free.
void FreeCamerasAtCollectorShutdown()
{
    g_CameraManager.FreeAll();
}

} // namespace

// ---- CCamera ------------------------------------------------------------------------------

CCamera::CCamera()
    : m_projection(kIdentity), m_view(kIdentity), m_viewProjection(kIdentity), m_inverseProjection(kIdentity),
      m_inverseView(kIdentity), m_inverseViewProjection(kIdentity), m_beginScript(RValue_MakeReal(-1)),
      m_endScript(RValue_MakeReal(-1)), m_updateScript(RValue_MakeReal(-1))
{
}

CCamera::~CCamera()
{
    // The proxy can outlive the camera, so it must let go of it before the script values are
    // released.
    if (m_proxy != nullptr) m_proxy->Detach();
    RValue_Free(&m_beginScript);
    RValue_Free(&m_endScript);
    RValue_Free(&m_updateScript);
}

// Takes the matrices as they stand, with no recomputation. Speeds, borders, target and scripts
// stay this camera's own.
void CCamera::CopyViewFrom(const CCamera& other)
{
    m_projection = other.m_projection;
    m_view = other.m_view;
    m_viewProjection = other.m_viewProjection;
    m_inverseProjection = other.m_inverseProjection;
    m_inverseView = other.m_inverseView;
    m_inverseViewProjection = other.m_inverseViewProjection;
    m_viewX = other.m_viewX;
    m_viewY = other.m_viewY;
    m_viewWidth = other.m_viewWidth;
    m_viewHeight = other.m_viewHeight;
    m_angle = other.m_angle;
}

// Must follow every change of m_view or m_projection, since the product, its inverse and
// m_axisAligned depend on both. The view is applied before the projection.
void CCamera::DeriveAfterChange()
{
    Matrix_Multiply(&m_viewProjection, m_view, m_projection);
    m_inverseViewProjection = Inverse(m_viewProjection);
    const float* p = m_projection.m;
    const float* v = m_view.m;
    // A perspective term in p[11], or any mixing of depth with x and y, clears the flag. The
    // view's x and y terms are not tested, so turning the camera by m_angle leaves it set.
    m_axisAligned = p[11] == 0.0f && p[4] == 0.0f && p[8] == 0.0f && p[1] == 0.0f && p[9] == 0.0f &&
                    p[2] == 0.0f && p[6] == 0.0f && v[2] == 0.0f && v[6] == 0.0f;
}

void CCamera::SetProjMat(const Matrix& projection)
{
    m_projection = projection;
    m_inverseProjection = Inverse(projection);
    DeriveAfterChange();
}

void CCamera::SetViewMat(const Matrix& view)
{
    m_view = view;
    m_inverseView = Inverse(view);
    DeriveAfterChange();
}

// Looks straight at the centre of the rectangle from z = -16000 with a depth range of 32000, so z
// from -16000 to 16000 is in view. A rectangle at x 100, 640 wide, has its centre at 420.
void CCamera::BuildOrthoView()
{
    const float cx = m_viewX + m_viewWidth / 2.0f, cy = m_viewY + m_viewHeight / 2.0f;
    // The angle turns the up vector: 0 gives (0, 1, 0) and 90 gives (-1, 0, 0).
    const float a = -m_angle * kDegToRad;
    Matrix view, projection;
    Matrix_LookAt(&view, {cx, cy, -16000.0f}, {cx, cy, 0.0f}, {std::sin(a), std::cos(a), 0.0f});
    Matrix_Ortho(&projection, m_viewWidth, m_viewHeight, 0.0f, 32000.0f);
    SetViewMat(view);
    SetProjMat(projection);
    m_rebuildView = false;
}

// The eye stands back by the view's width instead of a fixed distance. For a 640 by 480 view it is
// at z = -640, and the height passed to the projection is -480 / 640 = -0.75.
void CCamera::BuildPerspectiveView()
{
    const float cx = m_viewX + m_viewWidth / 2.0f, cy = m_viewY + m_viewHeight / 2.0f;
    const float a = -m_angle * kDegToRad;
    Matrix view, projection;
    Matrix_LookAt(&view, {cx, cy, -m_viewWidth}, {cx, cy, 0.0f}, {std::sin(a), std::cos(a), 0.0f});
    Matrix_Perspective(&projection, 1.0f, -m_viewHeight / m_viewWidth, 1.0f, 32000.0f);
    SetViewMat(view);
    SetProjMat(projection);
    m_rebuildView = false;
}

void CCamera::BuildViewMatFromRect()
{
    // The projection now in place picks the kind: element 11 is 0 without a perspective term, as
    // in the identity a new camera starts with. Either way, matrices set by hand are replaced.
    if (m_projection.m[11] == 0.0f)
        BuildOrthoView();
    else
        BuildPerspectiveView();
}

void CCamera::RebuildIfNeeded()
{
    if (m_rebuildView) BuildViewMatFromRect();
}

void CCamera::Apply()
{
    // Brings the matrices up to date before they are read. The view area below takes the unflipped
    // projection; the flipped one goes just to SetMatrices.
    RebuildIfNeeded();
    GR_D3D_SetViewAreaFromMatrices(m_view, m_projection, &m_inverseView, &m_inverseViewProjection);
    const Matrix projection = FlipY(m_projection);
    GR_D3D_SetMatrices(nullptr, &m_view, &projection);
}

void CCamera::Update()
{
    // A script takes the place of following, even when it could not run for want of an instance.
    // The rebuild afterwards picks up a change the script left pending.
    if (!RunScript(m_updateScript)) FollowTarget();
    RebuildIfNeeded();
}

// Works in a fixed order: keep the target inside the borders, clamp to the room, then limit the
// speed. As the speed limit comes last, a slow camera may stay outside the room for some frames.
void CCamera::FollowTarget()
{
    float ix, iy;
    // A negative target means nothing to follow. The order of the tests matters, as ix and iy are
    // set just when the second one succeeds.
    if (m_target < 0 || !FollowedPosition(m_target, &ix, &iy)) return;
    const float width = m_viewWidth, height = m_viewHeight;
    // Moves one axis as little as needed. With position 0, size 640 and border 32, a target at 620
    // gives 620 + 32 - 640 = 12, while one at 300 leaves the view alone. A border of 320 or more
    // always centres.
    auto follow = [](float position, float size, float border, float target) {
        if (2.0f * border >= size) return target - size / 2.0f; // centred
        if (target - border < position) return target - border;
        if (position + size < target + border) return target + border - size;
        return position;
    };
    float nx = std::fmax(0.0f, follow(m_viewX, width, m_borderX, ix));
    float ny = std::fmax(0.0f, follow(m_viewY, height, m_borderY, iy));
    int roomWidth, roomHeight;
    if (Room_GetCurrentSize(&roomWidth, &roomHeight)) {
        // After the clamp at 0: a view wider than the room ends at a negative x.
        if (float(roomWidth) < width + nx) nx = float(roomWidth) - width;
        if (float(roomHeight) < height + ny) ny = float(roomHeight) - height;
    }
    // A negative speed means no limit and 0 holds the view still. At speed 5, a move from 100 to
    // 120 stops at 105.
    auto limit = [](float to, float from, float speed) {
        if (speed < 0.0f) return to;
        if (to < from - speed) return from - speed;
        if (to > from + speed) return from + speed;
        return to;
    };
    m_viewX = limit(nx, m_viewX, m_speedX);
    m_viewY = limit(ny, m_viewY, m_speedY);
    // The position was written straight to the fields, so the matrices are rebuilt here. This
    // happens even when the view did not move, so a followed target overrides a view matrix set by
    // hand.
    BuildViewMatFromRect();
}

// Returns true when a script is set, which tells Update to skip following. Unset, undefined and
// the number -1 count as no script.
bool CCamera::RunScript(const RValue& script)
{
    const uint32_t kind = RValue_Kind(script);
    if (kind == VALUE_UNSET || kind == VALUE_UNDEFINED) return false;
    CEventObjectScope eventObject(m_id);
    const bool method = IsMethod(script);
    // A method is left out of the -1 test because it is an object and has no script index.
    if (!method && RValue_ToInt32(&script) == -1) return false;
    // Scripts run on the manager's script instance; before a room has made one they count
    // as run without running.
    CInstance* self = g_CameraManager.GetScriptInstance();
    if (self == nullptr) return true;
    RValue result = RValue_MakeUndefined();
    if (method)
        Method_Call(self, &result, script, 0, nullptr);
    else
        Script_Call(RValue_ToInt32(&script), self, self, 0, &result, nullptr);
    // The return value is not used, but it may hold a reference that has to be released.
    RValue_Free(&result);
    return true;
}

// A refused value leaves the slot's earlier script in place.
void CCamera::SetScript(RValue* slot, const RValue& script, const char* builtinName)
{
    if (Script_CheckRef(script, builtinName)) StoreScript(slot, script);
}

void CCamera::StoreScript(RValue* slot, const RValue& script)
{
    // A method is a collector object, so the first one stored gives the camera its proxy. A camera
    // that holds just script numbers goes without.
    if (IsMethod(script) && m_proxy == nullptr) {
        m_proxy = new Camera_GCProxy(this);
        GC_AddShutdownHook(FreeCamerasAtCollectorShutdown);
    }
    // The owner has to be in place before the copy, so that the stored method is tied to this
    // camera's proxy.
    CGCOwnerScope owner(m_proxy);
    RValue_Copy(slot, &script);
}

void CCamera::SetBeginScript(const RValue& script, const char* builtinName)
{
    SetScript(&m_beginScript, script, builtinName);
}

void CCamera::SetEndScript(const RValue& script, const char* builtinName)
{
    SetScript(&m_endScript, script, builtinName);
}

void CCamera::SetUpdateScript(const RValue& script, const char* builtinName)
{
    SetScript(&m_updateScript, script, builtinName);
}

// The values were checked when first set, so they go straight to StoreScript, which gives this
// camera a proxy of its own if one is a method.
void CCamera::CopyScriptsFrom(const CCamera& other)
{
    StoreScript(&m_beginScript, other.m_beginScript);
    StoreScript(&m_endScript, other.m_endScript);
    StoreScript(&m_updateScript, other.m_updateScript);
}

// Each script slot must be pushed here: a method missed out could be collected while the camera
// still holds it.
void CCamera::MarkCollectorValues(uint32_t*, int32_t) const
{
    RValue_PushToMarkStack(&m_beginScript);
    RValue_PushToMarkStack(&m_endScript);
    RValue_PushToMarkStack(&m_updateScript);
}

// The order and width of the fields must match CCameraManager::ReadSaved and its record size, so a
// change here needs the same change there.
void CCamera::Serialise(IBuffer* buffer) const
{
    CSaveWriter out(buffer);
    out.S32(m_id);
    for (const Matrix* m : {&m_projection, &m_view, &m_viewProjection, &m_inverseProjection, &m_inverseView,
                            &m_inverseViewProjection})
        for (float element : m->m)
            out.F32(element);
    for (float v : {m_viewX, m_viewY, m_viewWidth, m_viewHeight, m_speedX, m_speedY, m_borderX, m_borderY, m_angle})
        out.F32(v);
    out.S32(m_target);
    // A method has no number to save, so it is written as -1 and the loaded camera has no script
    // in that slot.
    for (const RValue* script : {&m_beginScript, &m_endScript, &m_updateScript})
        out.S32(IsMethod(*script) ? -1 : RValue_ToInt32(script));
    out.Flag(m_axisAligned);
    out.Flag(m_rebuildView);
}

// Restores the derived matrices and flags as saved instead of working them out again. Both arrays
// must keep the order used in Serialise.
void CCamera::Deserialise(const SSavedCamera& saved)
{
    m_id = saved.id;
    Matrix* matrices[] = {&m_projection, &m_view, &m_viewProjection, &m_inverseProjection, &m_inverseView,
                          &m_inverseViewProjection};
    for (int i = 0; i < 6; i++)
        *matrices[i] = saved.matrices[i];
    float* view[] = {&m_viewX, &m_viewY, &m_viewWidth, &m_viewHeight, &m_speedX, &m_speedY, &m_borderX, &m_borderY,
                     &m_angle};
    for (int i = 0; i < 9; i++)
        *view[i] = saved.view[i];
    m_target = saved.target;
    RValue* scripts[] = {&m_beginScript, &m_endScript, &m_updateScript};
    for (int i = 0; i < 3; i++)
        RValue_SetReal(scripts[i], saved.scripts[i]);
    m_axisAligned = saved.axisAligned;
    m_rebuildView = saved.rebuildView;
}

// Tests the kind and not whether the script exists. The number -1 passes, which is how a script is
// taken off a camera.
bool Script_CheckRef(const RValue& value, const char* name)
{
    if (IsScriptIndexKind(RValue_Kind(value)) || IsMethod(value)) return true;
    KVError("%s :: invalid script reference", name);
    return false;
}

// ---- CCameraManager -----------------------------------------------------------------------

CCameraManager::CCameraManager()
{
    // Starts at 1 and not 0 because a full table grows by doubling, and twice 0 would stay 0.
    Grow(1);
}

// At exit the collector has freed every object already: the cameras forgot their handles
// then, and the script instance is only forgotten.
CCameraManager::~CCameraManager()
{
    DestroyAll();
    m_scriptInstance = nullptr;
    delete[] m_cameras;
}

void CCameraManager::Grow(int32_t capacity)
{
    // The trailing parentheses set the new slots to null, which marks them free. Capacity must not
    // be below the present one, as all the old slots are copied.
    auto** cameras = new CCamera*[size_t(capacity)]();
    if (m_cameras != nullptr) std::memcpy(cameras, m_cameras, sizeof(CCamera*) * size_t(m_capacity));
    delete[] m_cameras;
    m_cameras = cameras;
    m_capacity = capacity;
}

int32_t CCameraManager::PlaceInFreeSlot(CCamera* camera)
{
    int32_t index = -1;
    for (int32_t i = m_firstFree; i < m_capacity && index < 0; i++)
        if (m_cameras[i] == nullptr) index = i;
    if (index < 0) {
        // A full table puts the camera in the first new slot: at capacity 4 it gets index 4 and
        // the table grows to 8.
        index = m_capacity;
        Grow(m_capacity * 2);
    }
    m_cameras[index] = camera;
    camera->SetID(index);
    // A new camera is usually asked for next, so GetCamera will find it without a scan.
    m_lastFound = index;
    return index;
}

CCamera* CCameraManager::CreateCamera()
{
    auto* camera = new CCamera();
    PlaceInFreeSlot(camera);
    GC_AddShutdownHook(FreeCamerasAtCollectorShutdown);
    return camera;
}

// Takes ownership of the camera, which is deleted when the index cannot be used. An index of -1
// asks for any free slot.
void CCameraManager::InsertCamera(CCamera* camera, int32_t index)
{
    if (index == -1) {
        PlaceInFreeSlot(camera);
        return;
    }
    // Doubles for a near index and leaves 16 spare for a far one: at capacity 4, index 5 gives 8
    // slots and index 40 gives 56.
    if (index >= m_capacity) Grow(index >= 2 * m_capacity ? index + 16 : 2 * m_capacity);
    if (index < 0 || index >= m_capacity) {
        delete camera; // an index outside the table cannot hold it
        return;
    }
    const bool replaced = m_cameras[index] != nullptr;
    if (replaced) DestroyAt(index);
    camera->SetID(index);
    m_cameras[index] = camera;
    // DestroyAt emptied the view slots that held the old camera, so they are looked up again to
    // find its replacement.
    if (replaced) BindViewCameras();
}

CCamera* CCameraManager::GetCamera(int32_t id)
{
    // The remembered slot is a hint, so its range, contents and id are all tested before it is
    // used.
    if (m_lastFound >= 0 && m_lastFound < m_capacity && m_cameras[m_lastFound] != nullptr &&
        m_cameras[m_lastFound]->GetID() == id)
        return m_cameras[m_lastFound];
    for (CCamera* camera : m_viewSlots)
        if (camera != nullptr && camera->GetID() == id) return camera;
    if (id == -1) return nullptr;
    const int32_t index = GetCameraIndex(id);
    return index >= 0 ? m_cameras[index] : nullptr;
}

// Compares the stored ids instead of using the id as an index, so an id beyond the table gives -1
// without reading past the end.
int32_t CCameraManager::GetCameraIndex(int32_t id)
{
    if (id == -1) return -1;
    for (int32_t i = 0; i < m_capacity; i++) {
        if (m_cameras[i] != nullptr && m_cameras[i]->GetID() == id) {
            m_lastFound = i;
            return i;
        }
    }
    return -1;
}

// An unknown id leaves no active camera instead of keeping the previous one.
CCamera* CCameraManager::SetActiveCamera(int32_t id)
{
    m_active = GetCamera(id);
    return m_active;
}

CCamera* CCameraManager::GetFallbackCamera()
{
    // DestroyAt resets m_fallback, so a destroyed fallback is replaced at the next request.
    if (m_fallback == nullptr) m_fallback = CreateCamera();
    return m_fallback;
}

// The slot must hold a camera. Every pointer the manager keeps to it is cleared here, as a missed
// one would dangle; callers rebind the views themselves where needed.
void CCameraManager::DestroyAt(int32_t index)
{
    CCamera* camera = m_cameras[index];
    if (m_active == camera) m_active = nullptr;
    if (m_fallback == camera) m_fallback = nullptr;
    for (CCamera*& slot : m_viewSlots)
        if (slot == camera) slot = nullptr;
    delete camera;
    m_cameras[index] = nullptr;
    if (m_lastFound == index) m_lastFound = -1;
}

void CCameraManager::DestroyCamera(int32_t id)
{
    const int32_t index = GetCameraIndex(id);
    if (index < 0) return;
    // Surfaces are told while the camera still exists, and the views are bound again once it is
    // gone.
    Surface_ForgetCamera(id);
    DestroyAt(index);
    BindViewCameras();
}

CCamera* CCameraManager::CloneCamera(int32_t id)
{
    const CCamera* source = GetCamera(id);
    if (source == nullptr) return nullptr;
    // Creating a camera may grow the table, but that moves just the pointers, so source stays
    // good.
    CCamera* camera = CreateCamera();
    camera->SetViewX(source->GetViewX());
    camera->SetViewY(source->GetViewY());
    camera->SetViewWidth(source->GetViewWidth());
    camera->SetViewHeight(source->GetViewHeight());
    camera->SetViewSpeedX(source->GetViewSpeedX());
    camera->SetViewSpeedY(source->GetViewSpeedY());
    camera->SetViewBorderX(source->GetViewBorderX());
    camera->SetViewBorderY(source->GetViewBorderY());
    camera->SetViewAngle(source->GetViewAngle());
    camera->SetViewTarget(source->GetViewTarget());
    camera->CopyScriptsFrom(*source);
    // Goes through the setters, so the clone works out its inverses and combined matrix from these
    // two.
    camera->SetViewMat(source->GetViewMat());
    camera->SetProjMat(source->GetProjMat());
    // ClearRoomCameras destroys clones, unless the keep flag copied below is set.
    camera->SetClone(true);
    camera->SetKeep(source->GetKeep());
    return camera;
}

void CCameraManager::BindViewCameras()
{
    // Emptied before the lookups, because GetCamera searches these slots too. Without a current
    // room they stay empty.
    std::fill(std::begin(m_viewSlots), std::end(m_viewSlots), nullptr);
    int32_t viewCameras[kRoomViewCount];
    if (!CurrentRoomViewCameras(viewCameras)) return;
    // Slot 0 is the default camera and slots 1 to 8 are the room's views, so view 0 lands in slot
    // 1.
    m_viewSlots[0] = GetCamera(g_DefaultCameraId);
    for (int32_t view = 0; view < kRoomViewCount; view++)
        m_viewSlots[view + 1] = viewCameras[view] != -1 ? GetCamera(viewCameras[view]) : nullptr;
}

void CCameraManager::CreateCameraFromView(SRoomViewRecord* view)
{
    CCamera* camera = CreateCamera();
    camera->SetViewX(view->viewX);
    camera->SetViewY(view->viewY);
    camera->SetViewWidth(view->viewWidth);
    camera->SetViewHeight(view->viewHeight);
    camera->SetViewSpeedX(float(view->speedHorizontal));
    camera->SetViewSpeedY(float(view->speedVertical));
    camera->SetViewBorderX(float(view->borderHorizontal));
    camera->SetViewBorderY(float(view->borderVertical));
    camera->SetViewTarget(view->objectIndex);
    camera->BuildOrthoView();
    // The id written back is what BindViewCameras later reads from the room; the view slots are
    // not changed here.
    view->cameraId = camera->GetID();
}

void CCameraManager::StartRoom()
{
    if (m_scriptInstance == nullptr) {
        m_scriptInstance = new CInstance(0.0f, 0.0f, 0, Object_GetInternalIndex(), false);
        // Nothing the collector follows need refer to this instance, so it is pinned as a root
        // until ForgetScriptInstance.
        GC_AddRoot(m_scriptInstance);
        GC_AddShutdownHook(FreeCamerasAtCollectorShutdown);
    }
    BindViewCameras();
}

void CCameraManager::ClearRoomCameras()
{
    ForgetScriptInstance();
    // Cameras made from views or by CreateCamera are not clones, so they survive the room, as do
    // clones marked to be kept.
    for (int32_t i = 0; i < m_capacity; i++)
        if (m_cameras[i] != nullptr && m_cameras[i]->IsClone() && !m_cameras[i]->GetKeep()) DestroyAt(i);
    // Surviving cameras may still sit in the view slots, so these are emptied whatever was
    // destroyed.
    std::fill(std::begin(m_viewSlots), std::end(m_viewSlots), nullptr);
}

// The collector frees the instance once nothing pins it.
void CCameraManager::ForgetScriptInstance()
{
    if (m_scriptInstance == nullptr) return;
    GC_RemoveRoot(m_scriptInstance);
    m_scriptInstance = nullptr;
}

void CCameraManager::DestroyAll()
{
    for (int32_t i = 0; i < m_capacity; i++)
        if (m_cameras[i] != nullptr) DestroyAt(i);
    std::fill(std::begin(m_viewSlots), std::end(m_viewSlots), nullptr);
    m_active = nullptr;
    m_fallback = nullptr;
    m_lastFound = -1;
}

void CCameraManager::FreeAll()
{
    DestroyAll();
    ForgetScriptInstance();
}

void CCameraManager::CreateDefaultCamera()
{
    g_DefaultCameraId = CreateCamera()->GetID();
}

void CCameraManager::Serialise(IBuffer* buffer) const
{
    CSaveWriter out(buffer);
    out.S32(m_capacity);
    for (int32_t i = 0; i < m_capacity; i++) {
        // Empty slots are written as a flag too, so that reading can tell each camera's slot by
        // counting.
        out.Flag(m_cameras[i] != nullptr);
        if (m_cameras[i] != nullptr) m_cameras[i]->Serialise(buffer);
    }
}

bool CCameraManager::ReadSaved(CSaveReader& in, SSavedCameras* out)
{
    // Id, six matrices of 16, nine view values, target, three scripts and two flags make 112
    // values of 4 bytes, or 448. The flag that marks the slot as used is read before this and not
    // counted.
    constexpr int32_t kRecordBytes = 4 * (1 + 6 * 16 + 9 + 1 + 3 + 2);
    const int32_t count = in.Count(4, "camera count");
    out->capacity = count;
    for (int32_t slot = 0; slot < count && in.Ok(); slot++) {
        if (!in.Flag()) continue;
        // One test up front covers the whole record, so a truncated save stops here before a
        // camera is added.
        if (!in.Check(in.Left() >= kRecordBytes, "camera", slot, "is cut short")) break;
        SSavedCamera& c = out->cameras.emplace_back();
        c.id = in.S32();
        // A camera's id is its slot: the table finds it there.
        in.Check(c.id == slot, "camera id", c.id, "is not its slot");
        for (Matrix& m : c.matrices)
            for (float& element : m.m)
                element = in.F32();
        for (float& v : c.view)
            v = in.F32();
        c.target = in.S32();
        for (int32_t& script : c.scripts)
            script = in.ScriptRef("camera script");
        c.axisAligned = in.Flag();
        c.rebuildView = in.Flag();
    }
    return in.Ok();
}

void CCameraManager::Deserialise(const SSavedCameras& saved)
{
    // The old cameras go first, so the saved ones can take their own slots. This empties the view
    // slots, hence the binding at the end.
    DestroyAll();
    for (const SSavedCamera& record : saved.cameras) {
        auto* camera = new CCamera();
        camera->Deserialise(record);
        // The saved id equals its slot, so the camera returns to the same place and ids held
        // elsewhere still find it.
        InsertCamera(camera, record.id);
    }
    BindViewCameras();
}
