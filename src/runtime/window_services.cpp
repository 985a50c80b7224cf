// window_services.cpp: the window state games change at run time (caption, colour, cursor,
// full screen, size limits, place and size), the message pump, and the mapping of window
// points to the room through the views drawn this frame. Size and full-screen changes go
// through the display reset countdown; the frame tick applies them.
#include "runtime/window_services.h"

#include "draw/camera.h"
#include "draw/gui_display.h"
#include "gfx/graphics_device.h"
#include "gfx/surface.h"
#include "input/input_state.h"
#include "os/os_display.h"
#include "os/os_window.h"
#include "runtime/launch_block.h"
#include "runtime/main_window.h"
#include "runtime/optn.h"
#include "runtime/run_settings.h"
#include "runtime/run_timing.h"
#include "room/room.h"
#include "runtime/run_state.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

std::string& CaptionText()
{
    // A local static is built on first use, so the caption can be read or set during start-up
    // regardless of the order in which globals are initialised.
    static std::string caption;
    return caption;
}

} // namespace

const char* Window_GetCaption()
{
    // The pointer leads into the stored string and is good only until the next Window_SetCaption;
    // a caller that keeps the text must copy it.
    return CaptionText().c_str();
}

void Window_SetCaption(const char* caption)
{
    // Null is turned into an empty caption because a std::string must not be assigned a null
    // pointer.
    CaptionText() = caption != nullptr ? caption : "";
    OsWindow_SetTitle(CaptionText().c_str());
}

void Platform_ProcessMessages()
{
    // The flag is only ever raised here, so a later successful pump does not cancel a quit already
    // seen.
    if (!Window_PumpMessages()) g_Run.quitSeen = true;
}

bool Window_IsActive()
{
    return g_SharedBlock->focus != 0;
}

namespace {

// The device's position in the room; axis 0 x, 1 y.
int32_t MouseRoom(int32_t device, int axis)
{
    // The unsigned casts let one comparison reject both ends: device -1 becomes 4294967295 and
    // fails like an id that is too large.
    if (uint32_t(device) >= uint32_t(kIODeviceCount)) return 0;
    const int x = g_InputState.current.deviceX[device], y = g_InputState.current.deviceY[device];
    // Without a room there is nothing to map to, so the raw device position is returned.
    if (g_Run.currentRoom == nullptr) return axis == 0 ? x : y;
    int rx, ry;
    // Both axes are mapped even though one is returned, since in a rotated view each room
    // coordinate depends on both window coordinates.
    Window_ToRoomCoords(x, y, &rx, &ry);
    return axis == 0 ? rx : ry;
}

} // namespace

int32_t Window_GetMouseRoomX(int32_t device)
{
    return MouseRoom(device, 0);
}

int32_t Window_GetMouseRoomY(int32_t device)
{
    return MouseRoom(device, 1);
}

void GR_D3D_SuspendForDialog()
{
}

void Window_GetLetterbox(int surfaceWidth, int surfaceHeight, int width, int height, bool keepAspect, int* mx,
                         int* my)
{
    *mx = 0;
    *my = 0;
    // Besides the option, this guards the divisions below; the margins are already zero when it
    // returns.
    if (!keepAspect || surfaceWidth <= 0 || surfaceHeight <= 0) return;
    const float a = float(surfaceWidth) / float(surfaceHeight);
    // At most one margin ends up non-zero. A 320x240 surface in 1920x1080 has a = 1.333, and 1920
    // / a = 1440 is at least 1080, so bars go left and right: mx = (1920 - 1440) / 2 = 240. In
    // 1000x1000 the limit is 750, so my = (1000 - 750) / 2 = 125.
    if (float(height) <= float(width) / a)
        *mx = int((float(width) - a * float(height)) * 0.5f);
    else
        *my = int((float(height) - (float(surfaceHeight) / float(surfaceWidth)) * float(width)) * 0.5f);
}

