// input_lifecycle.h: Keyboard, mouse, gamepads and gestures:
// the calls that start-up, the chunk dispatch and shutdown make into this subsystem.
// Each body is a seam that reads and does nothing until the subsystem's own module takes
// the function over; a reader never fails a valid file.
#pragma once

#include <cstdint>

void IO_Init();
void IO_Shutdown();
void Interaction_RegisterBuiltins();
void Gamepad_RegisterBuiltins();
void XInput_Init();
void Gesture_Free();
// The frame's input update: the pending state the window messages filled becomes the
// state the step reads.
void IO_Update();
// Draws the visible on-screen virtual keys over the finished frame.
void IO_DrawVirtualKeys();
// The game's copy of the window's touch table (128 entries of 20 bytes); the main loop
// copies the window's table in once a frame and the input update reads it.
constexpr int kIOTouchTableBytes = 2560;
extern uint8_t IO_TouchCopy[kIOTouchTableBytes];
