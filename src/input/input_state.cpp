// input_state.cpp: see input_state.h.
#include "input/input_state.h"

#include "os/os_keyboard.h"
#include "os/os_keys.h"
#include "os/os_window.h"
#include "runtime/main_window.h"
#include "value/utf8.h"

#include <cstring>
#include <initializer_list>

// Keeps the input state and moves it from the pending copy to the current copy once per update.
// IO_ClearStepFlags has to run before IO_UpdateKeyboardMouse, because the update ors new presses
// and releases into the current flags. The update then empties the pending flags, so a press is
// delivered once. Setters and clears that must outlast the next update write both copies; a key or
// device 0 button set only in the current copy is overwritten from pending.
SInputState g_InputState;

namespace {

// Each unit encodes to at most 4 bytes (a setter stores whole code points).
char g_KeyboardStringUtf8[kIOTextMax * 4 + 1];

inline bool KeyInRange(int32_t key)
{
    return uint32_t(key) < uint32_t(kIOKeyCount);
}
inline bool DeviceInRange(int32_t device)
{
    return uint32_t(device) < uint32_t(kIODeviceCount);
}
inline bool ButtonInRange(int32_t button)
{
    // Buttons count from 1 and the tables from 0, so button 5 gives 4 and passes, while button 0
    // wraps to 4294967295 and fails.
    return uint32_t(button - 1) < uint32_t(kIOButtonCount);
}

template <typename T, size_t N> void Zero(T (&array)[N])
{
    std::memset(array, 0, sizeof array);
}

template <typename T, size_t N> void Copy(T (&to)[N], const T (&from)[N])
{
    std::memcpy(to, from, sizeof to);
}

// Sets each flag of `to` whose twin in `from` is set; keeps the others.
template <size_t N> void Merge(uint8_t (&to)[N], const uint8_t (&from)[N])
{
    for (size_t i = 0; i < N; ++i)
        to[i] |= from[i];
}

// Runs against the usual direction, from current to pending, for the keyboard, the text and device
// 0. The pending mouse position is left out, so the last mouse move still counts.
void Resync()
{
    SInputCurrent& c = g_InputState.current;
    SInputPending& p = g_InputState.pending;
    p.lastChar = c.lastChar;
    Copy(p.text, c.text);
    p.lastKey = c.lastKey;
    p.key = c.key;
    Copy(p.keyDown, c.keyDown);
    Copy(p.keyPressed, c.keyPressed);
    Copy(p.keyReleased, c.keyReleased);
    p.lastButton = c.lastButton[0];
    p.button = c.button[0];
    Copy(p.mouseDown, c.mouseDown[0]);
    Copy(p.mousePressed, c.mousePressed[0]);
    Copy(p.mouseReleased, c.mouseReleased[0]);
    p.wheelUp = c.wheelUp[0];
    p.wheelDown = c.wheelDown[0];
}

// The sides of Shift come from the keyboard itself, and count only while the window's
// Shift key is held in the pending state.
void UpdateShiftSides()
{
    SInputPending& p = g_InputState.pending;
    const bool shift = p.keyDown[kVkShift] != 0;
    for (int vk : {kVkLShift, kVkRShift}) {
        const bool down = OsKeyboard_IsKeyDown(vk);
        // The current copy still holds the last update's state here, which is why this has to run
        // before IO_UpdateKeyboardMouse copies keyDown over it.
        const bool was = g_InputState.current.keyDown[vk] != 0;
        if (down && shift) {
            p.keyDown[vk] = 1;
            p.keyReleased[vk] = 0;
            // With down true this is an edge test: a side held over two updates gives 1 in the
            // first and 0 in the second.
            p.keyPressed[vk] = down != was;
        } else {
            p.keyDown[vk] = 0;
            p.keyPressed[vk] = 0;
            p.keyReleased[vk] = down != was;
        }
    }
}

// Devices 1..9 follow their touch contacts: bit 0 of the contact flag is button 1, bit 1
// button 2.
void UpdateContacts()
{
    SInputCurrent& c = g_InputState.current;
    for (int d = 1; d < kIODeviceCount; ++d) {
        const int32_t now = c.contact[d], before = c.previousContact[d];
        for (int b = 0; b < 2; ++b) {
            const int32_t bit = 1 << b;
            c.mouseDown[d][b] = (now & bit) != 0;
            // Only a changed bit makes an edge. From contact 1 to 2 the xor is 3, so button 1 gets
            // its released flag and button 2 its pressed flag; from 1 to 1 it is 0 and only the
            // down state is written.
            if (((now ^ before) & bit) == 0) continue;
            if ((now & bit) != 0)
                c.mousePressed[d][b] = 1;
            else
                c.mouseReleased[d][b] = 1;
        }
        c.previousContact[d] = now;
    }
}

// Needed after a setter changes the current text, since the next update copies the pending text
// back over it.
void CopyTextToPending()
{
    Copy(g_InputState.pending.text, g_InputState.current.text);
}

} // namespace

