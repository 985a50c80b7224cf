// input_events.cpp: the game step's keyboard, joystick and mouse passes, which turn the
// input state into keyboard (5), key-press (9), key-release (10) and mouse (6) events.
// Every dispatch takes a value of the event-pass counter first and skips instances made
// after it, so an instance created by an event waits for the next dispatch; the walk reads
// the next link before each event, so destroying (which only marks) is safe.
#include "input/input_lifecycle.h"

#include "input/gesture.h"
#include "input/input_state.h"
#include "os/os_gamepad.h"
#include "room/instance.h"
#include "runtime/command_line.h"
#include "runtime/event_dispatch.h"
#include "runtime/event_listeners.h"
#include "runtime/event_lists.h"
#include "runtime/game_step.h"
#include "runtime/gen8.h"
#include "runtime/window_services.h"
#include "vm/profiler.h"

namespace {

constexpr int32_t kEventMouse = 6, kEventKeyboard = 5, kEventKeyPress = 9, kEventKeyRelease = 10;
constexpr int32_t kMouseNoButton = 3, kMouseEnter = 10, kMouseLeave = 11;
constexpr int32_t kMouseAnyPressed = 12, kMouseAnyReleased = 13;
constexpr int32_t kMouseWheelUp = 60, kMouseWheelDown = 61;
constexpr int32_t kFirstKeyWithEvents = 8;
constexpr int32_t kJoystickBase[kOsLegacyJoysticks] = {16, 31};
constexpr int32_t kJoystickLow = 20000, kJoystickHigh = 44000;
constexpr uint32_t kJoystickProbe = 0x10000;

int32_t g_MouseRoomX = 0, g_MouseRoomY = 0;

// Bit 0 joystick 0 present, bit 1 joystick 1, bit 16 a probe is wanted.
uint32_t g_JoystickPresence = kJoystickProbe;
bool g_JoystickEventsLookedUp = false;
bool g_GameHasJoystickEvents = false; // remembered for the whole run

bool MouseHits(CInstance* instance)
{
    return instance->CollisionPoint(float(g_MouseRoomX), float(g_MouseRoomY), true);
}

void Dispatch(int32_t type, int32_t number, bool hitTest)
{
    const int64_t pass = Run_TakePassValue();
    Event_ForEachListener(type, number, pass, [&](CObjectResource*, CInstance* instance) {
        if (!hitTest || MouseHits(instance)) Event_Perform(instance, instance, type, number);
    });
}

void Event_DispatchKeyboard(int32_t key)
{
    Dispatch(kEventKeyboard, key, false);
}
void Event_DispatchKeyPress(int32_t key)
{
    Dispatch(kEventKeyPress, key, false);
}
void Event_DispatchKeyRelease(int32_t key)
{
    Dispatch(kEventKeyRelease, key, false);
}
void Event_DispatchMouse(int32_t number)
{
    Dispatch(kEventMouse, number, false);
}
void Mouse_DispatchInstanceEvent(int32_t number)
{
    Dispatch(kEventMouse, number, true);
}

// Left, right and middle button events: held or pressed, per instance under the mouse and
// global; "No Button" when none of the three qualifies.
void Mouse_DispatchButtons()
{
    bool any = false;
    for (int32_t b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonCheck(b, 0) && !IO_MouseButtonCheckPressed(b, 0)) continue;
        any = true;
        Mouse_DispatchInstanceEvent(b - 1);
        Event_DispatchMouse(49 + b);
    }
    if (!any) Mouse_DispatchInstanceEvent(kMouseNoButton);
}

void Mouse_DispatchPressed()
{
    for (int32_t b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonCheckPressed(b, 0)) continue;
        Mouse_DispatchInstanceEvent(b + 3);
        Event_DispatchMouse(kMouseAnyPressed);
        Event_DispatchMouse(52 + b);
    }
}

void Mouse_DispatchReleased()
{
    for (int32_t b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonCheckReleased(b, 0)) continue;
        Mouse_DispatchInstanceEvent(b + 6);
        Event_DispatchMouse(kMouseAnyReleased);
        Event_DispatchMouse(55 + b);
    }
}

