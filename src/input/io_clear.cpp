// io_clear.cpp: see io_clear.h. Clears the pending state the window messages fill; the
// input module's own frame state joins here when it takes these over.
#include "input/io_clear.h"

#include "input/window_input.h"

void IO_Clear()
{
    IO_ClearKeys();
    IO_ClearMouseDevice();
    g_IOKeyModifiers = 0;
    g_IOWheelSteps = 0;
}
