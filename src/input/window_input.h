// window_input.h: what the window procedure hands the input subsystem. Seam: the input
// module takes these over; until then they keep the least pending state the window
// messages fill (held keys with modifiers, mouse buttons and positions, wheel steps).
#pragma once

#include <cstdint>

void IO_OnKeyDown(int key, uint32_t modifiers);
void IO_OnKeyUp(int key);
void IO_OnChar(uint16_t unit);
void IO_OnMouseButtonDown(int button, int x, int y);
void IO_OnMouseButtonUp(int button, int x, int y);
void IO_OnMouseWheelUp();
void IO_OnMouseWheelDown();
void IO_ClearKeys();
void IO_ClearMouseDevice();
void DInput_CreateSlots();
void DInput_Enumerate();
void XInput_Enumerate();
void Joystick_GetPos();

// Pending state the handlers above fill.
extern bool g_IOKeyDown[256];
extern uint32_t g_IOKeyModifiers;       // shift 1, alt 2, control 4 at the last key down
extern bool g_IOMouseButtonDown[10][6]; // device, button 1-5
extern int g_IOWheelSteps;              // up minus down since the last clear
extern int g_MousePosX, g_MousePosY;    // window position of the mouse
extern int Mouse_DevicePositions[10][2];
