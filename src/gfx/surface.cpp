// surface.cpp: the surface table, surface textures, read-back, drawing and the target stack.
#include "gfx/surface.h"

#include "draw/camera.h"
#include "draw/camera_setup.h"
#include "draw/draw_lifecycle.h"
#include "gfx/d3d_state_manager.h"
#include "gfx/graphics_device.h"
#include "gfx/render_target.h"
#include "gfx/tbitmap.h"
#include "gfx/texture.h"
#include "gfx/texture_backend.h"
#include "gfx/textured_quad.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "platform/console.h"
#include "platform/hash.h"
#include "platform/memory_manager.h"
#include "runtime/run_settings.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Keeps off-screen render targets in a hash table under integer ids and lets drawing be redirected
// into them and back. All state sits in the one object behind S(): the records, the ids now bound
// to the four target slots, and a stack of what to put back. Surface_PushTarget saves the current
// bindings and view before it redirects drawing, and Surface_PopTarget puts them back in reverse
// order. Creation, resizing and freeing go through the texture module, and code that drops a
// texture unbinds it first. The draw functions look up the record and hand its texture to the quad
// code.
constexpr float kDegToRad = 0.017453292f;

// What one push of slot 0 saves. Entries are reused in place, so view and projection may hold
// leftovers from an earlier push; they mean something only while savedMatrices is true.
struct SStackEntry
{
    int viewport[4];
    SViewArea area;
    Matrix view, projection; // the active camera's, when one was active
    int32_t camera;          // that camera's id, -1 for none
    bool savedMatrices;
    bool cullingOff; // the culling-off flag (set by the orthographic set-up of a copy)
    // The surface ids bound before the push, so an entry names what a pop returns to, not the
    // surface it was pushed for.
    int32_t targets[4];
};

// The module's whole state. The application surface's size is kept apart from its record, so it
// can still be asked for when that record has gone.
struct SSurfaces
{
    CHash<Surface> table{128};
    // Where the search for a free id starts. Nothing sets it back, not even Surface_FreeAll, which
    // is what keeps a stale id from naming a newer surface.
    int32_t nextId = 0;
    int32_t application = kNoApplicationSurface;
    int32_t applicationWidth = -1, applicationHeight = -1;
    // The surfaces bound right now, by slot, with -1 for none. Pushes and pops compare against
    // these ids to decide whether the device has to be touched, so they must follow each binding
    // made here.
    int32_t targets[4] = {-1, -1, -1, -1};
    SStackEntry stack[kSurfaceStackSize] = {};
    int depth = 0;
};

// Never destroyed: the table's nodes come from the memory manager, which may be gone by
// the time static destructors run.
SSurfaces& S()
{
    static SSurfaces* s = new SSurfaces;
    return *s;
}

// Takes a null surface and one whose texture is -1, so callers can pass the result of Surface_Get
// unchecked and test only this result.
D3DTexture* DeviceTexture(const Surface* s)
{
    return s != nullptr && s->texture >= 0 ? Texture_GetDeviceTexture(s->texture) : nullptr;
}

// Does nothing unless the id is the application surface's, so callers report each size change
// without asking first.
void SetApplicationSize(int id, int width, int height)
{
    if (id != S().application) return;
    S().applicationWidth = width;
    S().applicationHeight = height;
}

// Drops the table entry and the record but not the texture, which the caller must have freed
// already. The pointer is fetched first because the id finds nothing once the entry is deleted.
void RemoveRecord(int id)
{
    Surface* s = S().table.Find(id);
    if (s == nullptr) return;
    S().table.Delete(id);
    delete s;
}

// Games with layers draw through cameras: the stack saves the active camera and gives each
// surface the default camera; others only have the view area.
bool UsesCameras()
{
    return g_HeaderMajor2OrLater;
}

// With an active camera the view comes from it, matrices included. Without one only the device's
// view area is kept, and savedMatrices stays false so that RestoreView leaves the matrices alone.
void SaveView(SStackEntry& e)
{
    const CCamera* camera = UsesCameras() ? g_CameraManager.GetActiveCamera() : nullptr;
    e.camera = camera != nullptr ? camera->GetID() : -1;
    e.savedMatrices = camera != nullptr;
    if (camera == nullptr) {
        e.area = GR_D3D_GetViewArea();
        return;
    }
    e.area = {camera->GetViewX(), camera->GetViewY(), camera->GetViewWidth(), camera->GetViewHeight(),
              camera->GetViewAngle()};
    e.view = camera->GetViewMat();
    e.projection = camera->GetProjMat();
}

