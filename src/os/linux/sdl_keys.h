// sdl_keys.h: backend-private translation from SDL scancodes to virtual-key codes.
#pragma once

#include <SDL.h>

struct SSdlKey
{
    int vk; // 0 when the key has no virtual-key code
    bool extended;
};

// numLock: whether keypad keys give digits (on) or navigation keys (off).
SSdlKey SdlKeys_Translate(SDL_Scancode scancode, bool numLock);

// The scancode of the key that gives `vk` (the first one in scancode order; the left and
// right modifier codes name their own side); SDL_SCANCODE_UNKNOWN when no key gives it.
SDL_Scancode SdlKeys_ToScancode(int vk, bool numLock);
