// room_renderer.cpp: one frame's image; see room_renderer.h.
#include "draw/room_renderer.h"

#include "draw/camera.h"
#include "draw/draw_lifecycle.h"
#include "draw/gui_display.h"
#include "draw/primitives.h"
#include "draw/room_draw.h"
#include "draw/sprite.h"
#include "gfx/d3d_state_manager.h"
#include "gfx/graphics_device.h"
#include "gfx/render_state_manager.h"
#include "gfx/render_target.h"
#include "gfx/surface.h"
#include "gfx/transforms.h"
#include "gfx/vertex_builder.h"
#include "input/input_state.h"
#include "platform/matrix.h"
#include "room/bounding_box.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/game_step.h"
#include "runtime/object_resource.h"
#include "runtime/run_settings.h"
#include "runtime/run_state.h"
#include "runtime/window_services.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/profiler.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <climits>
#include <cmath>

// Composes a frame from three pieces of shared state: the application surface record, the run
// state and the renderer state declared here. DrawRoom drives the order, and
// SetUpApplicationSurface must come first because it decides whether drawing goes to a surface or
// straight to the back buffer. Room_UpdateViews then computes the port scale that DrawView
// multiplies into each port, so it has to run before the view loop. Surface targets are pushed and
// popped in pairs, and the stack is checked before the GUI passes. The GUI matrix built near the
// end serves both drawing and the window-to-GUI mapping.
SRoomRendererState g_RoomRenderer;