// Makes one unit equal one pixel with the origin in the corner: on a 320 x 240 surface the view
// runs from 0,0 to 320,240, wherever the room's camera was looking.
void SetSurfaceView(float width, float height)
{
    if (UsesCameras())
        g_CameraManager.ApplyDefaultCamera(0.0f, 0.0f, width, height, 0.0f);
    else
        GR_D3D_SetViewArea(0.0f, 0.0f, width, height, 0.0f);
}

// A saved camera that still exists comes back as it was; otherwise the active camera (the
// default one the surface used) is pointed at the saved view again, with its matrices.
void RestoreView(const SStackEntry& e)
{
    const SViewArea& a = e.area;
    if (!UsesCameras()) {
        GR_D3D_SetViewArea(a.x, a.y, a.width, a.height, a.angle);
        return;
    }
    // The default camera is left out on purpose: SetSurfaceView has pointed it at the surface
    // since the save, so making it active again would not bring the old view back. It takes the
    // path below, which rebuilds the view from the entry.
    CCamera* saved =
        e.camera >= 0 && e.camera != g_DefaultCameraId ? g_CameraManager.GetCamera(e.camera) : nullptr;
    if (saved != nullptr) {
        g_CameraManager.SetActiveCamera(e.camera);
        saved->Apply();
        return;
    }
    CCamera* active = g_CameraManager.GetActiveCamera();
    if (active == nullptr) {
        GR_D3D_SetViewArea(a.x, a.y, a.width, a.height, a.angle);
        return;
    }
    // The set-up comes first and the saved matrices go on top of it. In the other order the
    // orthographic set-up would replace a custom view or projection that a script had given the
    // camera.
    Camera_SetupOrtho(a.x, a.y, a.width, a.height, a.angle, active);
    if (!e.savedMatrices) return;
    active->SetViewMat(e.view);
    active->SetProjMat(e.projection);
    active->Apply();
}

void MarkMatricesChanged()
{
    g_D3DStateManager.m_dirty |= kD3DDirtyMatrices;
}

// Empties the stack without restoring anything: the targets are about to go.
void DropStack()
{
    SSurfaces& st = S();
    for (; st.depth > 0; st.depth--)
        GR_D3D_PopRenderTarget();
    // Slots 1 to 3 are bound without a stack entry of their own, so they are unbound one by one
    // here.
    for (int slot = 1; slot < kRenderTargetSlots; slot++)
        if (st.targets[slot] >= 0) GR_D3D_SetRenderTarget(slot, nullptr);
    // Cleared so that a later push does not take an old id for a binding still in place and skip
    // the device work.
    for (int32_t& t : st.targets)
        t = -1;
}

// The creation behind Surface_Create and Surface_CreateExt (whose targets carry the extra
// creation flag).
int CreateSurface(int width, int height, int id, int formatKind, bool ext)
{
    SSurfaces& st = S();
    Surface* s = nullptr;
    if (id < 0) {
        // Starts at nextId and steps over ids in use: with nextId at 4 and surface 4 present, the
        // new one becomes 5 and nextId 6. The counter moves before the texture is made, so a
        // failed creation uses up its id too.
        id = st.nextId;
        while (st.table.Find(id) != nullptr)
            id++;
        st.nextId = id + 1;
        s = new Surface{id, -1, 0, 0};
        st.table.Insert(id, s);
    } else {
        s = st.table.Find(id);
        if (s == nullptr) return -1;
    }
    // A width or height of zero or less asks for no texture and leaves -1, which is meant to end
    // in the failure branch below like a refused creation.
    const int texture =
        width > 0 && height > 0 ? Texture_CreateRenderTarget(width, height, true, ext, formatKind) : -1;
    const KVTexture* record = Texture_GetEntry(texture);
    D3DTexture* device = record != nullptr ? record->device : nullptr;
    // The device objects are made now, so a failure is known here and not at the first draw.
    if (device != nullptr && GR_D3D_HasDevice())
        GR_D3D_EnsureTextureObjects(device, false, -1, nullptr, 0, 0);
    // Without a device the record is accepted with no device objects yet; with one, a missing gpu
    // object counts as failure. The record goes even when the id existed before, so a caller must
    // not keep its Surface pointer across a failed call. If it was the application surface, its
    // size then reads 1 x 1.
    if (device == nullptr || (GR_D3D_HasDevice() && device->gpu == nullptr)) {
        Texture_Free(texture);
        SetApplicationSize(id, 1, 1);
        RemoveRecord(id);
        return -1;
    }
    s->texture = texture;
    s->width = width;
    s->height = height;
    SetApplicationSize(id, width, height);
    return id;
}

} // namespace

