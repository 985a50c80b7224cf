// input_lifecycle.h: Keyboard, mouse, gamepads and gestures: the calls that start-up, the chunk dispatch and shutdown make
// into this subsystem. Each body is a seam that reads and does nothing until the
// subsystem's own module takes the function over; a reader never fails a valid file.
#pragma once

#include <cstdint>

void IO_Init();
void IO_Shutdown();
void Interaction_RegisterBuiltins();
void Gamepad_RegisterBuiltins();
void XInput_Init();
void Gesture_Free();
