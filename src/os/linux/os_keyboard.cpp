// os_keyboard.cpp: key state and synthetic keys over SDL. State comes from SDL's keyboard
// array (scancodes), turned into virtual-key codes by the window's own key table.
#include "os/os_keyboard.h"

#include "os/linux/sdl_keys.h"
#include "os/linux/sdl_window.h"
#include "os/os_keys.h"

#include <SDL.h>

namespace {

bool NumLock()
{
    return (SDL_GetModState() & KMOD_NUM) != 0;
}

// Calls test(vk) for each key that is down; true as soon as one answers true.
template <typename Test> bool AnyDownKey(Test test)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    const bool numLock = NumLock();
    for (int sc = 0; sc < count; ++sc) {
        if (state[sc] == 0) continue;
        const SSdlKey key = SdlKeys_Translate(SDL_Scancode(sc), numLock);
        if (key.vk != 0 && test(key.vk)) return true;
    }
    return false;
}

} // namespace

bool OsKeyboard_IsKeyDown(int vk)
{
    switch (vk) {
    case kVkLShift:
    case kVkRShift:
    case kVkLControl:
    case kVkRControl:
    case kVkLAlt:
    case kVkRAlt: {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
        const Uint8* state = SDL_GetKeyboardState(nullptr);
        return state[SdlKeys_ToScancode(vk, NumLock())] != 0;
    }
    default:
        return AnyDownKey([vk](int down) { return down == vk; });
    }
}

bool OsKeyboard_IsAnyKeyDown(int first, int last)
{
    return AnyDownKey([first, last](int down) { return down >= first && down <= last; });
}

bool OsKeyboard_NumLockOn()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 && NumLock();
}

void OsKeyboard_PostKey(int vk, bool down)
{
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
    const SDL_Scancode scancode = SdlKeys_ToScancode(vk, NumLock());
    if (scancode == SDL_SCANCODE_UNKNOWN) return;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.timestamp = SDL_GetTicks();
    SDL_Window* window = SdlWindow_Get();
    e.key.windowID = window != nullptr ? SDL_GetWindowID(window) : 0;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    e.key.keysym.mod = Uint16(SDL_GetModState());
    SDL_PushEvent(&e);
}