int Surface_Create(int width, int height, int id)
{
    return CreateSurface(width, height, id, 0, false);
}

int Surface_CreateExt(int width, int height, int id, int formatKind)
{
    return CreateSurface(width, height, id, formatKind, true);
}

// The next node is read after the visitor returns, so a visitor must not free the surface it is
// given or add and remove others during the walk.
void Surface_ForEach(void (*visit)(const Surface& surface, void* user), void* user)
{
    const SSurfaces& st = S();
    for (int b = 0; b < st.table.BucketCount(); b++)
        for (auto* node = st.table.Bucket(b).first; node != nullptr; node = node->next)
            visit(*node->value, user);
}

bool Surface_Exists(int id)
{
    return Surface_Get(id) != nullptr;
}

Surface* Surface_Get(int id)
{
    return S().table.Find(id);
}

// The application id is answered before the table is looked at, so it has a width even without a
// record: after a failed resize this gives 1, where another id would give -1.
int Surface_GetWidth(int id)
{
    if (id == S().application) return S().applicationWidth;
    const Surface* s = Surface_Get(id);
    return s != nullptr ? s->width : -1;
}

int Surface_GetHeight(int id)
{
    if (id == S().application) return S().applicationHeight;
    const Surface* s = Surface_Get(id);
    return s != nullptr ? s->height : -1;
}

int Surface_GetTexture(int id)
{
    const Surface* s = Surface_Get(id);
    return s != nullptr ? s->texture : -1;
}

// Unbinds the surface and frees its texture but leaves the freed id in the record. The caller must
// overwrite it or remove the record at once, as Surface_DropTexture, Surface_Resize and
// Surface_Free do.
Surface* Surface_ReleaseTexture(int id)
{
    Surface* s = Surface_Get(id);
    if (s == nullptr) return nullptr;
    SSurfaces& st = S();
    // A surface bound in some slot is popped before its texture is freed, so that the device is
    // not left drawing into it.
    const bool bound = std::find(std::begin(st.targets), std::end(st.targets), id) != std::end(st.targets);
    if (bound && st.depth > 0) Surface_PopTarget();
    // Slots 1-3 are set without a stack entry: what the pop left there is unbound here.
    for (int slot = 1; slot < kRenderTargetSlots; slot++) {
        if (st.targets[slot] != id) continue;
        st.targets[slot] = -1;
        GR_D3D_SetRenderTarget(slot, nullptr);
    }
    Texture_Free(s->texture);
    return s;
}

// Keeps the record, so the id still exists, with size 0 x 0 and no texture. The application
// surface reports 1 x 1 instead of zero.
void Surface_DropTexture(int id)
{
    Surface* s = Surface_ReleaseTexture(id);
    if (s == nullptr) return;
    s->texture = -1;
    s->width = s->height = 0;
    SetApplicationSize(id, 1, 1);
}

void Surface_Free(int id, bool force)
{
    if (id == S().application && !force) return;
    if (!Surface_Exists(id)) return;
    // Vertices still queued may draw with this texture, so they go out before it is freed.
    VertexBuilder_Flush();
    Surface_ReleaseTexture(id);
    RemoveRecord(id);
}

void Surface_FreeAll()
{
    SSurfaces& st = S();
    if (GR_D3D_HasDevice()) VertexBuilder_Flush();
    // Targets are unbound before the loop frees the textures behind them.
    DropStack();
    for (int b = 0; b < st.table.BucketCount(); b++) {
        // Takes the head of the bucket again each time, because deleting an entry frees the node a
        // saved pointer would stand on.
        while (st.table.Bucket(b).first != nullptr) {
            Surface* s = st.table.Bucket(b).first->value;
            Texture_Free(s->texture);
            st.table.Delete(s->id);
            delete s;
        }
    }
    st.application = kNoApplicationSurface;
}

// Keeps the id and its record and swaps the texture, so the contents are lost. When the new
// texture cannot be made, Surface_Create removes the record and the id stops existing.
bool Surface_Resize(int id, int width, int height)
{
    if (Surface_IsOnStack(id)) {
        KVError("Surface in use via surface_set_target(). It can not be resized until it has been removed "
                "from the "
                "surface stack.");
        return false;
    }
    VertexBuilder_Flush();
    Surface* s = Surface_ReleaseTexture(id);
    if (s == nullptr) return false;
    s->texture = -1;
    s->width = s->height = 0;
    SetApplicationSize(id, 1, 1);
    return Surface_Create(width, height, id) >= 0;
}

