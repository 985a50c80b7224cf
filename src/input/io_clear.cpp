// io_clear.cpp: see io_clear.h.
#include "input/io_clear.h"

#include "input/input_state.h"

// Runs three clears: keys, typed text, then mouse device 0.
void IO_Clear()
{
    IO_ClearKeys();
    IO_ClearKeyboardString();
    IO_ClearMouseDevice(0);
}
