// os_keyboard.h: the keyboard as the system reports it, by virtual-key code (os_keys.h).
// The window system keeps key state only for the window that has the keyboard focus, so
// none of these see keys typed into other programs.
#pragma once

// Whether the key is down now. Side-specific codes (left/right Shift, Control and Alt) ask
// for that key alone; the plain modifier codes for either side.
bool OsKeyboard_IsKeyDown(int vk);
// Whether any key with a code from `first` to `last` is down.
bool OsKeyboard_IsAnyKeyDown(int first, int last);
// Whether Num Lock is on.
bool OsKeyboard_NumLockOn();
// Puts a key press (down) or release of that key into the window's event queue, as if typed.
// Codes with no key on the keyboard do nothing.
void OsKeyboard_PostKey(int vk, bool down);