void Window_GetAppSurfaceRect(int* left, int* top, int* right, int* bottom)
{
    const int w = GR_D3D_GetBackBufferWidth(), h = GR_D3D_GetBackBufferHeight();
    const bool inUse = g_ApplicationSurface.enabled && g_Run.appSurfaceId != kNoApplicationSurface;
    const int sw = g_ApplicationSurface.width, sh = g_ApplicationSurface.height;
    int mx = 0, my = 0;
    Window_GetLetterbox(sw, sh, w, h, inUse && (GR_D3D_GetInitFlags() & kInitKeepAspect) != 0, &mx, &my);
    *left = 0;
    *top = 0;
    *right = w;
    *bottom = h;
    const float a = sh > 0 ? float(sw) / float(sh) : 1.0f;
    // The far edge is computed from the surface's aspect and not as w - mx: with mx = 240, a =
    // 1.333 and h = 1080 it is 1440 + 240 = 1680. With no margin the full back buffer set above
    // stands.
    if (mx != 0) {
        *left = mx;
        *right = int(a * float(h) + float(mx));
    } else if (my != 0) {
        *top = my;
        *bottom = int(float(w) / a + float(my));
    }
}

namespace {

// Indexed by view slot, like the room's m_views. Window_SetViewRegion fills an entry, and all the
// mappings below read from here.
SDrawnView g_DrawnViews[kDrawnViewSlots];

// Halves to even, as the view mapping rounds.
int RoundEven(double v)
{
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    return int(std::nearbyint(v));
}

} // namespace

void Window_SetViewRegion(int slot, float portX, float portY, float portWidth, float portHeight, float viewX,
                          float viewY, float viewWidth, float viewHeight, float angle, int32_t surfaceId,
                          int32_t cameraId)
{
    if (slot < 0 || slot >= kDrawnViewSlots) return;
    // The record stores the view rectangle before the port, the reverse of the parameter order, so
    // keep this list in step with SDrawnView and not with the signature.
    g_DrawnViews[slot] = {true,  viewX, viewY,     viewWidth, viewHeight, portX, portY,
                          portWidth, portHeight, angle, surfaceId, cameraId};
}

void Window_ClearViewRegion(int slot)
{
    // Only the flag is dropped and the old numbers stay, so readers must test drawn before using
    // them.
    if (slot >= 0 && slot < kDrawnViewSlots) g_DrawnViews[slot].drawn = false;
}

const SDrawnView* Window_GetViewRegion(int slot)
{
    // Null means a slot out of range. A slot that was not drawn still gives a pointer.
    return slot >= 0 && slot < kDrawnViewSlots ? &g_DrawnViews[slot] : nullptr;
}

namespace {

bool AppSurfaceInUse()
{
    return g_ApplicationSurface.enabled && g_Run.appSurfaceId != kNoApplicationSurface;
}

void Margins(int* mx, int* my)
{
    Window_GetLetterbox(g_ApplicationSurface.width, g_ApplicationSurface.height, GR_D3D_GetBackBufferWidth(),
                        GR_D3D_GetBackBufferHeight(), AppSurfaceInUse() && (GR_D3D_GetInitFlags() & kInitKeepAspect) != 0,
                        mx, my);
}

// The game-area point of a window point: margins removed, scaled to the application surface.
void GameAreaPoint(int x, int y, float* gx, float* gy)
{
    int mx, my;
    Margins(&mx, &my);
    // The margin is taken off both sides. With a 1920 wide buffer, mx = 240 and a 320 wide
    // surface, w is 1440 and window x 960 maps to 720 * 320 / 1440 = 160. Points in the left bar
    // come out negative.
    const int w = GR_D3D_GetBackBufferWidth() - 2 * mx, h = GR_D3D_GetBackBufferHeight() - 2 * my;
    *gx = w > 0 ? std::trunc(float(x - mx) * float(g_ApplicationSurface.width) / float(w)) : float(x);
    *gy = h > 0 ? std::trunc(float(y - my) * float(g_ApplicationSurface.height) / float(h)) : float(y);
}

bool ScreenView(int slot)
{
    const CRoom* room = g_Run.currentRoom;
    const SDrawnView& v = g_DrawnViews[slot];
    // Views with a surface id other than -1 do not take part in mapping window points to the room.
    // Testing the room first also spares the callers that check.
    return room != nullptr && v.drawn && room->m_views[slot].visible && room->m_views[slot].surfaceId == -1;
}

} // namespace

