// graphics_device.h: the GPU device of the main window, its back buffer ("swap chain"),
// the window's display mode (windowed or full screen), display queries, and the common
// report of failed device calls. Main thread only. Every graphics entry point tests
// GR_D3D_HasDevice() and stops at once without one.
#pragma once

#include <cstdint>

struct D3DTexture;

// Header window flags given to GR_D3D_Init.
constexpr uint32_t kInitFullScreen = 0x1;
constexpr uint32_t kInitVsync = 0x2;
constexpr uint32_t kInitLinearFiltering = 0x8;
constexpr uint32_t kInitKeepAspect = 0x10;
constexpr uint32_t kInitShowOnce = 0x4000;

bool GR_D3D_HasDevice();

// Starts the device for the window (os_window.h) at the given client size; false when no
// device can be made, after the failure report.
bool GR_D3D_Init(int width, int height, uint32_t flags);
bool GR_D3D_InitDisplay(int width, int height, uint32_t flags);
bool GR_D3D_CreateDevice();
void GR_D3D_CreateSwapChain(int width, int height, uint32_t flags);
void GR_D3D_ApplyWindowMode();
bool GR_D3D_ResetDisplay();
void GR_D3D_ApplyPendingWindowSize();
void GR_D3D_ResizeWindowClient();
void GR_D3D_RecreateDevice();
void GR_D3D_Shutdown();
void GR_D3D_ReleaseDevice();
void GR_D3D_ResetStates();
// Shows a failed device call: code, call text, source file and line.
void GR_D3D_CheckResult(int32_t code, const char* call, const char* file, int line);
// The report of GR_D3D_CheckResult on the debug console only, without its message box.
void GR_D3D_LogResult(int32_t code, const char* call, const char* file, int line);

int GR_D3D_GetDisplayWidth();
int GR_D3D_GetDisplayHeight();
// Width in the low and height in the high 32 bits.
uint64_t GR_D3D_GetMonitorSize();
void GR_D3D_GetMonitorRect(int* left, int* top, int* right, int* bottom);
int GR_D3D_GetBackBufferWidth();
int GR_D3D_GetBackBufferHeight();
int GR_D3D_GetDeviceWidth();
int GR_D3D_GetDeviceHeight();
int GR_D3D_GetSwapChainWidth();
int GR_D3D_GetSwapChainHeight();
int GR_D3D_GetDisplayMouseX();
int GR_D3D_GetDisplayMouseY();
void GR_D3D_SetDisplayMouse(int x, int y);
void GR_D3D_SetAntialias(int level);
int GR_D3D_GetAntialias();
void GR_D3D_SetVsync(bool on);
bool GR_D3D_ShadersSupported();
void GR_D3D_PostInit();
void GR_D3D_PreShutdown();
uint32_t GR_D3D_GetInitFlags();
D3DTexture* GR_D3D_GetWhiteTexture();

// The window code records a client size the user or a script asked for; keepPlace: the
// window stays where it is when the size is applied.
void GR_D3D_SetPendingWindowSize(int width, int height, bool keepPlace);
bool GR_D3D_HasPendingWindowSize();

// Set while the device's own swap-chain resize is moving the window, so the window code
// ignores the size message it causes.
extern bool g_SwapChainResizing;
// Full screen as the display code applied it (read by the window code).
extern bool g_FullScreenWindow;
// Set by the window code until the first present shows the window.
extern bool g_WindowNotShown;
