// input_lifecycle.h: the calls that start-up, the chunk dispatch, the frame, the game step,
// the window and shutdown make into the input subsystem.
#pragma once

#include <cstdint>

// Start-up ("IO Init"): the input state cleared, the key map the identity.
void IO_Init();
// Shutdown: the gamepads and their service go.
void IO_Shutdown();
// Built-in groups "Interaction.." and "Gamepad.." (the latter also fills the mapping
// database).
void Interaction_RegisterBuiltins();
void Gamepad_RegisterBuiltins();
// Game preparation: starts the controller service and lays out the gamepad slots.
void XInput_Init();
// The main window's creation: the eight slots of the raw-joystick back-end.
void DInput_CreateSlots();
// The window's device-change message: looks for pads that came or went.
void XInput_Enumerate();
void DInput_Enumerate();
void Joystick_GetPos();
// The game restarting: "gamepad discovered" again for every pad already connected.
void Gamepad_AnnounceConnected();
// The frame's input update: per-step flags cleared, pending state brought in, pads polled.
void IO_Update();
// The game step's input passes, in this order after the alarms.
void IO_DispatchKeyboardEvents();
void Joystick_DispatchEvents();
void HandleMouse();
// The room ending: every on-screen virtual key is hidden.
void IO_HideVirtualKeys();
// Game end and restart: every asynchronous dialog, shown or waiting, is closed and freed
// without an event.
void Dialog_FreeAll();
// Draws the visible on-screen virtual keys over the finished frame.
void IO_DrawVirtualKeys();
// Shutdown: every gesture and touch history goes, the gesture event queue is cleared and the
// count of gesture events is looked up again by the next game.
void Gesture_Shutdown();
// The game's copy of the window's touch table (128 entries of 20 bytes); the main loop
// copies the window's table in once a frame and the input update reads it.
constexpr int kIOTouchTableBytes = 2560;
extern uint8_t IO_TouchCopy[kIOTouchTableBytes];