// Tests every instance whose object has "Mouse Enter" or "Mouse Leave" once, then raises
// Enter where the result turned to inside and Leave where it turned to outside.
void Mouse_DispatchEnterLeave()
{
    const int64_t tested = Run_TakePassValue();
    auto test = [tested](CObjectResource*, CInstance* instance) {
        if (instance->m_passStamp >= tested) return; // made later, or tested already
        instance->m_passStamp = tested;
        const uint16_t c = MouseHits(instance) ? 1 : 2;
        instance->m_nMouseOver = uint16_t((((instance->m_nMouseOver & 3) ^ c) << 2) | c);
    };
    Event_ForEachListener(kEventMouse, kMouseEnter, tested, test);
    Event_ForEachListener(kEventMouse, kMouseLeave, tested, test);
    const int64_t enterPass = Run_TakePassValue();
    Event_ForEachListener(kEventMouse, kMouseEnter, enterPass, [](CObjectResource*, CInstance* instance) {
        if ((instance->m_nMouseOver & 0x5) == 0x5) Event_Perform(instance, instance, kEventMouse, kMouseEnter);
    });
    const int64_t leavePass = Run_TakePassValue();
    Event_ForEachListener(kEventMouse, kMouseLeave, leavePass, [](CObjectResource*, CInstance* instance) {
        if ((instance->m_nMouseOver & 0xA) == 0xA) Event_Perform(instance, instance, kEventMouse, kMouseLeave);
    });
}

bool AnyObjectHas(int32_t first, int32_t last)
{
    for (int32_t n = first; n <= last; ++n) {
        int32_t count = 0;
        Object_GetEventList(kEventMouse, n, &count);
        if (count > 0) return true;
    }
    return false;
}

bool GameHasJoystickEvents()
{
    if (!g_JoystickEventsLookedUp) {
        g_GameHasJoystickEvents =
            AnyObjectHas(16, 19) || AnyObjectHas(21, 28) || AnyObjectHas(31, 34) || AnyObjectHas(36, 43);
        g_JoystickEventsLookedUp = true;
    }
    return g_GameHasJoystickEvents;
}

void ProbeJoysticks()
{
    g_JoystickPresence = 0;
    for (int i = 0; i < kOsLegacyJoysticks; ++i)
        if (OsGamepad_ProbeLegacyJoystick(i)) g_JoystickPresence |= 1u << i;
}

void DispatchJoystick(int index)
{
    SOsLegacyJoystick j;
    if (!OsGamepad_ReadLegacyJoystick(index, &j)) return;
    const int32_t base = kJoystickBase[index];
    if (j.x < kJoystickLow) Event_DispatchMouse(base + 0);
    if (j.x > kJoystickHigh) Event_DispatchMouse(base + 1);
    if (j.y < kJoystickLow) Event_DispatchMouse(base + 2);
    if (j.y > kJoystickHigh) Event_DispatchMouse(base + 3);
    for (int32_t i = 1; i <= 8; ++i)
        if ((j.buttons & (1u << (i - 1))) != 0) Event_DispatchMouse(base + 4 + i);
}

} // namespace

void IO_DispatchKeyboardEvents()
{
    const SInputCurrent& c = g_InputState.current;
    bool anyHeld = c.anyHeld != 0 || c.anyPressed != 0;
    bool anyPressed = c.anyPressed != 0;
    bool anyReleased = c.anyReleased != 0;
    for (int32_t k = kFirstKeyWithEvents; k < kIOKeyCount; ++k) {
        if (IO_KeyCheck(k) || IO_KeyCheckPressed(k)) {
            Event_DispatchKeyboard(k);
            anyHeld = true;
            if (IO_KeyCheckPressed(k)) {
                Event_DispatchKeyPress(k);
                anyPressed = true;
            }
        }
        if (IO_KeyCheckReleased(k)) {
            Event_DispatchKeyRelease(k);
            anyReleased = true;
        }
    }
    Event_DispatchKeyboard(anyHeld ? 1 : 0);
    Event_DispatchKeyPress(anyPressed ? 1 : 0);
    Event_DispatchKeyRelease(anyReleased ? 1 : 0);
}

// The window is always counted visible on this system, so the pass always runs.
void HandleMouse()
{
    CProfilerStage stage(kProfileSectionHandleMouse);
    Gesture_Update();
    g_MouseRoomX = Window_GetMouseRoomX(0);
    g_MouseRoomY = Window_GetMouseRoomY(0);
    // Games made for the newer engine see the press before the held button.
    if (g_GameHeader.majorVersion2) {
        Mouse_DispatchPressed();
        Mouse_DispatchButtons();
    } else {
        Mouse_DispatchButtons();
        Mouse_DispatchPressed();
    }
    Mouse_DispatchReleased();
    Mouse_DispatchEnterLeave();
    if (IO_MouseWheelUp(0)) Event_DispatchMouse(kMouseWheelUp);
    if (IO_MouseWheelDown(0)) Event_DispatchMouse(kMouseWheelDown);
}

void Joystick_DispatchEvents()
{
    if (g_CommandLine.noDirectInput || !GameHasJoystickEvents()) return;
    if ((g_JoystickPresence & kJoystickProbe) != 0) ProbeJoysticks();
    for (int i = 0; i < kOsLegacyJoysticks; ++i)
        if ((g_JoystickPresence & (1u << i)) != 0) DispatchJoystick(i);
}

void Joystick_GetPos()
{
    if (g_JoystickEventsLookedUp && g_GameHasJoystickEvents) ProbeJoysticks();
}
