// window_input.cpp: see window_input.h. Key codes are translated by the key map before they
// touch any table, and a translated key outside 0..255 is dropped.
#include "input/window_input.h"

#include "input/input_state.h"
#include "runtime/main_window.h"

namespace {

constexpr uint32_t kTouchDown = 0x80000003u;

// The key map's translation of a window key code; -1 when it names no key of the tables.
int32_t MappedKey(int key)
{
    if (uint32_t(key) >= uint32_t(kIOKeyCount)) return -1;
    const int32_t k = g_InputState.current.keyMap[key];
    return uint32_t(k) < uint32_t(kIOKeyCount) ? k : -1;
}

} // namespace

void IO_OnKeyDown(int key, bool repeat)
{
    const int32_t k = MappedKey(key);
    if (k < 0) return;
    SInputPending& p = g_InputState.pending;
    p.previousKey = p.key;
    p.key = k;
    p.lastKey = k;
    if (p.keyDown[k] == 0 && !repeat) p.keyPressed[k] = 1;
    p.keyDown[k] = 1;
}

void IO_OnKeyUp(int key)
{
    const int32_t k = MappedKey(key);
    if (k < 0) return;
    SInputPending& p = g_InputState.pending;
    if (k == p.key) {
        const bool previousHeld =
            uint32_t(p.previousKey) < uint32_t(kIOKeyCount) && p.keyDown[p.previousKey] != 0;
        p.key = previousHeld && p.previousKey != k ? p.previousKey : 0;
    }
    p.keyDown[k] = 0;
    p.keyReleased[k] = 1;
}

void IO_OnChar(uint16_t unit)
{
    SInputPending& p = g_InputState.pending;
    int32_t& length = g_InputState.textLength;
    p.lastChar = unit;
    if (length >= kIOTextMax - 1) {
        // A full text starts again from its last unit.
        p.text[0] = p.text[length - 1];
        for (int i = 1; i <= kIOTextMax; ++i)
            p.text[i] = 0;
        length = 1;
    }
    if (unit == 8) {
        if (p.text[0] != 0 && length > 0) --length;
    } else if (unit >= 32) {
        p.text[length++] = unit;
    }
    p.text[length] = 0;
}

void IO_OnMouseMove(int x, int y)
{
    g_InputState.pending.mouseX = x;
    g_InputState.pending.mouseY = y;
}

void IO_OnMouseButtonDown(int button, int x, int y)
{
    if (uint32_t(button - 1) >= uint32_t(kIOButtonCount)) return;
    SInputPending& p = g_InputState.pending;
    const int b = button - 1;
    p.lastButton = button;
    p.button = button;
    if (p.mouseDown[b] == 0) p.mousePressed[b] = 1;
    p.mouseDown[b] = 1;
    if (button == 1) g_TouchTable[0] = {kTouchDown, x, y, g_TouchTable[0].value, 0};
}

void IO_OnMouseButtonUp(int button, int x, int y)
{
    if (uint32_t(button - 1) >= uint32_t(kIOButtonCount)) return;
    SInputPending& p = g_InputState.pending;
    const int b = button - 1;
    p.button = 0;
    p.mouseDown[b] = 0;
    p.mousePressed[b] = 0; // a press and release between two frames leaves only the release
    p.mouseReleased[b] = 1;
    if (button == 1) g_TouchTable[0] = {0, x, y, g_TouchTable[0].value, 0};
}

void IO_OnMouseWheelUp()
{
    g_InputState.pending.wheelUp = 1;
}

void IO_OnMouseWheelDown()
{
    g_InputState.pending.wheelDown = 1;
}

void IO_OnContact(int index, int x, int y, bool down)
{
    if (uint32_t(index) >= uint32_t(kIODeviceCount)) return;
    SInputCurrent& c = g_InputState.current;
    c.deviceX[index] = x;
    c.deviceY[index] = y;
    c.contact[index] = down ? 1 : 0;
}
