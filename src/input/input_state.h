// input_state.h: the keyboard, mouse and touch state the game reads, in two copies. The
// window's message handlers (window_input.h) write the pending copy between frames; once a
// frame IO_UpdateKeyboardMouse clears the per-step flags of the current copy and brings the
// pending copy in. Built-ins, built-in variables and the event passes read the current copy.
// Invariants: every index from outside is compared as unsigned against its array (a
// negative key, button or device reads as out of range); key-map values may be anything,
// and a mapped key outside 0..255 is dropped before it indexes a table; the text holds at
// most 1024 units and always a terminating 0.
// Everything here runs on the main thread.
#pragma once

#include <cstdint>

constexpr int kIOKeyCount = 256;
constexpr int kIODeviceCount = 10; // device 0 is the mouse, 1..9 touch contacts
constexpr int kIOButtonCount = 5;  // 1 left, 2 right, 3 middle, 4 and 5 the extra buttons
constexpr int kIOTextMax = 1024;   // code units of keyboard_string

struct SInputCurrent
{
    uint8_t keyDown[kIOKeyCount];
    uint8_t keyPressed[kIOKeyCount];
    uint8_t keyReleased[kIOKeyCount];
    int32_t key;      // keyboard_key: 0 none
    int32_t lastKey;  // keyboard_lastkey
    int32_t lastChar; // keyboard_lastchar: a UTF-16 code unit
    uint32_t text[kIOTextMax + 1];
    // Forced any-key flags; only input playback sets them, every clear of the keys resets them.
    uint8_t anyPressed, anyReleased, anyHeld;
    int32_t deviceX[kIODeviceCount], deviceY[kIODeviceCount]; // window client pixels
    int32_t lastButton[kIODeviceCount];                       // 1..5
    int32_t button[kIODeviceCount];                           // 0 none
    uint8_t mouseDown[kIODeviceCount][kIOButtonCount];        // button b at index b - 1
    uint8_t mousePressed[kIODeviceCount][kIOButtonCount];
    uint8_t mouseReleased[kIODeviceCount][kIOButtonCount];
    uint8_t wheelUp[kIODeviceCount], wheelDown[kIODeviceCount]; // only device 0 is ever set
    int32_t cursorX, cursorY;                                   // device 0 on the desktop
    int32_t mouseX, mouseY;                                     // copies of device 0's position
    int32_t keyMap[kIOKeyCount];
    // Per touch-table entry 0..9, written by the window: 1 while its contact is down.
    int32_t contact[kIODeviceCount];
    int32_t previousContact[kIODeviceCount];
};

struct SInputPending
{
    int32_t lastChar;
    uint32_t text[kIOTextMax + 1];
    int32_t previousKey, key, lastKey;
    uint8_t keyDown[kIOKeyCount];
    uint8_t keyPressed[kIOKeyCount];
    uint8_t keyReleased[kIOKeyCount];
    // Device 0 only.
    int32_t lastButton, button;
    uint8_t mouseDown[kIOButtonCount];
    uint8_t mousePressed[kIOButtonCount];
    uint8_t mouseReleased[kIOButtonCount];
    uint8_t wheelUp, wheelDown;
    int32_t mouseX, mouseY; // from the last mouse-move message
};

struct SInputState
{
    SInputCurrent current;
    SInputPending pending;
    int32_t textLength; // serves both copies; only the character handler and the text setters use it
    // Set at start: the first update copies current over pending, so whatever the window
    // recorded before the first frame is dropped.
    bool resync;
};

extern SInputState g_InputState;

// Start-up: everything cleared, the key map the identity, resync set.
void IO_ResetState();
// Pending to current, once a frame; the per-step flags of the current copy were cleared first.
void IO_UpdateKeyboardMouse();
// Clears pressed, released and wheel flags of the current copy (start of every update).
void IO_ClearStepFlags();

// Queries and setters of the current copy.
bool IO_KeyCheck(int32_t key);
bool IO_KeyCheckPressed(int32_t key);
bool IO_KeyCheckReleased(int32_t key);
int32_t IO_GetKey();
void IO_SetKey(int32_t key);
int32_t IO_GetLastKey();
void IO_SetLastKey(int32_t key);
int32_t IO_GetLastChar();
void IO_SetLastChar(uint8_t byte);
// The text as UTF-8 in a buffer owned here, valid until the next call.
const char* IO_GetKeyboardString();
// Null empties the text.
void IO_SetKeyboardString(const char* utf8);
void IO_ClearKeyboardString();
int32_t IO_GetKeyMap(int32_t key);
void IO_SetKeyMap(int32_t key, int32_t value);
void IO_ResetKeyMap();
int32_t IO_GetMouseButton(int32_t device);
int32_t IO_GetMouseLastButton(int32_t device);
void IO_SetMouseButton(int32_t value, int32_t device);
void IO_SetMouseLastButton(int32_t value, int32_t device);
bool IO_MouseButtonCheck(int32_t button, int32_t device);
bool IO_MouseButtonCheckPressed(int32_t button, int32_t device);
bool IO_MouseButtonCheckReleased(int32_t button, int32_t device);
bool IO_MouseWheelUp(int32_t device);
bool IO_MouseWheelDown(int32_t device);

// Clears.
void IO_ClearKey(int32_t key);
void IO_ClearKeys();
void IO_ClearMouseButton(int32_t button, int32_t device);
void IO_ClearMouseDevice(int32_t device);
