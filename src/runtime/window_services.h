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

// The position of mouse or touch device 0..9 in room coordinates. Seam until the room
// renderer's views exist: the window position, as without a room.
int32_t Window_GetMouseRoomX(int32_t device);
int32_t Window_GetMouseRoomY(int32_t device);

// Runs before a message box opens; nothing needs suspending on this system.
void GR_D3D_SuspendForDialog();

// Where the application surface is shown in the window's client area; the whole client
// area until the room renderer letterboxes it.
void Window_GetAppSurfaceRect(int* left, int* top, int* right, int* bottom);
// A room point seen through the view being drawn, in pixels of the drawing target; false
// when no view is being drawn (callers then use the rounded point). The room renderer
// records the drawn views; until it exists no view is drawn.
bool Window_FromViewCoords(double x, double y, int* px, int* py);
