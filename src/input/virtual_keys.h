// virtual_keys.h: seam for the on-screen virtual keys. Not built yet: there are none, so
// they press nothing and draw nothing.
#pragma once

#include <cstdint>

// One on-screen key: a rectangle in window pixels that presses `key` while touched.
struct SVirtualKey
{
    uint16_t flags; // bit 0 in use, bit 1 visible
    uint16_t index; // the game's handle is index + 1
    int32_t left, top, right, bottom;
    int32_t width, height;
    int32_t reserved[2];
    int32_t key;
    int32_t reserved2;
};

// Presses and releases the keys of the virtual keys under the touches of this frame.
void IO_UpdateVirtualKeys();
// A free record, null when every record is in use.
SVirtualKey* IO_AddVirtualKey();
// Frees the record of that index.
void IO_DeleteVirtualKey(int32_t index);
// The number of records; valid indices lie below it.
int32_t IO_GetVirtualKeyCount();
SVirtualKey* IO_GetVirtualKey(int32_t index);