// Reads the rectangle back into a new bitmap that the caller owns. A rectangle partly or wholly
// outside is reported on the console but still read.
TBitmap* Surface_GetPixels(int id, int x, int y, int width, int height)
{
    if (!GR_D3D_HasDevice() || width <= 0 || height <= 0) return nullptr;
    // Drawing still in the queue has to reach the surface first, or the picture would lack it.
    VertexBuilder_Flush();
    D3DTexture* t = DeviceTexture(Surface_Get(id));
    // Four bytes a pixel must fit a signed 32-bit size: 23170 x 23170 takes 2147395600 bytes and
    // passes, 23171 x 23171 takes 2147580964 and does not. The 64-bit product keeps the test
    // itself from overflowing.
    if (t == nullptr || int64_t(width) * height * 4 > 0x7FFFFFFF) return nullptr;
    if (x < 0 || y < 0 || int64_t(x) + width > t->width || int64_t(y) + height > t->height)
        g_DebugConsole->Output(
            "Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y, width,
            height);
    // Zero outside the surface, also when nothing of the rectangle lies inside it.
    uint8_t* pixels = GR_D3D_ReadTextureRegion(t, x, y, width, height);
    auto* bitmap = new TBitmap;
    // Format and size are set before Lock, which allocates the block from them.
    bitmap->SetFormat(7);
    bitmap->SetWidth(uint32_t(width));
    bitmap->SetHeight(height);
    uint8_t* row = nullptr;
    uint32_t pitch = 0;
    uint8_t* out = bitmap->Lock(0, &row, &pitch);
    if (pixels != nullptr && out != nullptr)
        for (int r = 0; r < height; r++)
            std::memcpy(out + size_t(r) * pitch, pixels + size_t(r) * width * 4, size_t(width) * 4);
    MemoryManager::Free(pixels);
    return bitmap;
}

// Looks at the saved entries as well as the live slots, since a surface hidden under another push
// is bound again when that push is popped.
bool Surface_IsOnStack(int id)
{
    const SSurfaces& st = S();
    for (int32_t t : st.targets)
        if (t == id) return true;
    for (int d = 0; d < st.depth; d++)
        for (int32_t t : st.stack[d].targets)
            if (t == id) return true;
    return false;
}

// The entry keeps its view area and matrices; only the id goes. RestoreView then puts the saved
// view on whichever camera is active, and a new camera that got the same id cannot be mistaken for
// the old one.
void Surface_ForgetCamera(int cameraId)
{
    SSurfaces& st = S();
    for (int d = st.depth - 1; d >= 0; d--)
        if (st.stack[d].camera == cameraId) st.stack[d].camera = -1;
}

