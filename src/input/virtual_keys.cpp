// virtual_keys.cpp: seams; see virtual_keys.h.
#include "input/virtual_keys.h"

#include "input/input_lifecycle.h"

void IO_UpdateVirtualKeys()
{
}

void IO_DrawVirtualKeys()
{
}