bool Window_ToViewCoords(int slot, int x, int y, int* roomX, int* roomY)
{
    const SDrawnView* v = Window_GetViewRegion(slot);
    // The zero tests protect the divisions by the port size below. On false the outputs are left
    // unwritten, which callers rely on.
    if (v == nullptr || !v->drawn || v->portWidth == 0.0f || v->portHeight == 0.0f) return false;
    float gx, gy;
    GameAreaPoint(x, y, &gx, &gy);
    const float px = gx - std::trunc(v->portX), py = gy - std::trunc(v->portY);
    // The port-relative point is stored first as the answer for a view whose camera no longer
    // exists; with a camera it is overwritten.
    if (g_HeaderMajor2OrLater) {
        *roomX = int(px);
        *roomY = int(py);
        CCamera* camera = g_CameraManager.GetCamera(v->cameraId);
        if (camera == nullptr) return true;
        // The view matrix must be rebuilt from the camera's rectangle before the inverse is
        // fetched, or the point would be mapped with the previous placement.
        if (camera->IsViewFromPosition()) camera->BuildViewMatFromRect();
        // The port is scaled to the range -1 to 1: in a port 320 wide, px 0 gives -1, 160 gives 0
        // and 320 gives 1.
        const float u = px / v->portWidth * 2.0f - 1.0f, w = py / v->portHeight * 2.0f - 1.0f;
        // The point is multiplied by the inverse matrix with depth 0, which is why elements 8 to
        // 11 do not appear.
        const float* m = camera->GetInvViewProjMat().m;
        *roomX = int(std::trunc(m[0] * u + m[4] * w + m[12] + 0.5f));
        *roomY = int(std::trunc(m[1] * u + m[5] * w + m[13] + 0.5f));
        return true;
    }
    // An unrotated view needs scaling only: with viewX 100, a view 320 wide and a port 640 wide,
    // px 200 gives 100 + 200 * 320 / 640 = 200.
    if (std::fabs(v->angle) < 0.0001f) {
        *roomX = RoundEven(v->viewX + px * v->viewWidth / v->portWidth);
        *roomY = RoundEven(v->viewY + py * v->viewHeight / v->portHeight);
        return true;
    }
    const double c = -v->angle * 3.1415927 / 180.0;
    // f and g are distances from the view's centre in room units, because the rotation turns about
    // that centre. At angle 90, c is -90 degrees, so the point becomes centre x - g, centre y + f.
    const double f = px * v->viewWidth / v->portWidth - v->viewWidth / 2.0;
    const double g = py * v->viewHeight / v->portHeight - v->viewHeight / 2.0;
    *roomX = RoundEven(std::cos(c) * f + v->viewX + v->viewWidth / 2.0 + std::sin(c) * g);
    *roomY = RoundEven(v->viewY + v->viewHeight / 2.0 - std::sin(c) * f + std::cos(c) * g);
    // True means the point could be mapped, not that it lies inside the view; SlotContains decides
    // that.
    return true;
}

namespace {

// Whether the slot's view holds the window point: its port holds the game-area point in
// games of major version 2 and later, else the view holds the room point it maps to.
bool SlotContains(int slot, int x, int y, int roomX, int roomY)
{
    const SDrawnView& v = g_DrawnViews[slot];
    if (g_HeaderMajor2OrLater) {
        float gx, gy;
        GameAreaPoint(x, y, &gx, &gy);
        // The lower edge counts as inside and the upper one does not, so x 320 belongs to the
        // second of two ports spanning 0 to 320 and 320 to 640, and not to both.
        return v.portX <= gx && gx < v.portX + v.portWidth && v.portY <= gy && gy < v.portY + v.portHeight;
    }
    return v.viewX <= float(roomX) && float(roomX) < v.viewX + v.viewWidth && v.viewY <= float(roomY) &&
           float(roomY) < v.viewY + v.viewHeight;
}

} // namespace

