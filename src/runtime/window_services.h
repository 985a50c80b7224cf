// window_services.h: what the platform layer needs of the main window and its messages.
// The window code owns all of this; until it exists the bodies here are the least that
// keeps callers correct: no window, so no caption and no messages to pump.
#pragma once

#include <cstdint>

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
