// os_window.h: the one game window and its events, in the engine's own terms.
// The backend turns its native events into SOsEvent records; keys already carry the
// engine's virtual-key codes (os_keys.h), characters arrive as UTF-16 units.
#pragma once

#include <cstdint>

struct SOsWindowDesc
{
    int x = 0, y = 0;              // outer top-left on the desktop
    int width = 640, height = 480; // client size in pixels
    bool resizable = false;
    bool borderless = false;
    bool hidden = false; // created hidden; OsWindow_Show reveals it
    const char* title = "";
};

enum class EOsEvent : uint8_t
{
    Close,     // the user asked the window to close
    KeyDown,   // key, extended, repeat, alt
    KeyUp,     // key, extended, alt
    Char,      // unit: one UTF-16 code unit (a surrogate pair arrives as two events)
    MouseMove, // x, y in client pixels
    MouseDown, // button 1 left, 2 right, 3 middle, 4 first X, 5 second X; x, y
    MouseUp,
    Wheel, // delta: 120 per notch, positive away from the user
    FocusGained,
    FocusLost,
    Resized,       // width, height: new client size, set by the program
    SizeMoveEnded, // width, height: the user has finished resizing the window
    Minimized,
    Restored,
    Maximized,
    TouchDown, // pointer, x, y in client pixels
    TouchMove,
    TouchUp,
    DeviceChanged, // a joystick or other input device came or went
};

struct SOsEvent
{
    EOsEvent kind;
    int key = 0;           // virtual-key code
    bool extended = false; // right-hand Control/Alt, navigation cluster, keypad Enter
    bool repeat = false;   // auto-repeat of a held key
    bool alt = false;      // Alt was held (the system-key form of the message)
    uint16_t unit = 0;
    int x = 0, y = 0;
    int button = 0;
    int delta = 0;
    int width = 0, height = 0;
    int64_t pointer = 0;
};

// Creates the window (one at most). False with OsWindow_LastError() on failure.
bool OsWindow_Create(const SOsWindowDesc& desc);
void OsWindow_Destroy();
bool OsWindow_Exists();
const char* OsWindow_LastError();

// Native handle value, only to tell windows apart (stored in the launch block).
uint64_t OsWindow_Id();

void OsWindow_SetTitle(const char* utf8);
void OsWindow_Show();
void OsWindow_Hide();
void OsWindow_Raise();
void OsWindow_Minimize();
void OsWindow_Restore();
bool OsWindow_IsMinimized();
bool OsWindow_HasFocus();

bool OsWindow_GetClientSize(int* width, int* height);
void OsWindow_SetClientSize(int width, int height);
bool OsWindow_GetPosition(int* x, int* y);
void OsWindow_SetPosition(int x, int y);
void OsWindow_SetBorderless(bool borderless);
void OsWindow_SetResizable(bool resizable);
void OsWindow_SetMinMaxClientSize(int minWidth, int minHeight, int maxWidth, int maxHeight);

// Thickness of the frame the desktop adds around the client area (0 where none is known).
void OsWindow_GetFrameSize(int* captionHeight, int* frameWidth);

// Size of the desktop the window is on (display 0 before the window exists).
bool OsWindow_GetScreenSize(int* width, int* height);
bool OsWindow_GetScreenRect(int* x, int* y, int* width, int* height);

// Refresh rate in hertz of the display the window is on; 0 when unknown.
int OsWindow_GetRefreshRate();
// Which display the window is on (0 without a window).
int OsWindow_GetDisplayIndex();

// Desktop position of the mouse pointer.
void OsWindow_GetCursorPos(int* x, int* y);
void OsWindow_SetCursorPos(int x, int y);
// Moves the mouse pointer to a point of the window's client area.
void OsWindow_WarpMouse(int x, int y);
void OsWindow_ShowCursor(bool show);
// The system pointer shapes a window can show.
enum class EOsCursor : int
{
    Arrow,
    Crosshair,
    IBeam,
    SizeNESW,
    SizeNS,
    SizeNWSE,
    SizeWE,
    SizeAll,
    Wait,
    WaitArrow,
    Hand,
    No,
};
// Makes the shape current over the window; the shapes are made on first use.
void OsWindow_SetSystemCursor(EOsCursor shape);
void OsWindow_CaptureMouse(bool capture);

// Takes the next pending event; false when none is left.
bool OsWindow_PollEvent(SOsEvent* out);