void Window_ToRoomCoords(int x, int y, int* roomX, int* roomY)
{
    const CRoom* room = g_Run.currentRoom;
    bool any = false;
    // Slots are tried from the highest down, so where views overlap the higher slot wins.
    // Window_ViewAtPoint uses the same order, and the two must agree.
    for (int slot = kRoomViewCount - 1; slot >= 0 && room != nullptr; slot--) {
        if (!ScreenView(slot) || !Window_ToViewCoords(slot, x, y, roomX, roomY)) continue;
        any = true;
        if (SlotContains(slot, x, y, *roomX, *roomY)) return;
    }
    // When no view holds the point, the outputs keep the mapping of the last view that succeeded,
    // the one with the lowest slot.
    if (any) return;
    int mx, my;
    Margins(&mx, &my);
    const int w = GR_D3D_GetBackBufferWidth() - 2 * mx, h = GR_D3D_GetBackBufferHeight() - 2 * my;
    // With no usable view the whole game area is stretched over the room: a room 640 wide in an
    // area 1280 wide gives 0.5, so x 300 past the margin becomes 150. Without a room the scale is
    // 1 and only the margins are removed.
    const float sx = room != nullptr && w > 0 ? float(room->m_width) / float(w) : 1.0f;
    const float sy = room != nullptr && h > 0 ? float(room->m_height) / float(h) : 1.0f;
    *roomX = int(std::trunc(float(x - mx) * sx));
    *roomY = int(std::trunc(float(y - my) * sy));
}

int Window_ViewAtPoint(int x, int y)
{
    for (int slot = kRoomViewCount - 1; slot >= 0; slot--) {
        int roomX, roomY;
        if (!ScreenView(slot) || !Window_ToViewCoords(slot, x, y, &roomX, &roomY)) continue;
        if (SlotContains(slot, x, y, roomX, roomY)) return slot;
    }
    return -1;
}

bool Window_FromViewCoords(double x, double y, int* px, int* py)
{
    // The direction is reversed here, and the view is the current one in g_Run, not one chosen by
    // the caller. The results are in port coordinates, with no margins or surface scaling applied.
    const SDrawnView* v = Window_GetViewRegion(g_Run.viewCurrent);
    if (v == nullptr || !v->drawn || v->viewWidth == 0.0f || v->viewHeight == 0.0f) return false;
    if (g_HeaderMajor2OrLater) {
        CCamera* camera = g_CameraManager.GetCamera(v->cameraId);
        // A missing camera is a failure here, whereas Window_ToViewCoords falls back to the
        // port-relative point.
        if (camera == nullptr) return false;
        const float* m = camera->GetViewProjMat().m;
        const double w = m[3] * x + m[7] * y + m[15];
        // After the division by w the view spans -1 to 1, and the lines below stretch that over
        // the port: cx 0 gives 0.5, the port's middle.
        const double cx = (m[0] * x + m[4] * y + m[12]) / w, cy = (m[1] * x + m[5] * y + m[13]) / w;
        *px = int((cx * 0.5 + 0.5) * v->portWidth + v->portX);
        *py = int((cy * 0.5 + 0.5) * v->portHeight + v->portY);
        return true;
    }
    const double fx = (x - v->viewX) * v->portWidth / v->viewWidth;
    const double fy = (y - v->viewY) * v->portHeight / v->viewHeight;
    if (std::fabs(v->angle) < 0.01f) {
        *px = RoundEven(v->portX + fx);
        *py = RoundEven(v->portY + fy);
        return true;
    }
    // The angle keeps its sign here, where Window_ToViewCoords negates it, so the two rotations
    // undo each other. dx and dy are measured from the port's centre.
    const double c = v->angle * 3.1415927 / 180.0, dx = fx - v->portWidth / 2.0, dy = fy - v->portHeight / 2.0;
    *px = RoundEven(std::cos(c) * dx + v->portWidth / 2.0 + v->portX + std::sin(c) * dy);
    *py = RoundEven(v->portY + v->portHeight / 2.0 - std::sin(c) * dx + std::cos(c) * dy);
    return true;
}

namespace {

struct SWindowLook
{
    // Tells a colour chosen at run time from the configured one; a plain zero could not, as black
    // is a valid choice.
    bool colourSet = false;
    uint32_t colour = 0;
    int32_t cursor = 0;
};
SWindowLook g_WindowLook;

} // namespace

void Window_SetColour(uint32_t colour)
{
    // The alpha byte is forced to opaque in storage and masked off again by the getter, so
    // 0x0000FF is held as 0xFF0000FF and read back as 0x0000FF.
    g_WindowLook.colour = colour | 0xFF000000u;
    g_WindowLook.colourSet = true;
}

