// os_gamepad.h: game controllers, in the two views the engine's gamepad back-ends read.
//  - Standard pads: controllers the system knows as Xbox-family. Each holds one of four user
//    slots from the first query that finds it free until it is unplugged, and reads in the
//    standard layout (sixteen buttons, two 8-bit triggers, four 16-bit stick axes).
//  - Raw joysticks: every other controller, read as plain arrays of buttons, axes and hats.
// A device is in exactly one view. Everything here runs on the main thread.
#pragma once

#include <cstdint>

// Starts the controller service (devices already attached are seen at once); false when the
// system offers none.
bool OsGamepad_Init();
void OsGamepad_Shutdown();
bool OsGamepad_IsStarted();
// Brings every opened device's state up to date; once a frame before reading.
void OsGamepad_Update();

constexpr int kOsStandardPadSlots = 4;

struct SOsStandardPadState
{
    // Bit 0 pad up, 1 pad down, 2 pad left, 3 pad right, 4 start, 5 back, 6 left stick press,
    // 7 right stick press, 8 left shoulder, 9 right shoulder, 12 A, 13 B, 14 X, 15 Y.
    uint16_t buttons;
    uint8_t leftTrigger, rightTrigger;    // 0 released .. 255 fully pressed
    int16_t leftX, leftY, rightX, rightY; // y is positive upwards
};

// The state of the pad in user slot `user` (0..3); false when no pad holds it. A free slot
// takes the first attached standard pad that holds no slot yet.
bool OsGamepad_GetStandardState(int user, SOsStandardPadState* out);
// Motor speeds 0..65535 for the pad in that slot. The request lapses after half a second,
// so a game that stops polling does not leave the pad shaking.
void OsGamepad_SetStandardVibration(int user, uint16_t left, uint16_t right);

struct SOsJoystickInfo
{
    int32_t instance; // names the device while it stays attached; never reused
    uint8_t guid[16]; // product identifier: bus, name checksum, vendor, product, version
    char name[128];   // product name, UTF-8
};

// Fills `out` with the attached raw joysticks in the system's order; returns the count (at
// most `max`).
int OsGamepad_ListJoysticks(SOsJoystickInfo* out, int max);

constexpr int kOsJoystickMaxButtons = 128, kOsJoystickMaxAxes = 8, kOsJoystickMaxHats = 4;

struct SOsJoystickState
{
    int buttonCount, axisCount, hatCount;   // what the device has, within the limits above
    uint8_t buttons[kOsJoystickMaxButtons]; // 1 down, 0 up
    int32_t axes[kOsJoystickMaxAxes];       // -1000 .. 1000
    int32_t hats[kOsJoystickMaxHats];       // 1 up, 2 right, 4 down, 8 left; 0 centred
};

// Opens a listed joystick for reading; false when it cannot be opened.
bool OsGamepad_OpenJoystick(int32_t instance);
void OsGamepad_CloseJoystick(int32_t instance);
// Reads an opened joystick; false when it is not open or no longer attached.
bool OsGamepad_ReadJoystick(int32_t instance, SOsJoystickState* out);

// The two legacy joysticks: system devices 0 and 1 in the system's order, of every kind.
struct SOsLegacyJoystick
{
    int32_t x, y;     // 0 .. 65535, centred at 32768
    uint32_t buttons; // bit i: button i + 1 is down (the first eight buttons)
};

constexpr int kOsLegacyJoysticks = 2;

// Opens legacy joystick `index` (0 or 1) afresh; false when there is no such device.
bool OsGamepad_ProbeLegacyJoystick(int index);
// Reads a probed legacy joystick; false when it was not found or is gone.
bool OsGamepad_ReadLegacyJoystick(int index, SOsLegacyJoystick* out);
