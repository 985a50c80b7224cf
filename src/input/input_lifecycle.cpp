// input_lifecycle.cpp: start-up, the frame's update and shutdown of the input subsystem.
#include "input/input_lifecycle.h"

#include "input/dialogs.h"
#include "input/gesture.h"
#include "input/input_recording.h"
#include "input/input_state.h"
#include "input/virtual_keys.h"
#include "input/xinput.h"
#include "runtime/command_line.h"

#include <cstring>

uint8_t IO_TouchCopy[kIOTouchTableBytes];

namespace {

void IO_PollDevices()
{
    IO_UpdateKeyboardMouse();
    XInput_Poll();
    IO_UpdateVirtualKeys();
    InputPlayback_Update();
}

} // namespace

void IO_Init()
{
    std::memset(IO_TouchCopy, 0, sizeof IO_TouchCopy);
    IO_ResetState();
    IO_OpenRecordFile();
    IO_AllocVirtualKeys();
}

void IO_Update()
{
    IO_ClearStepFlags();
    // Recorded input replaces live input for the whole run, also after the file ends.
    if (g_CommandLine.playback)
        IO_ReadRecordedFrame();
    else
        IO_PollDevices();
    if (g_CommandLine.record) IO_WriteRecordedFrame();
}

void IO_Shutdown()
{
    Dialog_FreeAll();
    Gamepad_Shutdown();
    IO_CloseRecordFile();
    IO_FreeVirtualKeys();
    InputPlayback_Reset();
}