uint32_t Window_GetColour()
{
    return (g_WindowLook.colourSet ? g_WindowLook.colour : g_Options.windowColour) & 0xFFFFFF;
}

void Window_SetCursor(int32_t cursor)
{
    // Stored before any check, so Window_GetCursor returns what was asked for even when the system
    // cursor is left alone.
    g_WindowLook.cursor = cursor;
    if (cursor > 0 || cursor < -22 || cursor == -20) return;
    bool hidden = false;
    EOsCursor shape = EOsCursor::Arrow;
    switch (cursor) {
    case -1:
    case -5: hidden = true; break;
    case -3: shape = EOsCursor::Crosshair; break;
    case -4: shape = EOsCursor::IBeam; break;
    case -6: shape = EOsCursor::SizeNESW; break;
    case -7: shape = EOsCursor::SizeNS; break;
    case -8: shape = EOsCursor::SizeNWSE; break;
    case -9: shape = EOsCursor::SizeWE; break;
    case -11: shape = EOsCursor::Wait; break;
    case -12:
    case -21: shape = EOsCursor::Hand; break;
    case -19: shape = EOsCursor::WaitArrow; break;
    case -22: shape = EOsCursor::SizeAll; break;
    // Values -13 to -18 share one shape. What remains, 0, -2 and -10, keeps the arrow set above.
    default:
        if (cursor <= -13 && cursor >= -18) shape = EOsCursor::No;
        break;
    }
    // With the option off neither visibility nor shape is touched, so a request to hide the cursor
    // has no effect either.
    if (!g_Options.showCursor) return;
    OsWindow_ShowCursor(!hidden);
    if (!hidden) OsWindow_SetSystemCursor(shape);
}

int32_t Window_GetCursor()
{
    return g_WindowLook.cursor;
}

bool Window_IsFullscreen()
{
    return g_SharedBlock->fullscreen != 0;
}

void Window_EnableBorderlessFullscreen(bool on)
{
    g_SharedBlock->borderless = on ? 1 : 0;
}

bool Window_IsBorderlessFullscreen()
{
    return g_SharedBlock->borderless != 0;
}

namespace {

// The window follows a new limit at once; the launch block passes it to a game change.
void SetLimit(int32_t SharedLumenoBlock::*limit, int32_t value)
{
    SharedLumenoBlock& b = *g_SharedBlock;
    // The member pointer lets one body serve all four limits. The window takes them together, so
    // the three unchanged ones are passed again from the block.
    b.*limit = value;
    OsWindow_SetMinMaxClientSize(b.minWidth, b.minHeight, b.maxWidth, b.maxHeight);
}

} // namespace

void Window_SetMinWidth(int32_t value)
{
    SetLimit(&SharedLumenoBlock::minWidth, value);
}

void Window_SetMaxWidth(int32_t value)
{
    SetLimit(&SharedLumenoBlock::maxWidth, value);
}

void Window_SetMinHeight(int32_t value)
{
    SetLimit(&SharedLumenoBlock::minHeight, value);
}

void Window_SetMaxHeight(int32_t value)
{
    SetLimit(&SharedLumenoBlock::maxHeight, value);
}

// Positions here are the client area's own, so no frame is added.
void Window_SetPosition(int x, int y)
{
    // A move requested in full screen is dropped and not remembered for later.
    if (Window_IsFullscreen()) return;
    OsWindow_SetPosition(x, y);
}

void Window_SetSize(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    // The size limits hold for the game's requests as they do for the user's.
    const SharedLumenoBlock& b = *g_SharedBlock;
    // A limit of zero or less means none. The maximum is applied before the minimum, so the
    // minimum wins if they conflict: 500 with maximum 400 and minimum 450 becomes 400, then 450.
    width = b.maxWidth > 0 && width > b.maxWidth ? b.maxWidth : width;
    height = b.maxHeight > 0 && height > b.maxHeight ? b.maxHeight : height;
    width = b.minWidth > 0 && width < b.minWidth ? b.minWidth : width;
    height = b.minHeight > 0 && height < b.minHeight ? b.minHeight : height;
    // The size is recorded before the early returns, so it is kept even in full screen, where no
    // reset is scheduled.
    GR_D3D_SetPendingWindowSize(width, height, true);
    if (width == Window_GetClientWidth() && height == Window_GetClientHeight()) return;
    if (Window_IsFullscreen()) return;
    // A reset one frame away keeps its turn.
    if (g_DisplayResetCountdown <= 10 && g_DisplayResetCountdown != 1) g_DisplayResetCountdown = 10;
}

