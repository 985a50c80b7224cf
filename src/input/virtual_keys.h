// virtual_keys.h: seam for the on-screen virtual keys. Not built yet: there are none, so
// they press nothing and draw nothing.
#pragma once

// Presses and releases the keys of the virtual keys under the touches of this frame.
void IO_UpdateVirtualKeys();
