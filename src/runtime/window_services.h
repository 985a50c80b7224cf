// window_services.h: what the platform layer needs of the main window and its messages.
// The window code owns all of this; until it exists the bodies here are the least that
// keeps callers correct: no window, so no caption and no messages to pump.
#pragma once

#include <cstdint>
#include <vector>

// The window caption as UTF-8, never null; message boxes use it as their title.
const char* Window_GetCaption();

// Replaces the caption text (UTF-8); null empties it.
void Window_SetCaption(const char* caption);

// On the main thread, removes and dispatches every pending window message.
void Platform_ProcessMessages();

// Whether the game's window is the active one (it has the focus); input devices are read
// only then.
bool Window_IsActive();

// The position of mouse or touch device 0..9 in room coordinates: through the topmost view
// drawn to the screen that contains it, else scaled from the window to the room; without a
// room the window position; other devices 0.
int32_t Window_GetMouseRoomX(int32_t device);
int32_t Window_GetMouseRoomY(int32_t device);

// Runs before a message box opens; nothing needs suspending on this system.
void GR_D3D_SuspendForDialog();

// Where the application surface is shown in the window's client area: letterboxed, centred,
// when the aspect is kept and the surface is in use, else the whole client area.
void Window_GetAppSurfaceRect(int* left, int* top, int* right, int* bottom);
// The letterbox bars (left and right, top and bottom) of a surface of sw x sh shown in a
// W x H area; both 0 without keep aspect.
void Window_GetLetterbox(int surfaceWidth, int surfaceHeight, int width, int height, bool keepAspect, int* mx,
                         int* my);
// A room point seen through the view being drawn (view_current), in pixels of the drawing
// target; false when that view was not drawn this frame (callers then use the rounded
// point).
bool Window_FromViewCoords(double x, double y, int* px, int* py);

// A window point in room coordinates through one drawn-view slot; false for a slot not
// drawn this frame or with an empty port.
bool Window_ToViewCoords(int slot, int x, int y, int* roomX, int* roomY);
// A window point in room coordinates through the topmost drawn screen view containing it
// (the last one tried when none does), else scaled from the window to the room.
void Window_ToRoomCoords(int x, int y, int* roomX, int* roomY);

// The drawn-view table: slots 0 to 7 are the room's views the renderer drew this frame.
constexpr int kDrawnViewSlots = 32;
struct SDrawnView
{
    bool drawn;
    float viewX, viewY, viewWidth, viewHeight;
    float portX, portY, portWidth, portHeight;
    float angle; // degrees
    int32_t surfaceId, cameraId;
};
void Window_SetViewRegion(int slot, float portX, float portY, float portWidth, float portHeight, float viewX,
                          float viewY, float viewWidth, float viewHeight, float angle, int32_t surfaceId,
                          int32_t cameraId);
void Window_ClearViewRegion(int slot);
// Null for a slot outside the table.
const SDrawnView* Window_GetViewRegion(int slot);

// The window colour the renderer clears with: kept with alpha 255, read as its low 24 bits
// (0xBBGGRR). Until a game sets one it is the option chunk's.
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();
// The cursor constant: 0 and -2 arrow, -1 and -5 hidden, -3 cross, -4 I-beam, -6 to -9 the
// size cursors, -10 up arrow (shown as the arrow), -11 wait, -12 and -21 hand, -13 to -18
// no, -19 wait with arrow, -22 size all; other values are only kept. The shape shows when
// the show-cursor option is on.
void Window_SetCursor(int32_t cursor);
int32_t Window_GetCursor();

// Full screen as requested (the launch block's byte); Window_SetFullscreen is the window
// code's. The borderless preference restyles the window at once when full screen changes.
bool Window_IsFullscreen();
void Window_EnableBorderlessFullscreen(bool on);
bool Window_IsBorderlessFullscreen();

// Client size limits, kept in the launch block and applied to the window; -1 or 0: none.
void Window_SetMinWidth(int32_t value);
void Window_SetMaxWidth(int32_t value);
void Window_SetMinHeight(int32_t value);
void Window_SetMaxHeight(int32_t value);

// The client area's top-left on the desktop; nothing in full screen.
void Window_SetPosition(int x, int y);
// Requests a client size, within the size limits, for the display reset, the window
// keeping its place: sizes of 0 or less are ignored, the current size only recorded; the
// countdown starts unless a reset is a frame away.
void Window_SetSize(int width, int height);
void Window_SetRectangle(int x, int y, int width, int height);
// Centres the window on its display; nothing in full screen.
void Window_Center();
// The client area on the desktop; 0 without a window.
int Window_GetClientWidth();
int Window_GetClientHeight();
int Window_GetClientX();
int Window_GetClientY();

// Moves the pointer to a client point, only while the window has the focus.
void Window_SetMousePosition(int x, int y);
// Device 0 in window coordinates.
int32_t Window_GetMouseX();
int32_t Window_GetMouseY();
// Device 0 in room coordinates through one drawn-view slot; the window coordinate when the
// slot maps nothing (outside the table, not drawn, empty port).
int32_t Window_GetViewMouseX(int slot);
int32_t Window_GetViewMouseY(int slot);
// The topmost drawn screen view whose port contains the window point; -1 without a room,
// without such a view, or when none contains it.
int Window_ViewAtPoint(int x, int y);

// Eight values per attached display, in the system's order: the part of the rectangle
// (x1, y1)-(x2, y2) on the display (zeros when they do not overlap), then the display's
// left, top, right and bottom.
std::vector<double> Window_GetVisibleRects(double x1, double y1, double x2, double y2);
