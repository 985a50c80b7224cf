// main_window.h: the game's one top-level window and its window procedure. Window events
// arrive as the engine's own message records (message numbers, wparam, lparam as the
// engine has always compared them) made by the message pump from the platform's events.
// Everything here runs on the main thread.
#pragma once

#include <cstdint>

// Message numbers the window procedure handles.
constexpr uint32_t kWmDestroy = 0x0002, kWmSize = 0x0005, kWmActivate = 0x0006;
constexpr uint32_t kWmSetFocus = 0x0007, kWmKillFocus = 0x0008, kWmClose = 0x0010;
constexpr uint32_t kWmQuit = 0x0012, kWmEraseBkgnd = 0x0014, kWmActivateApp = 0x001C;
constexpr uint32_t kWmSetCursor = 0x0020, kWmGetMinMaxInfo = 0x0024, kWmNcActivate = 0x0086;
constexpr uint32_t kWmKeyDown = 0x0100, kWmKeyUp = 0x0101, kWmChar = 0x0102;
constexpr uint32_t kWmSysKeyDown = 0x0104, kWmSysKeyUp = 0x0105, kWmSysCommand = 0x0112;
constexpr uint32_t kWmMenuChar = 0x0120, kWmMouseMove = 0x0200;
constexpr uint32_t kWmLButtonDown = 0x0201, kWmLButtonUp = 0x0202;
constexpr uint32_t kWmRButtonDown = 0x0204, kWmRButtonUp = 0x0205;
constexpr uint32_t kWmMButtonDown = 0x0207, kWmMButtonUp = 0x0208;
constexpr uint32_t kWmMouseWheel = 0x020A, kWmXButtonDown = 0x020B, kWmXButtonUp = 0x020C;
constexpr uint32_t kWmSizing = 0x0214, kWmDeviceChange = 0x0219, kWmExitSizeMove = 0x0232;
constexpr uint32_t kWmPointerUpdate = 0x0245, kWmPointerDown = 0x0246, kWmPointerUp = 0x0247;
constexpr uint32_t kWmImeNotify = 0x0282, kWmUser = 0x0400;
constexpr uint64_t kScKeyMenu = 0xF100;
constexpr uint64_t kSizeRestored = 0, kSizeMinimized = 1, kSizeMaximized = 2;

// Window styles kept in the launch block.
constexpr uint32_t kStyleWindowedResizable = 0xCF0000, kStyleWindowed = 0xCA0000;
constexpr uint32_t kStyleFullScreen = 0x80080000, kStylePopup = 0x80000000;

// Header info flags the window reads.
constexpr uint32_t kInfoFullScreen = 0x1, kInfoKeepAspect = 0x10, kInfoShowCursor = 0x20;
constexpr uint32_t kInfoResizable = 0x40, kInfoBorderless = 0x4000;

struct STouchEntry
{
    uint32_t state; // 0 free, 0x80000003 down this frame, 0x80000002 moved
    int32_t x, y;   // client pixels
    int32_t value;
    int32_t id; // pointer id
};
static_assert(sizeof(STouchEntry) == 20);
constexpr int kTouchEntries = 128;
extern STouchEntry g_TouchTable[kTouchEntries];

// Creates the window from the header size (or the inherited launch block); failures are
// logged and leave no window.
void Window_Create(int width, int height);
int64_t Window_Proc(uint32_t message, uint64_t wparam, int64_t lparam);
void Window_HandleMessage(uint32_t message, uint64_t wparam, int64_t lparam);
// repeat: the key was already down (bit 30 of the key message), an auto-repeat.
void Window_OnKeyDown(int key, bool extended, bool repeat);
void Window_OnKeyUp(int key);
void Window_BringToFront();
void Window_Destroy();
// Full screen on or off: recorded in the launch block, applied by the display reset.
void Window_SetFullscreen(bool on);

// Takes every pending platform event, turns each into messages and dispatches them.
// Returns false once the quit message has been seen (the run state is then 0).
bool Window_PumpMessages();
// Posts the quit message; the pump sees it next.
void Window_PostQuit();
bool Window_QuitPosted();

// The size the window is created with, from the header size, its info flags and the
// screen: limited to the screen (the usable height leaves room for the caption and the
// frame unless borderless or wallpaper), scaled together when the aspect is kept.
void Window_ComputeSize(int* width, int* height, uint32_t infoFlags, int screenWidth, int screenHeight,
                        int captionHeight, int frameHeight, bool wallpaper);

// Window state the procedure keeps, for the display code and tests.
int Window_CaptureCount();
bool Window_InSizeMove();
