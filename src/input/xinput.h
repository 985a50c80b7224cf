// xinput.h: the standard-pad back-end: slots 0 to 3 hold the four standard pads of the
// controller service (os_gamepad.h), read in a 16-button, 4-axis layout:
//   buttons 0-3 pad up, down, left, right; 4 start; 5 back; 6, 7 stick presses;
//   8, 9 shoulders; 10, 11 triggers (0..255 / 256); 12-15 A, B, X, Y;
//   axes 0-3 left x, left y (up positive), right x, right y, each / 32768.
// It also lays out the slot table (four standard slots, then the raw-joystick slots) and
// owns the translation of the standard control codes 32769..32788 into a slot's indices.
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kXInputSlots = 4;

// Whether the controller service started.
bool XInput_IsAvailable();
// Without the controller service, logs once per run that gamepad support is off.
void XInput_ReportMissing();
// Grows the slot table to n + 4: the four standard slots, then the first n raw-joystick
// slots; then looks for standard pads once.
void XInput_CreateSlots(int32_t n);
// Once a frame: the raw joysticks, then the connected standard pads (while the window is
// active); vibration is sent each time.
void XInput_Poll();
// Destroys the slots, frees the mapping database and stops the controller service.
void Gamepad_Shutdown();
// Standard control codes into the slot's own indices; other codes below 0x8000 unchanged.
int32_t XInput_MapButton(int32_t slot, int32_t code);
int32_t XInput_MapAxis(int32_t slot, int32_t code);