void IO_ResetState()
{
    std::memset(&g_InputState, 0, sizeof g_InputState);
    // Has to follow the memset, which leaves every key mapped to 0.
    IO_ResetKeyMap();
    g_InputState.resync = true;
}

void IO_ClearStepFlags()
{
    SInputCurrent& c = g_InputState.current;
    Zero(c.keyPressed);
    Zero(c.keyReleased);
    Zero(c.mousePressed);
    Zero(c.mouseReleased);
    Zero(c.wheelUp);
    Zero(c.wheelDown);
}

void IO_UpdateKeyboardMouse()
{
    SInputCurrent& c = g_InputState.current;
    SInputPending& p = g_InputState.pending;
    if (g_InputState.resync) {
        Resync();
        g_InputState.resync = false;
    }
    OsWindow_GetCursorPos(&c.cursorX, &c.cursorY);
    c.deviceX[0] = c.mouseX = p.mouseX;
    c.deviceY[0] = c.mouseY = p.mouseY;
    g_TouchTable[0].x = p.mouseX;
    g_TouchTable[0].y = p.mouseY;
    UpdateShiftSides();

    c.lastChar = p.lastChar;
    Copy(c.text, p.text);
    c.lastKey = p.lastKey;
    c.key = p.key;
    Copy(c.keyDown, p.keyDown);
    // Ored in, so a flag set in the current copy since the last clear survives; keyDown above is a
    // level and is replaced.
    Merge(c.keyPressed, p.keyPressed);
    Merge(c.keyReleased, p.keyReleased);

    c.lastButton[0] = p.lastButton;
    c.button[0] = p.button;
    Copy(c.mouseDown[0], p.mouseDown);
    Merge(c.mousePressed[0], p.mousePressed);
    Merge(c.mouseReleased[0], p.mouseReleased);
    c.wheelUp[0] = p.wheelUp;
    c.wheelDown[0] = p.wheelDown;
    UpdateContacts();

    // Held keys and buttons stay in pending, as an update uses up only the edges and the wheel.
    Zero(p.keyPressed);
    Zero(p.keyReleased);
    Zero(p.mousePressed);
    Zero(p.mouseReleased);
    p.wheelUp = p.wheelDown = 0;
}

bool IO_KeyCheck(int32_t key)
{
    return KeyInRange(key) && g_InputState.current.keyDown[key] != 0;
}

bool IO_KeyCheckPressed(int32_t key)
{
    return KeyInRange(key) && g_InputState.current.keyPressed[key] != 0;
}

bool IO_KeyCheckReleased(int32_t key)
{
    return KeyInRange(key) && g_InputState.current.keyReleased[key] != 0;
}

int32_t IO_GetKey()
{
    return g_InputState.current.key;
}

void IO_SetKey(int32_t key)
{
    if (KeyInRange(key)) g_InputState.current.key = key;
}

int32_t IO_GetLastKey()
{
    return g_InputState.current.lastKey;
}

void IO_SetLastKey(int32_t key)
{
    // Both copies are written so the value outlasts the next update. Zeroing the pending key makes
    // that update report no held key unless the window sets it again first.
    g_InputState.current.lastKey = key;
    g_InputState.pending.lastKey = key;
    g_InputState.pending.key = 0;
}

int32_t IO_GetLastChar()
{
    return g_InputState.current.lastChar;
}

void IO_SetLastChar(uint8_t byte)
{
    // Sign-extended: 0x41 stays 65, but 0xE9 becomes -23. The getter of keyboard_lastchar masks
    // such a code back to its byte.
    const int32_t code = int8_t(byte);
    g_InputState.current.lastChar = code;
    g_InputState.pending.lastChar = code;
}

const char* IO_GetKeyboardString()
{
    char* cursor = g_KeyboardStringUtf8;
    const uint32_t* text = g_InputState.current.text;
    // Either the limit or the terminator ends the loop, so at most 1024 units of 4 bytes plus the
    // final 0 are written, which is the buffer's 4097 bytes.
    for (int i = 0; i < kIOTextMax && text[i] != 0; ++i)
        UTF8_AddChar(cursor, text[i]);
    *cursor = '\0';
    return g_KeyboardStringUtf8;
}

void IO_SetKeyboardString(const char* utf8)
{
    uint32_t* text = g_InputState.current.text;
    int32_t n = 0;
    if (utf8 != nullptr) {
        n = UTF8_Length(utf8);
        // Longer text is cut: a length of 2000 stores the first 1024 units, and the terminator
        // then lands in text[1024], the last entry.
        if (n > kIOTextMax) n = kIOTextMax;
        const char* cursor = utf8;
        for (int32_t i = 0; i < n; ++i)
            text[i] = UTF8_DecodeNext(cursor);
    }
    text[n] = 0;
    g_InputState.textLength = n;
    CopyTextToPending();
}

