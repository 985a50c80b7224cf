// camera.h: cameras and the camera table. A camera is a view rectangle with an angle, a
// projection and a view matrix with their derived matrices, an optional target to follow
// and three optional scripts; the table addresses cameras by id, which is the camera's slot.
// The manager also knows the default camera, the camera a view is being drawn with (the
// active camera), a fallback made on demand, nine view slots (the default camera and the
// current room's eight views) and the instance camera scripts run on.
// Invariants: a camera is in exactly one slot, the one its id names; every inverse field is
// the inverse of its matrix (a singular matrix is its own "inverse"); while the rebuild flag
// is set the view matrix is stale and is rebuilt before the camera is used.
// Main thread only.
#pragma once

#include "draw/record_proxy.h"
#include "platform/matrix.h"
#include "value/object.h"

#include <cstdint>
#include <vector>

class CCamera;
class CInstance;
class CSaveReader;
class IBuffer;
struct SRoomViewRecord;

// A camera of a save game's camera block, as read and checked by a load.
struct SSavedCamera
{
    int32_t id;          // also its slot
    Matrix matrices[6];  // projection, view, view-projection and their inverses
    float view[9];       // x, y, width, height, speed x and y, border x and y, angle
    int32_t target;
    int32_t scripts[3];  // begin, end, update: a script, a built-in or -1
    bool axisAligned;
    bool rebuildView;
};

struct SSavedCameras
{
    int32_t capacity = 0;             // the saved table's size
    std::vector<SSavedCamera> cameras; // the present slots in slot order
};

// The collector's handle on a camera's script values, made when a method is stored.
class Camera_GCProxy final : public CRecordProxy<CCamera>
{
  public:
    using CRecordProxy::CRecordProxy;
};

class CCamera
{
  public:
    CCamera();
    // Detaches the script handle and releases the three scripts.
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    float GetViewX() const { return m_viewX; }
    float GetViewY() const { return m_viewY; }
    float GetViewWidth() const { return m_viewWidth; }
    float GetViewHeight() const { return m_viewHeight; }
    float GetViewSpeedX() const { return m_speedX; }
    float GetViewSpeedY() const { return m_speedY; }
    float GetViewBorderX() const { return m_borderX; }
    float GetViewBorderY() const { return m_borderY; }
    float GetViewAngle() const { return m_angle; }
    int32_t GetViewTarget() const { return m_target; }
    int32_t GetID() const { return m_id; }
    // The setters only store.
    void SetViewX(float x) { m_viewX = x; }
    void SetViewY(float y) { m_viewY = y; }
    void SetViewWidth(float width) { m_viewWidth = width; }
    void SetViewHeight(float height) { m_viewHeight = height; }
    void SetViewSpeedX(float speed) { m_speedX = speed; }
    void SetViewSpeedY(float speed) { m_speedY = speed; }
    void SetViewBorderX(float border) { m_borderX = border; }
    void SetViewBorderY(float border) { m_borderY = border; }
    void SetViewAngle(float angle) { m_angle = angle; }
    void SetViewTarget(int32_t target) { m_target = target; }
    void SetID(int32_t id) { m_id = id; }
    // Position, size and angle changes through the built-ins ask for a rebuild.
    void SetRebuildView() { m_rebuildView = true; }

    const Matrix& GetProjMat() const { return m_projection; }
    const Matrix& GetViewMat() const { return m_view; }
    const Matrix& GetViewProjMat() const { return m_viewProjection; }
    const Matrix& GetInvViewProjMat() const { return m_inverseViewProjection; }
    // The matrices, the view rectangle and the angle of another camera.
    void CopyViewFrom(const CCamera& other);
    bool IsAxisAligned() const { return m_axisAligned; }
    bool IsViewFromPosition() const { return m_rebuildView; }
    bool IsClone() const { return m_clone; }
    void SetClone(bool clone) { m_clone = clone; }
    bool GetKeep() const { return m_keep; }
    void SetKeep(bool keep) { m_keep = keep; }

    // Store and derive the inverses, the view-projection and the axis-aligned flag.
    void SetProjMat(const Matrix& projection);
    void SetViewMat(const Matrix& view);
    // View and projection from the view rectangle, orthographic or perspective by the
    // current projection; clears the rebuild flag.
    void BuildViewMatFromRect();
    void BuildOrthoView();
    void BuildPerspectiveView();
    void RebuildIfNeeded();
    // Hands the matrices to the graphics core; the projection flipped so room y grows down.
    void Apply();
    // One step of the update script, or else of following the target.
    void Update();

    bool RunBeginScript() { return RunScript(m_beginScript); }
    bool RunEndScript() { return RunScript(m_endScript); }
    // Whether a script ran.
    bool RunScript(const RValue& script);
    // Script index, -1 or a method; anything else raises "<builtinName> :: invalid script
    // reference" and keeps the old value.
    void SetBeginScript(const RValue& script, const char* builtinName);
    void SetEndScript(const RValue& script, const char* builtinName);
    void SetUpdateScript(const RValue& script, const char* builtinName);
    const RValue& GetBeginScript() const { return m_beginScript; }
    const RValue& GetEndScript() const { return m_endScript; }
    const RValue& GetUpdateScript() const { return m_updateScript; }
    // The three scripts of another camera, unchecked (they were checked when stored there).
    void CopyScriptsFrom(const CCamera& other);
    // The three scripts, for the collector's marking through the handle.
    void MarkCollectorValues(uint32_t* bitmap, int32_t bitmapSlots) const;
    // The collector freed the handle (its last sweep at exit).
    void ForgetProxy() { m_proxy = nullptr; }

