// window_input.cpp: seam; see window_input.h.
#include "input/window_input.h"

#include <cstring>

bool g_IOKeyDown[256];
uint32_t g_IOKeyModifiers = 0;
bool g_IOMouseButtonDown[10][6];
int g_IOWheelSteps = 0;
int g_MousePosX = 0, g_MousePosY = 0;
int Mouse_DevicePositions[10][2];

void IO_OnKeyDown(int key, uint32_t modifiers)
{
    g_IOKeyDown[key & 0xFF] = true;
    g_IOKeyModifiers = modifiers;
}

void IO_OnKeyUp(int key)
{
    g_IOKeyDown[key & 0xFF] = false;
}
void IO_OnChar(uint16_t unit)
{
}

void IO_OnMouseButtonDown(int button, int x, int y)
{
    if (button >= 1 && button <= 5) g_IOMouseButtonDown[0][button] = true;
}

void IO_OnMouseButtonUp(int button, int x, int y)
{
    if (button >= 1 && button <= 5) g_IOMouseButtonDown[0][button] = false;
}

void IO_OnMouseWheelUp()
{
    g_IOWheelSteps++;
}
void IO_OnMouseWheelDown()
{
    g_IOWheelSteps--;
}
void IO_ClearKeys()
{
    std::memset(g_IOKeyDown, 0, sizeof g_IOKeyDown);
}
void IO_ClearMouseDevice()
{
    std::memset(g_IOMouseButtonDown, 0, sizeof g_IOMouseButtonDown);
}
void DInput_CreateSlots()
{
}
void DInput_Enumerate()
{
}
void XInput_Enumerate()
{
}
void Joystick_GetPos()
{
}
