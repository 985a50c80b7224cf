// dinput.h: the raw-joystick back-end: every controller that is not a standard pad gets one
// of eight slots (4 to 11) while it is attached, read through the controller service's raw
// view (os_gamepad.h). A joystick whose product GUID has a mapping (gamepad_mapping.h) reads
// in the standard layout: 17 buttons a, b, x, y, leftshoulder, rightshoulder, lefttrigger,
// righttrigger, guide, start, leftstick, rightstick, dpup, dpdown, dpleft, dpright, back,
// then its unused raw buttons; 4 axes leftx, lefty, rightx, righty, then its unused raw
// axes. Without a mapping it reads its raw buttons, axes (-1..1) and hats as they come.
// The eight slot records live from the window's creation to shutdown; a slot given back
// when its joystick goes is the next one taken.
// Main thread only.
#pragma once

#include <cstdint>

class CGamepad;

constexpr int32_t kDInputSlots = 8;

// Game preparation: lists the attached joysticks, opens them and lays out the slot table
// (XInput_CreateSlots); the number of joysticks set up, -1 when the back-end is off
// ("-nodirectinput") or the controller service is missing.
int32_t DInput_Init();
// Gives each of the first n listed joysticks a free slot with its mapping and description.
void DInput_AssignSlots(int32_t n);
// The back-end's i-th slot record (creation order), null outside 0..7.
CGamepad* DInput_GetSlotPad(int32_t i);
// Once a frame (while the window is active): reads every joystick into its slot. A
// joystick that cannot be read is disconnected and logged each frame until it is gone.
void DInput_Poll();
// Shutdown: closes the joysticks and destroys the slot records.
void DInput_Shutdown();
// The standard codes' translation for a raw-joystick slot: buttons 32769..32784 to 0..15,
// axes 32785..32788 to 0..3; every other code unchanged.
int32_t DInput_MapButton(int32_t code);
int32_t DInput_MapAxis(int32_t code);
