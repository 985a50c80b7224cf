// virtual_keys.cpp: seams; see virtual_keys.h.
#include "input/virtual_keys.h"

#include "input/input_lifecycle.h"

void IO_UpdateVirtualKeys()
{
}

void IO_DrawVirtualKeys()
{
}

SVirtualKey* IO_AddVirtualKey()
{
    return nullptr;
}

void IO_DeleteVirtualKey(int32_t index)
{
}

int32_t IO_GetVirtualKeyCount()
{
    return 0;
}

SVirtualKey* IO_GetVirtualKey(int32_t index)
{
    return nullptr;
}
