// pads_fixture.h: gamepads as a started game sees them: SDL virtual joysticks attached, the
// game's window active, the back-ends started by the game preparation's call, one input
// update per frame and the window's device-change message after plugging.
#pragma once

#include "../os/virtual_pads.h"
#include "../platform/builtin_call_fixture.h"
#include "../platform/capture_console.h"
#include "ds/ds_lifecycle.h"
#include "input/gamepad.h"
#include "input/gamepad_mapping.h"
#include "input/input_lifecycle.h"
#include "input/xinput.h"
#include "posted_events.h"
#include "runtime/command_line.h"
#include "runtime/gen8.h"
#include "runtime/main_window.h"

// Built-ins can be called by name (BuiltinCallTest) once a test registers them.
class PadsTest : public BuiltinCallTest
{
  protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        g_CommandLine = SCommandLine{};
        g_GameHeader.functionGroupMask = ~uint64_t(0);
        Window_Proc(kWmSetFocus, 0, 0);
        TakePostedEvents();
    }

    void TearDown() override
    {
        CCaptureConsole output(g_OutputConsole);
        Gamepad_Shutdown();
        TakePostedEvents();
        DS_FreeAll();
        Window_Proc(kWmKillFocus, 0, 0);
        FileAreaTest::TearDown();
    }

    // The start-up's part: the mapping database, then the game preparation's call.
    static void Start()
    {
        CCaptureConsole output(g_OutputConsole);
        GamepadMapping_FillDatabase();
        XInput_Init();
        IO_Init();
    }
    static void Frame() { IO_Update(); }
    static void DeviceChange() { Window_Proc(kWmDeviceChange, 7, 0); }

    // The slot's answers for a standard control code, translated as the built-ins do.
    static float ButtonValue(int slot, int32_t code)
    {
        return Gamepad_Get(slot)->ButtonValue(XInput_MapButton(slot, code));
    }
    static bool ButtonCheck(int slot, int32_t code)
    {
        return Gamepad_Get(slot)->ButtonCheck(XInput_MapButton(slot, code));
    }
    static float AxisValue(int slot, int32_t code)
    {
        return Gamepad_Get(slot)->AxisValue(XInput_MapAxis(slot, code));
    }

    CVirtualPads m_pads;
};