    // One record of the save-game camera block.
    void Serialise(IBuffer* buffer) const;
    // Takes a record as read: matrices as stored (nothing derived), scripts as indexes.
    void Deserialise(const SSavedCamera& saved);

  private:
    void SetScript(RValue* slot, const RValue& script, const char* builtinName);
    void StoreScript(RValue* slot, const RValue& script);
    void DeriveAfterChange();
    void FollowTarget();

    Camera_GCProxy* m_proxy = nullptr;
    Matrix m_projection;
    Matrix m_view;
    Matrix m_viewProjection;
    Matrix m_inverseProjection;
    Matrix m_inverseView;
    Matrix m_inverseViewProjection;
    float m_viewX = 0.0f, m_viewY = 0.0f;
    float m_viewWidth = 0.0f, m_viewHeight = 0.0f;
    float m_speedX = 0.0f, m_speedY = 0.0f; // largest move per update; negative: unlimited
    float m_borderX = 0.0f, m_borderY = 0.0f;
    float m_angle = 0.0f;   // degrees
    int32_t m_target = -1;  // object index (below 100000) or instance id; negative: none
    int32_t m_id = -1;
    RValue m_beginScript;   // script index, -1 none, or a method
    RValue m_endScript;
    RValue m_updateScript;
    bool m_axisAligned = true;
    bool m_rebuildView = false;
    bool m_clone = false; // made for the running room from a room asset's camera
    bool m_keep = false;  // a clone that survives room end (persistent room)
};

// Raises "<name> :: invalid script reference" unless the value is a number, a bool or a
// method; false after raising (errors suppressed).
bool Script_CheckRef(const RValue& value, const char* name);

constexpr int kCameraViewSlots = 9;

class CCameraManager
{
  public:
    CCameraManager();
    ~CCameraManager();
    CCameraManager(const CCameraManager&) = delete;
    CCameraManager& operator=(const CCameraManager&) = delete;

    CCamera* CreateCamera();
    // index -1 behaves as CreateCamera; a camera already there is destroyed first.
    void InsertCamera(CCamera* camera, int32_t index);
    CCamera* GetCamera(int32_t id);
    int32_t GetCameraIndex(int32_t id);
    CCamera* GetActiveCamera() const { return m_active; }
    CCamera* SetActiveCamera(int32_t id);
    CCamera* GetFallbackCamera();
    void DestroyCamera(int32_t id);
    // A clone for a running room (clone set); null when the id names no camera.
    CCamera* CloneCamera(int32_t id);
    // A camera for a room asset's view (rectangle, speeds, borders, followed object, an
    // orthographic view); the view record takes its id.
    void CreateCameraFromView(SRoomViewRecord* view);
    // Slot 0 the default camera, slots 1-8 the cameras of the current room's views; all
    // empty without a room.
    void BindViewCameras();
    // Room start: the script instance when there is none, then the view slots.
    void StartRoom();
    // Room end: the script instance goes, and every clone not kept for a persistent room.
    void ClearRoomCameras();
    // Every camera, the view slots, the active and fallback cameras and the script instance.
    void FreeAll();
    // The default camera of a game with layers, made when its data is loaded.
    void CreateDefaultCamera();
    // Points the default camera (the fallback camera when there is none) at a rectangle of
    // the room (camera_setup.cpp), makes it active and applies it; the camera active before.
    CCamera* ApplyDefaultCamera(float x, float y, float width, float height, float angle);
    int32_t GetCapacity() const { return m_capacity; }
    CInstance* GetScriptInstance() const { return m_scriptInstance; }

    // The camera block of a save game. ReadSaved reads and checks it (the count against the
    // bytes left, each id against its slot, the scripts against the script and built-in
    // tables) and changes nothing; Deserialise replaces every camera by the block's.
    void Serialise(IBuffer* buffer) const;
    static bool ReadSaved(CSaveReader& in, SSavedCameras* out);
    void Deserialise(const SSavedCameras& saved);

  private:
    void Grow(int32_t capacity);
    // The first free slot from the hint on, else a doubled table; sets the camera's id.
    int32_t PlaceInFreeSlot(CCamera* camera);
    void DestroyAt(int32_t index);
    void DestroyAll();
    void ForgetScriptInstance();

    CCamera* m_active = nullptr;
    CInstance* m_scriptInstance = nullptr;
    CCamera** m_cameras = nullptr; // null entries are free
    CCamera* m_viewSlots[kCameraViewSlots] = {};
    int32_t m_capacity = 0;
    int32_t m_firstFree = 0; // where the free-slot search starts
    int32_t m_lastFound = -1;
    CCamera* m_fallback = nullptr;
};

extern CCameraManager g_CameraManager;
// The default camera's id; -1 none.
extern int32_t g_DefaultCameraId;

// The camera and view built-ins (module initialisation).
void Camera_RegisterBuiltins();