void IO_ClearKeyboardString()
{
    // The first 0 ends the text for its readers, so old units behind it can stay.
    g_InputState.current.text[0] = 0;
    g_InputState.textLength = 0;
    CopyTextToPending();
}

int32_t IO_GetKeyMap(int32_t key)
{
    return KeyInRange(key) ? g_InputState.current.keyMap[key] : key;
}

void IO_SetKeyMap(int32_t key, int32_t value)
{
    if (KeyInRange(key)) g_InputState.current.keyMap[key] = value;
}

void IO_ResetKeyMap()
{
    for (int i = 0; i < kIOKeyCount; ++i)
        g_InputState.current.keyMap[i] = i;
}

int32_t IO_GetMouseButton(int32_t device)
{
    return DeviceInRange(device) ? g_InputState.current.button[device] : 0;
}

int32_t IO_GetMouseLastButton(int32_t device)
{
    return DeviceInRange(device) ? g_InputState.current.lastButton[device] : 0;
}

void IO_SetMouseButton(int32_t value, int32_t device)
{
    if (ButtonInRange(value) && DeviceInRange(device)) g_InputState.current.button[device] = value;
}

void IO_SetMouseLastButton(int32_t value, int32_t device)
{
    if (ButtonInRange(value) && DeviceInRange(device)) g_InputState.current.lastButton[device] = value;
}

bool IO_MouseButtonCheck(int32_t button, int32_t device)
{
    return ButtonInRange(button) && DeviceInRange(device) &&
           g_InputState.current.mouseDown[device][button - 1] != 0;
}

bool IO_MouseButtonCheckPressed(int32_t button, int32_t device)
{
    return ButtonInRange(button) && DeviceInRange(device) &&
           g_InputState.current.mousePressed[device][button - 1] != 0;
}

bool IO_MouseButtonCheckReleased(int32_t button, int32_t device)
{
    return ButtonInRange(button) && DeviceInRange(device) &&
           g_InputState.current.mouseReleased[device][button - 1] != 0;
}

bool IO_MouseWheelUp(int32_t device)
{
    return DeviceInRange(device) && g_InputState.current.wheelUp[device] != 0;
}

bool IO_MouseWheelDown(int32_t device)
{
    return DeviceInRange(device) && g_InputState.current.wheelDown[device] != 0;
}

void IO_ClearKey(int32_t key)
{
    if (!KeyInRange(key)) return;
    SInputCurrent& c = g_InputState.current;
    SInputPending& p = g_InputState.pending;
    // Clearing one copy alone would not last: the next update would copy keyDown back from pending
    // and merge in any edges waiting there.
    c.keyDown[key] = c.keyPressed[key] = c.keyReleased[key] = 0;
    p.keyDown[key] = p.keyPressed[key] = p.keyReleased[key] = 0;
}

void IO_ClearKeys()
{
    SInputCurrent& c = g_InputState.current;
    SInputPending& p = g_InputState.pending;
    // The typed text and the mouse are left as they are.
    c.lastKey = c.key = c.lastChar = 0;
    c.anyPressed = c.anyReleased = c.anyHeld = 0;
    p.key = p.lastKey = p.lastChar = 0;
    Zero(c.keyDown);
    Zero(c.keyPressed);
    Zero(c.keyReleased);
    Zero(p.keyDown);
    Zero(p.keyPressed);
    Zero(p.keyReleased);
}

void IO_ClearMouseButton(int32_t button, int32_t device)
{
    if (!ButtonInRange(button) || !DeviceInRange(device)) return;
    SInputCurrent& c = g_InputState.current;
    const int b = button - 1;
    c.mouseDown[device][b] = c.mousePressed[device][b] = c.mouseReleased[device][b] = 0;
    // Devices 1..9 have no pending copy; their down state for buttons 1 and 2 is rebuilt from the
    // contact flag at the next update.
    if (device != 0) return;
    SInputPending& p = g_InputState.pending;
    p.mouseDown[b] = p.mousePressed[b] = p.mouseReleased[b] = 0;
}

void IO_ClearMouseDevice(int32_t device)
{
    if (!DeviceInRange(device)) return;
    SInputCurrent& c = g_InputState.current;
    c.lastButton[device] = c.button[device] = 0;
    Zero(c.mouseDown[device]);
    Zero(c.mousePressed[device]);
    Zero(c.mouseReleased[device]);
    c.wheelUp[device] = c.wheelDown[device] = 0;
    if (device != 0) return;
    SInputPending& p = g_InputState.pending;
    p.lastButton = p.button = 0;
    Zero(p.mouseDown);
    Zero(p.mousePressed);
    Zero(p.mouseReleased);
    p.wheelUp = p.wheelDown = 0;
}