void Window_SetRectangle(int x, int y, int width, int height)
{
    // The two halves keep their own rules: in full screen the move is ignored, while the size is
    // still recorded as pending.
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
}

void Window_Center()
{
    int left, top, right, bottom;
    if (Window_IsFullscreen() || !OsWindow_Exists()) return;
    GR_D3D_GetMonitorRect(&left, &top, &right, &bottom);
    // Half of the leftover space goes on each side: a client 800 wide on a monitor from 0 to 1920
    // starts at 560. The monitor's own origin is added for monitors that do not begin at 0.
    OsWindow_SetPosition(left + (right - left - Window_GetClientWidth()) / 2,
                         top + (bottom - top - Window_GetClientHeight()) / 2);
}

namespace {

struct SClientRect
{
    int x = 0, y = 0, width = 0, height = 0;
};

SClientRect ClientRect()
{
    SClientRect r;
    // If either query fails the whole rectangle is zero, so a size is never returned with a
    // position that could not be read.
    if (!OsWindow_GetClientSize(&r.width, &r.height) || !OsWindow_GetPosition(&r.x, &r.y)) return {};
    return r;
}

} // namespace

int Window_GetClientWidth()
{
    return ClientRect().width;
}

int Window_GetClientHeight()
{
    return ClientRect().height;
}

int Window_GetClientX()
{
    return ClientRect().x;
}

int Window_GetClientY()
{
    return ClientRect().y;
}

void Window_SetMousePosition(int x, int y)
{
    // Without focus the request is ignored, so the game does not move the pointer while another
    // window is in use.
    if (OsWindow_HasFocus()) OsWindow_WarpMouse(x, y);
}

int32_t Window_GetMouseX()
{
    return g_InputState.current.deviceX[0];
}

int32_t Window_GetMouseY()
{
    return g_InputState.current.deviceY[0];
}

int32_t Window_GetViewMouseX(int slot)
{
    int x = Window_GetMouseX(), y = Window_GetMouseY();
    // The inputs are passed by value, so the same variables can receive the outputs. When the view
    // cannot be mapped they keep the window position, which is then returned.
    Window_ToViewCoords(slot, x, y, &x, &y);
    return x;
}

int32_t Window_GetViewMouseY(int slot)
{
    int x = Window_GetMouseX(), y = Window_GetMouseY();
    Window_ToViewCoords(slot, x, y, &x, &y);
    return y;
}

std::vector<double> Window_GetVisibleRects(double x1, double y1, double x2, double y2)
{
    std::vector<double> out;
    const int count = OsDisplay_GetCount();
    for (int i = 0; i < count; i++) {
        int x, y, w, h;
        // A display whose bounds cannot be read adds nothing, so the position of a group in the
        // list need not match the display's index.
        if (!OsDisplay_GetBounds(i, &x, &y, &w, &h)) continue;
        const double left = x, top = y, right = double(x) + w, bottom = double(y) + h;
        // The comparisons are strict, so a rectangle that merely touches a display's edge does not
        // overlap it.
        const bool overlap = x2 > left && x1 < right && y2 > top && y1 < bottom;
        // Eight numbers per display: the overlap's left, top, right and bottom, or four zeros,
        // then the display's own bounds. For x from 1800 to 2000, a display from 0 to 1920 gives
        // 1800 to 1920, and its neighbour from 1920 to 3840 gives 1920 to 2000.
        out.insert(out.end(), {overlap ? std::max(x1, left) : 0.0, overlap ? std::max(y1, top) : 0.0,
                               overlap ? std::min(x2, right) : 0.0, overlap ? std::min(y2, bottom) : 0.0,
                               left, top, right, bottom});
    }
    return out;
}
