// window_input.h: what the window procedure hands the input subsystem. Each handler writes
// the pending copy of the input state (input_state.h); the next frame's update brings it in.
// Main thread only.
#pragma once

#include <cstdint>

// A key message with its virtual-key code (0..255; other codes are ignored). `repeat` is the
// key's previous state from the message (an auto-repeat): it never sets pressed.
void IO_OnKeyDown(int key, bool repeat);
void IO_OnKeyUp(int key);
// One character message: a UTF-16 code unit, control characters included.
void IO_OnChar(uint16_t unit);
void IO_OnMouseMove(int x, int y);
// Buttons 1 left, 2 right, 3 middle, 4 and 5 the extra buttons; others are ignored.
void IO_OnMouseButtonDown(int button, int x, int y);
void IO_OnMouseButtonUp(int button, int x, int y);
void IO_OnMouseWheelUp();
void IO_OnMouseWheelDown();
// A contact of touch-table entry `index` went down or moved (`down`) or up at window
// position (x, y); entries 10 and up have no device and are ignored.
void IO_OnContact(int index, int x, int y, bool down);
