// input_lifecycle.cpp: seams; see input_lifecycle.h.
#include "input/input_lifecycle.h"

#include "runtime/high_score.h"

void IO_Init()
{
}

void IO_Shutdown()
{
}

void Interaction_RegisterBuiltins()
{
    HighScore_RegisterBuiltins();
}

void Gamepad_RegisterBuiltins()
{
}

void XInput_Init()
{
}

void Gesture_Free()
{
}

uint8_t IO_TouchCopy[kIOTouchTableBytes];

void IO_Update()
{
}

void IO_DrawVirtualKeys()
{
}
