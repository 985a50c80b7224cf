// window_services.cpp: the caption and the message pump over the main window.
#include "runtime/window_services.h"

#include "gfx/graphics_device.h"
#include "input/input_state.h"
#include "os/os_window.h"
#include "runtime/launch_block.h"
#include "runtime/main_window.h"
#include "runtime/run_state.h"

#include <string>

namespace {

std::string& CaptionText()
{
    static std::string caption;
    return caption;
}

} // namespace

const char* Window_GetCaption()
{
    return CaptionText().c_str();
}

void Window_SetCaption(const char* caption)
{
    CaptionText() = caption != nullptr ? caption : "";
    OsWindow_SetTitle(CaptionText().c_str());
}

void Platform_ProcessMessages()
{
    if (!Window_PumpMessages()) g_Run.quitSeen = true;
}

bool Window_IsActive()
{
    return g_SharedBlock->focus != 0;
}

int32_t Window_GetMouseRoomX(int32_t device)
{
    return uint32_t(device) < uint32_t(kIODeviceCount) ? g_InputState.current.deviceX[device] : 0;
}

int32_t Window_GetMouseRoomY(int32_t device)
{
    return uint32_t(device) < uint32_t(kIODeviceCount) ? g_InputState.current.deviceY[device] : 0;
}

void GR_D3D_SuspendForDialog()
{
}

void Window_GetAppSurfaceRect(int* left, int* top, int* right, int* bottom)
{
    *left = 0;
    *top = 0;
    *right = GR_D3D_GetBackBufferWidth();
    *bottom = GR_D3D_GetBackBufferHeight();
}

bool Window_FromViewCoords(double, double, int*, int*)
{
    return false;
}