namespace {

constexpr int32_t kDrawEventType = 8;
constexpr int32_t kEvPreDraw = 76, kEvPostDraw = 77, kEvGUI = 64, kEvGUIBegin = 74, kEvGUIEnd = 75;

void SetIdentity(Matrix* m)
{
    *m = Matrix{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

void ClearWithWindowColour()
{
    // The alpha byte is forced to 255, so the clear is opaque whatever the window colour holds in
    // its top byte.
    GR_Draw_Clear(Window_GetColour() | 0xFF000000u);
}

// The back buffer's size is the target for a room without an application surface.
void SetUpApplicationSurface(int bbw, int bbh)
{
    SApplicationSurface& app = g_ApplicationSurface;
    // A size that was never set starts out as the back buffer's, so the creation below gets
    // positive dimensions.
    if (app.width <= 0 || app.height <= 0) {
        app.width = bbw;
        app.height = bbh;
    }
    if (app.enabled) {
        // When the surface comes back into use after a frame without it, the saved size replaces
        // the back-buffer size that the disabled branch wrote. This has to precede the creation,
        // which reads app.width and app.height.
        if (!g_RoomRenderer.appSurfaceActive && app.savedWidth > 0 && app.savedHeight > 0) {
            app.width = app.savedWidth;
            app.height = app.savedHeight;
        }
        // The id is tested for existence as well as for sign, so a surface that has gone away is
        // created again at the current size.
        if (g_Run.appSurfaceId < 0 || !Surface_Exists(g_Run.appSurfaceId)) {
            g_Run.appSurfaceId = Surface_Create(app.width, app.height, -1);
            Surface_SetApplicationSurface(g_Run.appSurfaceId);
            GR_D3D_StoreTargetSize(app.width, app.height);
        }
        if (g_RoomRenderer.resizePending) {
            // Cleared before the attempt, so a resize that fails is not repeated every frame. On
            // failure the recorded width and height keep describing the old surface.
            g_RoomRenderer.resizePending = false;
            if (Surface_Resize(g_Run.appSurfaceId, g_RoomRenderer.requestedWidth,
                               g_RoomRenderer.requestedHeight)) {
                app.width = g_RoomRenderer.requestedWidth;
                app.height = g_RoomRenderer.requestedHeight;
            }
            Surface_SetApplicationSurface(g_Run.appSurfaceId);
        }
    } else {
        // Without the surface the size follows the back buffer each frame. Room_UpdateViews
        // divides this size by the span of the ports, so the ports then scale to the back buffer.
        app.width = bbw;
        app.height = bbh;
        if (g_Run.appSurfaceId != kNoApplicationSurface && Surface_Exists(g_Run.appSurfaceId))
            Surface_Free(g_Run.appSurfaceId, true);
        g_Run.appSurfaceId = kNoApplicationSurface;
        Surface_SetApplicationSurface(kNoApplicationSurface);
    }
    // DrawRoom reads this for the current frame, and the restore of the saved size above reads it
    // on the next one.
    g_RoomRenderer.appSurfaceActive = app.enabled && g_Run.appSurfaceId != kNoApplicationSurface;
}

void ApplyViewArea(float x, float y, float w, float h)
{
    if (g_HeaderMajor2OrLater)
        g_CameraManager.ApplyDefaultCamera(x, y, w, h, 0.0f);
    else
        GR_D3D_SetViewArea(x, y, w, h, 0.0f);
}

void DrawWholeRoom(CRoom* room)
{
    g_Run.viewCurrent = 0;
    // Vertices batched so far belong to the old viewport and must be drawn before it changes.
    VertexBuilder_Flush();
    GR_D3D_SetViewport(0, 0, g_ApplicationSurface.width, g_ApplicationSurface.height);
    // Without a room the view area takes the surface's size, so the projection still has a usable
    // extent.
    const float w = room != nullptr ? float(room->m_width) : float(g_ApplicationSurface.width);
    const float h = room != nullptr ? float(room->m_height) : float(g_ApplicationSurface.height);
    if (g_HeaderMajor2OrLater) {
        g_CameraManager.ApplyDefaultCamera(0.0f, 0.0f, w, h, 0.0f);
        CCamera* camera = g_CameraManager.GetActiveCamera();
        if (camera != nullptr) {
            camera->RunBeginScript();
            camera->Apply();
        }
    } else {
        GR_D3D_SetViewArea(0.0f, 0.0f, w, h, 0.0f);
    }
    DrawTheRoom(GR_D3D_GetViewBounds());
    if (g_HeaderMajor2OrLater) {
        // The end script goes to the default camera looked up by id, or to the fallback camera,
        // not to whichever camera is active after the room was drawn. Afterwards no camera is left
        // active.
        CCamera* camera = g_CameraManager.GetCamera(g_DefaultCameraId);
        if (camera == nullptr) camera = g_CameraManager.GetFallbackCamera();
        if (camera != nullptr) camera->RunEndScript();
        g_CameraManager.SetActiveCamera(-1);
    }
}

void DrawView(const SRoomViewRecord& view)
{
    // A view whose surface no longer exists is treated like one without a surface and draws to its
    // port on the current target.
    const Surface* surface = view.surfaceId != -1 ? Surface_Get(view.surfaceId) : nullptr;
    int px, py, pw, ph;
    if (surface != nullptr) {
        VertexBuilder_Flush();
        // The view's camera is already active when the target is pushed; line order matters if the
        // two calls are moved. It is set again below for both branches.
        if (g_HeaderMajor2OrLater) g_CameraManager.SetActiveCamera(view.cameraId);
        Surface_PushTarget(0, view.surfaceId);
        g_RoomRenderer.viewSurfacePushed = true;
        // On its own surface the view fills the whole target. Neither its port position nor the
        // port scale applies.
        px = 0;
        py = 0;
        pw = surface->width;
        ph = surface->height;
    } else {
        // Ports are given in unscaled units and truncated to whole pixels: a port 321 wide at
        // scale 1.5 gives 481.
        px = int(float(view.portX) * g_RoomRenderer.portScaleX);
        py = int(float(view.portY) * g_RoomRenderer.portScaleY);
        pw = int(float(view.portWidth) * g_RoomRenderer.portScaleX);
        ph = int(float(view.portHeight) * g_RoomRenderer.portScaleY);
    }
    GR_D3D_SetViewport(px, py, pw, ph);
    if (g_HeaderMajor2OrLater) {
        g_CameraManager.SetActiveCamera(view.cameraId);
        CCamera* camera = g_CameraManager.GetActiveCamera();
        if (camera != nullptr) {
            camera->RunBeginScript();
            camera->Apply();
        }
    } else {
        GR_D3D_SetViewArea(view.viewX, view.viewY, view.viewWidth, view.viewHeight, view.angle);
    }
    DrawTheRoom(GR_D3D_GetViewBounds());
    if (g_HeaderMajor2OrLater) {
        // Drawing the room may leave another camera active, so the view's own is selected again
        // before its end script runs.
        g_CameraManager.SetActiveCamera(view.cameraId);
        CCamera* camera = g_CameraManager.GetActiveCamera();
        if (camera != nullptr) camera->RunEndScript();
        g_CameraManager.SetActiveCamera(-1);
    }
    // The flag records that this view pushed a target. It is cleared before the pop, so each push
    // is matched by one pop.
    if (g_RoomRenderer.viewSurfacePushed) {
        g_RoomRenderer.viewSurfacePushed = false;
        Surface_PopTarget();
    }
}

void DrawCursor(int bbw, int bbh)
{
    CSprite* sprite = Sprite_Get(g_Run.cursorSprite);
    if (sprite == nullptr) return;
    Matrix view;
    SetIdentity(&view);
    // Moves the origin from the centre to the top left: on a 1280 x 720 back buffer, mouse
    // position (0, 0) lands at (-640, -360). Only the view matrix is set here, so the projection
    // left by the GUI passes must still be in force.
    view.m[12] = -float(bbw) / 2.0f;
    view.m[13] = -float(bbh) / 2.0f;
    // Depth 16000 lies between the near plane at 1 and the far plane at 32000 of the GUI
    // projection.
    view.m[14] = 16000.0f;
    GR_D3D_SetMatrix(kMatrixView, view);
    // The previous culling setting is kept and put back, so the cursor does not change the state
    // of the next frame.
    const bool culling = g_CullingOff;
    g_CullingOff = true;
    sprite->Draw(float(g_Run.framesDrawn), float(g_InputState.current.mouseX),
                 float(g_InputState.current.mouseY), 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    g_CullingOff = culling;
}

void RunGUIPasses()
{
    g_RoomRenderer.drawingGUI = true;
    Display_ApplyGUIProjection();
    // Taken after the projection is applied, since that call sets the view bounds. All three
    // events share this one rectangle, even if one of them changes the GUI settings.
    const SViewBounds clip = GR_D3D_GetViewBounds();
    for (int32_t number : {kEvGUIBegin, kEvGUI, kEvGUIEnd}) {
        Room_DrawEventPass(clip, kDrawEventType, number);
        UpdateActiveLists();
    }
    g_RoomRenderer.drawingGUI = false;
}

void F_DrawEnableDrawevent(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_Run.drawEventEnabled = KVGetBool(args, 0);
}

} // namespace

void DrawRoom()
{
    CProfilerStage stage(kProfileSectionDrawRoom);
    const int bbw = GR_D3D_GetBackBufferWidth(), bbh = GR_D3D_GetBackBufferHeight();
    CRoom* room = g_Run.currentRoom;
    SetUpApplicationSurface(bbw, bbh);
    // A local copy keeps the push, the pop and the final copy of the surface in agreement
    // throughout the frame, whatever the events do to the global.
    const bool appActive = g_RoomRenderer.appSurfaceActive;

    GR_D3D_SetViewport(0, 0, bbw, bbh);
    ApplyViewArea(0.0f, 0.0f, float(bbw), float(bbh));
    // The pre-draw event works in back-buffer pixels, so last frame's port scale must not apply to
    // it.
    g_RoomRenderer.portScaleX = g_RoomRenderer.portScaleY = 1.0f;

    const bool clearFlag = room != nullptr && room->m_clearDisplayBuffer;
    const bool cleared = Room_PreDrawEventPass(GR_D3D_GetViewBounds(), kDrawEventType, kEvPreDraw, clearFlag);
    bool clearBeforePostDraw = false;
    // The pre-draw pass may not have done the clear it was asked for. Without an application
    // surface the back buffer is cleared now, because the room is drawn straight onto it. With
    // one, the clear waits until just before post-draw.
    if (clearFlag && !cleared) {
        if (appActive)
            clearBeforePostDraw = true;
        else
            ClearWithWindowColour();
    }
    if (appActive) Surface_PushTarget(0, g_Run.appSurfaceId);

    Room_UpdateViews();
    // Only a room without layers merges its tiles with the instances by depth, so only there do
    // the tiles need sorting.
    if (room != nullptr && room->m_layers.m_count == 0) room->SortTiles();

    if (room == nullptr || !room->m_viewsEnabled) {
        DrawWholeRoom(room);
    } else {
        if (room->m_clearWindow) ClearWithWindowColour();
        // The scale is written back before every view, so a change made while one view is drawn
        // does not reach the next or the code after the loop.
        const float scaleX = g_RoomRenderer.portScaleX, scaleY = g_RoomRenderer.portScaleY;
        for (int32_t i = 0; i < kRoomViewCount; i++) {
            g_Run.viewCurrent = i;
            g_RoomRenderer.portScaleX = scaleX;
            g_RoomRenderer.portScaleY = scaleY;
            if (room->m_views[i].visible) DrawView(room->m_views[i]);
        }
        g_RoomRenderer.portScaleX = scaleX;
        g_RoomRenderer.portScaleY = scaleY;
        // The batched vertices have to reach this target before it is popped below.
        VertexBuilder_Flush();
    }
    if (appActive) Surface_PopTarget();

    GR_D3D_SetViewport(0, 0, bbw, bbh);
    GR_D3D_SetViewArea(0.0f, 0.0f, float(bbw), float(bbh), 0.0f);
    // Post-draw runs at scale 1 in back-buffer pixels; the views' scale is put back afterwards.
    const float keptScaleX = g_RoomRenderer.portScaleX, keptScaleY = g_RoomRenderer.portScaleY;
    g_RoomRenderer.portScaleX = g_RoomRenderer.portScaleY = 1.0f;
    if (clearBeforePostDraw) ClearWithWindowColour();
    Room_DrawEventPass(GR_D3D_GetViewBounds(), kDrawEventType, kEvPostDraw);
    UpdateActiveLists();

    // A script that set a surface target without resetting it would make the rest of the frame
    // draw into that surface. The frame ends here with an error instead, without the surface copy,
    // GUI or cursor.
    if (Surface_GetStackDepth() != 0) {
        g_Run.viewCurrent = 0;
        KVError("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
        return;
    }
    g_RoomRenderer.portScaleX = keptScaleX;
    g_RoomRenderer.portScaleY = keptScaleY;
    if (g_HeaderMajor2OrLater) GR_D3D_SetDepth(0.0f);
    // Comes after post-draw, so the copied surface covers what that event drew beneath it. With
    // drawEnabled off the copy is skipped and the GUI passes still run.
    if (g_ApplicationSurface.drawEnabled && appActive)
        Display_BlitApplicationSurface(g_Run.appSurfaceId, 0, 0, bbw, bbh,
                                       (GR_D3D_GetInitFlags() & kInitKeepAspect) != 0, true);
    RunGUIPasses();
    DrawCursor(bbw, bbh);
    g_Run.viewCurrent = 0;
}

float Room_PortScale(int32_t targetSize, int32_t span)
{
    return span > 0 ? float(targetSize) / float(span) : 1.0f;
}

float Room_FollowAxis(float position, float size, float target, int32_t border, int32_t speed,
                      int32_t roomSize)
{
    float left = position;
    // The border applies only while the view is wider than both borders together. With size 640,
    // border 100, position 0 and target 600, the right border is crossed because 700 > 640, so
    // left becomes 60.
    if (size > 2.0f * float(border)) {
        if (position > target - float(border))
            left = target - float(border);
        else if (target + float(border) > position + size)
            left = target + float(border) - size;
    } else {
        // With borders that meet or overlap, such as 320 on a size of 640, the target is centred.
        left = target - size * 0.5f;
    }
    if (left < 0.0f) left = 0.0f;
    // The far limit is applied last, so a view larger than the room gets a negative position: size
    // 640 in a room of 500 gives -140.
    if (left + size > float(roomSize)) left = float(roomSize) - size;
    // The speed limit comes after the room limits and overrides them. In the example above, a
    // speed of 10 turns 60 into 10, and a view outside the room returns over several frames. Speed
    // 0 holds the view still; a negative speed removes the limit.
    if (speed >= 0) {
        if (left < position - float(speed)) left = position - float(speed);
        if (left > position + float(speed)) left = position + float(speed);
    }
    return left;
}

namespace {

CInstance* FollowTarget(int32_t object)
{
    if (object < 0) return nullptr;
    // Numbers below kInstanceIdBase are object indices and give the first instance in the object's
    // list that is neither deleted nor deactivated. Larger numbers name a single instance. A null
    // result leaves the view where it is.
    if (object < kInstanceIdBase) {
        CObjectResource* resource = Object_Get(object);
        if (resource == nullptr) return nullptr;
        for (auto* node = resource->m_instances.m_pFirst; node != nullptr; node = node->m_pNext) {
            CInstance* instance = node->m_pObj;
            if ((instance->m_instanceFlags & (INSTF_DELETED | INSTF_DEACTIVATED)) == 0) return instance;
        }
        return nullptr;
    }
    CInstance* instance = Instance_Find(object);
    if (instance == nullptr || (instance->m_instanceFlags & (INSTF_DELETED | INSTF_DEACTIVATED)) != 0)
        return nullptr;
    return instance;
}

void FollowObject(const CRoom* room, SRoomViewRecord* view)
{
    CInstance* target = FollowTarget(view->objectIndex);
    if (target == nullptr) return;
    if ((target->m_instanceFlags & INSTF_BBOX_STALE) != 0) Compute_BoundingBox(target, true);
    // The view follows the instance's position rounded down, not its bounding box: an x of 100.7
    // counts as 100.
    view->viewX = Room_FollowAxis(view->viewX, view->viewWidth, std::floor(target->m_x),
                                  view->borderHorizontal, view->speedHorizontal, room->m_width);
    view->viewY = Room_FollowAxis(view->viewY, view->viewHeight, std::floor(target->m_y),
                                  view->borderVertical, view->speedVertical, room->m_height);
}

} // namespace

void Room_UpdateViews()
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    if (!room->m_viewsEnabled) {
        for (int32_t i = 0; i < kRoomViewCount; i++)
            Window_ClearViewRegion(i);
        return;
    }
    for (int32_t i = 0; i < kRoomViewCount; i++) {
        SRoomViewRecord& view = room->m_views[i];
        if (!view.visible) continue;
        if (g_HeaderMajor2OrLater) {
            CCamera* camera = view.cameraId != -1 ? g_CameraManager.GetCamera(view.cameraId) : nullptr;
            if (camera != nullptr) {
                // Code run by the camera's update sees the index of the view it belongs to;
                // outside the loop the current view is 0.
                g_Run.viewCurrent = i;
                camera->Update();
                g_Run.viewCurrent = 0;
            }
        } else {
            FollowObject(room, &view);
        }
    }
    // The bounds start inverted, so the first visible port replaces all four. A minX still at
    // INT_MAX then means that no view was visible.
    int32_t minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (int32_t i = 0; i < kRoomViewCount; i++) {
        // Every region is cleared before the visibility test, so a view that has just been hidden
        // leaves no old region behind.
        Window_ClearViewRegion(i);
        const SRoomViewRecord& v = room->m_views[i];
        if (!v.visible) continue;
        Window_SetViewRegion(i, float(v.portX), float(v.portY), float(v.portWidth), float(v.portHeight),
                             v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.angle, v.surfaceId, v.cameraId);
        minX = std::min(minX, v.portX);
        minY = std::min(minY, v.portY);
        maxX = std::max(maxX, v.portX + v.portWidth);
        maxY = std::max(maxY, v.portY + v.portHeight);
    }
    if (minX == INT_MAX) return; // no visible view: the scale stays
    // The ports' union is stretched to the target: ports at 0 and 640, each 640 wide, span 1280
    // and get scale 2 on a surface 2560 wide.
    g_RoomRenderer.portScaleX = Room_PortScale(g_ApplicationSurface.width, maxX - minX);
    g_RoomRenderer.portScaleY = Room_PortScale(g_ApplicationSurface.height, maxY - minY);
}

void Room_ApplyRenderSize()
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    int32_t width = room->m_width, height = room->m_height;
    if (room->m_viewsEnabled) {
        // The minimum of 8 keeps the size positive when no view is visible.
        width = 8;
        height = 8;
        for (const SRoomViewRecord& v : room->m_views) {
            if (!v.visible) continue;
            // Measured from 0 rather than from the leftmost port, unlike the span in
            // Room_UpdateViews: a port at 100 that is 640 wide asks for 740.
            width = std::max(width, v.portX + v.portWidth);
            height = std::max(height, v.portY + v.portHeight);
        }
    }
    width = std::min(width, GR_D3D_GetBackBufferWidth());
    height = std::min(height, GR_D3D_GetBackBufferHeight());
    int recordedWidth = 0, recordedHeight = 0;
    GR_D3D_GetTargetSize(&recordedWidth, &recordedHeight);
    // The target size is set only on a real change, which spares the device a needless resize.
    if (width != recordedWidth || height != recordedHeight) GR_D3D_SetTargetSize(width, height);
}

void Display_BuildGUIMatrix(Matrix* view, Matrix* inverse, float* scaleX, float* scaleY, float* offsetX,
                            float* offsetY)
{
    const int bbw = GR_D3D_GetBackBufferWidth(), bbh = GR_D3D_GetBackBufferHeight();
    const bool noSurface = g_Run.appSurfaceId == kNoApplicationSurface;
    float gw = float(g_GUISettings.width), gh = float(g_GUISettings.height);
    // A negative GUI size means none was chosen, and the surface's size, or the back buffer's
    // without a surface, stands in for it.
    if (gw < 0.0f) gw = float(noSurface ? bbw : g_ApplicationSurface.width);
    if (gh < 0.0f) gh = float(noSurface ? bbh : g_ApplicationSurface.height);
    int l, t, r, b;
    Window_GetAppSurfaceRect(&l, &t, &r, &b);
    float sx, sy, ox, oy;
    if (g_GUISettings.maximise) {
        sx = g_GUISettings.scaleX;
        sy = g_GUISettings.scaleY;
        // Given offsets count from the top left of the back buffer while the view space is
        // centred, hence the subtraction of half the size. An unset offset puts the GUI origin in
        // that corner.
        const float halfW = std::floor(float(bbw) * 0.5f), halfH = std::floor(float(bbh) * 0.5f);
        ox = g_GUISettings.offsetX == kGUIOffsetUnset ? -halfW : g_GUISettings.offsetX - halfW;
        oy = g_GUISettings.offsetY == kGUIOffsetUnset ? -halfH : g_GUISettings.offsetY - halfH;
    } else {
        // The GUI is stretched over the window rectangle of the application surface and centred. A
        // rectangle 960 wide with a GUI width of 480 gives scale 2 and offset -480. A zero GUI
        // size falls back to scale 1 instead of dividing by zero.
        sx = gw > 0.0f ? float(r - l) / gw : 1.0f;
        sy = gh > 0.0f ? float(b - t) / gh : 1.0f;
        ox = -float(r - l) * 0.5f;
        oy = -float(b - t) * 0.5f;
    }
    SetIdentity(view);
    view->m[0] = sx;
    view->m[5] = sy;
    view->m[12] = ox;
    view->m[13] = oy;
    view->m[14] = 16000.0f;
    SetIdentity(inverse);
    inverse->m[0] = 1.0f / sx;
    inverse->m[5] = 1.0f / sy;
    // Turns window pixels into GUI units. On a back buffer 1280 wide with the numbers above this
    // is -(640 - 480) / 2 = -80, so window x 160, the rectangle's left edge, maps to 160 / 2 - 80
    // = 0.
    inverse->m[12] = -(float(bbw) * 0.5f + ox) / sx;
    inverse->m[13] = -(float(bbh) * 0.5f + oy) / sy;
    inverse->m[14] = -1.0f;
    *scaleX = sx;
    *scaleY = sy;
    *offsetX = ox;
    *offsetY = oy;
}

void Display_UpdateGUIMatrix()
{
    Matrix view, inverse;
    float sx, sy, ox, oy;
    Display_BuildGUIMatrix(&view, &inverse, &sx, &sy, &ox, &oy);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            g_WindowToGUIMatrix[r][c] = inverse.m[4 * r + c];
    GR_D3D_SetMatrix(kMatrixView, view);
    const float bbw = float(GR_D3D_GetBackBufferWidth()), bbh = float(GR_D3D_GetBackBufferHeight());
    // The window's edges expressed in GUI units and rounded outwards, so a partly visible unit
    // still counts as inside. The same example gives -80 to 560, which includes the margins beside
    // the 480-wide GUI.
    GR_D3D_SetViewBoundsRect({std::floor((-bbw * 0.5f - ox) / sx), std::floor((-bbh * 0.5f - oy) / sy),
                              std::ceil((bbw * 0.5f - ox) / sx), std::ceil((bbh * 0.5f - oy) / sy)});
}

void Display_ApplyGUIProjection()
{
    const int bbw = GR_D3D_GetBackBufferWidth(), bbh = GR_D3D_GetBackBufferHeight();
    GR_D3D_SetViewport(0, 0, bbw, bbh);
    Matrix projection;
    // The negative height flips the y axis so that GUI coordinates grow downwards. DrawCursor
    // relies on this projection too.
    Matrix_Ortho(&projection, float(bbw), -float(bbh), 1.0f, 32000.0f);
    GR_D3D_SetMatrix(kMatrixProjection, projection);
    Display_UpdateGUIMatrix();
    g_GUILayerReady = true;
}

bool Display_IsDrawingGUI()
{
    return g_RoomRenderer.drawingGUI;
}

void AppSurface_RequestResize(int width, int height)
{
    // Only records the request; SetUpApplicationSurface carries it out at the start of the next
    // DrawRoom with the surface enabled. A later request before then replaces this one.
    g_RoomRenderer.requestedWidth = width;
    g_RoomRenderer.requestedHeight = height;
    g_RoomRenderer.resizePending = true;
}

void Display_FitRect(float sw, float sh, float x, float y, float w, float h, bool keepAspect, float* outX,
                     float* outY, float* outW, float* outH)
{
    *outX = x;
    *outY = y;
    *outW = w;
    *outH = h;
    // The outputs already hold the full target, which is the result without keep aspect or for an
    // empty surface. Leaving here also avoids dividing by a zero size.
    if (!keepAspect || sw <= 0.0f || sh <= 0.0f) return;
    // The height the surface would need at full target width. A 640 x 480 surface in 1920 x 1080
    // would need 1440, more than there is, so the width shrinks to 1440 and x moves in by 240.
    const float fullWidthHeight = w / (sw / sh);
    if (h > fullWidthHeight) {
        *outH = (sh / sw) * w;
        *outY = y + (h - *outH) * 0.5f;
    } else if (h < fullWidthHeight) {
        *outW = (sw / sh) * h;
        *outX = x + (w - *outW) * 0.5f;
    }
}

void Display_BlitApplicationSurface(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height,
                                    bool keepAspect, bool resetStates)
{
    VertexBuilder_Flush();
    const Surface* s = Surface_Get(surface);
    if (s == nullptr || s->texture < 0) return;
    if (resetStates) {
        // States left over from drawing the room could cull, blend, fog or mask the copy, so they
        // are switched off for it.
        for (int state : {kRsCullMode, kRsZEnable, kRsLighting, kRsFogEnable, kRsBlendEnable,
                          kRsAlphaTestEnable, kRsStencilEnable})
            GR_D3D_SetRenderState(state, 0);
    }
    float dx, dy, dw, dh;
    Display_FitRect(float(s->width), float(s->height), float(x), float(y), float(width), float(height),
                    keepAspect, &dx, &dy, &dw, &dh);
    Surface_DrawStretched(surface, dx, dy, dw, dh, 0xFFFFFF, 1.0f);
    VertexBuilder_Flush();
    if (resetStates) g_RenderStateManager.Flush();
}

void RoomRenderer_RegisterBuiltins()
{
    Function_Add("draw_enable_drawevent", F_DrawEnableDrawevent, 1);
}