// Slot 0 redirects drawing and pushes an entry; slots 1 to 3 only replace a binding and rely on
// the entry below them to be undone. The checks come before the entry is pushed, so a refusal by
// one of them leaves the stack as it was.
bool Surface_PushTarget(int slot, int id)
{
    SSurfaces& st = S();
    if (slot < 0 || slot >= kRenderTargetSlots) return false;
    const bool change = st.targets[slot] != id;
    if (change) {
        if (!GR_D3D_HasDevice()) return false;
        VertexBuilder_Flush();
    }
    const Surface* s = Surface_Get(id);
    if (s == nullptr) {
        KVError("Trying to set a surface target that does not exist.");
        return false;
    }
    D3DTexture* texture = DeviceTexture(s);
    if (texture == nullptr) return false;
    if (st.depth >= kSurfaceStackSize) {
        KVError(
            "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    if (slot != 0) {
        if (!change) return true;
        st.targets[slot] = id;
        return GR_D3D_SetRenderTarget(slot, texture);
    }
    // Both stacks grow together or not at all: a full back-end stack refuses before the
    // surface entry is pushed.
    if (change && GR_D3D_GetRenderTargetDepth() >= kRenderTargetStackDepth) {
        KVError(
            "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    SStackEntry& e = st.stack[st.depth++];
    // Viewport, view and bindings are read before anything is redirected, because the steps below
    // overwrite them.
    GR_D3D_GetViewport(&e.viewport[0], &e.viewport[1], &e.viewport[2], &e.viewport[3]);
    SaveView(e);
    e.cullingOff = g_CullingOff;
    std::memcpy(e.targets, st.targets, sizeof e.targets);
    // Setting the same surface again still takes an entry, so each set has its reset. After
    // pushing 5 twice the second entry holds 5 in slot 0: the first pop finds nothing changed and
    // leaves the device alone, the second returns to the bindings before both.
    if (!change) return true;
    GR_D3D_PushRenderTarget();
    if (!GR_D3D_SetRenderTarget(0, texture)) return false;
    GR_D3D_SetViewport(0, 0, s->width, s->height);
    SetSurfaceView(float(s->width), float(s->height));
    st.targets[0] = id;
    MarkMatricesChanged();
    return true;
}

bool Surface_PopTarget()
{
    SSurfaces& st = S();
    if (st.depth == 0) {
        KVError("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const SStackEntry& e = st.stack[st.depth - 1];
    const bool change = std::memcmp(e.targets, st.targets, sizeof e.targets) != 0;
    if (change) {
        // Fails before the entry is taken off, so the same pop can be tried again once there is a
        // device.
        if (!GR_D3D_HasDevice()) return false;
        // Queued vertices belong to the surface being left and must be drawn before the target
        // changes.
        VertexBuilder_Flush();
        GR_D3D_PopRenderTarget();
    }
    // The entry stays readable through e after the count drops, as the array does not move;
    // nothing may push until the restore below is done.
    st.depth--;
    std::memcpy(st.targets, e.targets, sizeof st.targets);
    g_CullingOff = e.cullingOff;
    if (Display_IsDrawingGUI() && st.depth == 0) {
        // Back on the window during the GUI passes: their own projection, nothing else.
        Display_ApplyGUIProjection();
        if (change) MarkMatricesChanged();
        return true;
    }
    if (!change) return true;
    GR_D3D_SetViewport(e.viewport[0], e.viewport[1], e.viewport[2], e.viewport[3]);
    RestoreView(e);
    MarkMatricesChanged();
    return true;
}

int Surface_GetTarget()
{
    return S().targets[0];
}

int Surface_GetTargetExt(int slot)
{
    return slot >= 0 && slot < kRenderTargetSlots ? S().targets[slot] : -1;
}

int Surface_GetStackDepth()
{
    return S().depth;
}

// Takes the size from the record once; later changes arrive through SetApplicationSize. An id
// without a record is still stored, with -1 for both sizes.
void Surface_SetApplicationSurface(int id)
{
    S().application = id;
    const Surface* s = Surface_Get(id);
    S().applicationWidth = s != nullptr ? s->width : -1;
    S().applicationHeight = s != nullptr ? s->height : -1;
}

int Surface_GetApplicationSurface()
{
    return S().application;
}

void Surface_Draw(int id, float x, float y)
{
    const Surface* s = Surface_Get(id);
    if (s != nullptr) Texture_DrawSimple(s->texture, x, y);
}

void Surface_DrawExt(int id, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                     float alpha)
{
    const Surface* s = Surface_Get(id);
    // The quad code takes radians, so 90 degrees goes in as about 1.5708.
    if (s != nullptr)
        Texture_DrawExt(s->texture, 0.0f, 0.0f, x, y, xScale, yScale, angle * kDegToRad, colour, alpha);
}

void Surface_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    const Surface* s = Surface_Get(id);
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones. The surface's own size is checked because it divides below: a 320-wide surface drawn
    // 640 wide gets scale 2.
    if (s == nullptr || !(width > 0.0f) || !(height > 0.0f) || s->width <= 0 || s->height <= 0) return;
    Texture_DrawExt(s->texture, 0.0f, 0.0f, x, y, width / float(s->width), height / float(s->height), 0.0f,
                    colour, alpha);
}

bool Surface_DrawPart(int id, float left, float top, float width, float height, float x, float y,
                      float xScale, float yScale, uint32_t colour, float alpha)
{
    const Surface* s = Surface_Get(id);
    if (s == nullptr) {
        KVError("Trying to use non-existing surface.");
        return false;
    }
    return Texture_DrawPart(s->texture, left, top, width, height, x, y, xScale, yScale, 0.0f, colour, alpha);
}

void Surface_DrawGeneral(int id, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, float angle, uint32_t colour1, uint32_t colour2,
                         uint32_t colour3, uint32_t colour4, float alpha)
{
    const Surface* s = Surface_Get(id);
    if (s != nullptr)
        Texture_DrawGeneral(s->texture, left, top, width, height, x, y, xScale, yScale, angle * kDegToRad,
                            colour1, colour2, colour3, colour4, alpha);
}

void Surface_DrawTiled(int id, float x, float y, float xScale, float yScale, bool tileAcross, bool tileDown,
                       float areaX, float areaY, float areaWidth, float areaHeight, uint32_t colour,
                       float alpha)
{
    const Surface* s = Surface_Get(id);
    if (s != nullptr)
        Texture_DrawTiled(s->texture, 0.0f, 0.0f, x, y, xScale, yScale, tileAcross, tileDown, areaX, areaY,
                          areaWidth, areaHeight, colour, alpha);
}
