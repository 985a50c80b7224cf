// sdl_window.h: backend-private links: the SDL window and the GL context made on it, and
// the game window's event pump and the dialog windows beside it.
#pragma once

#include <SDL.h>

SDL_Window* SdlWindow_Get();

// Sets the GL attributes the context will ask for; runs before the window exists.
void SdlWindow_PrepareGl();

// Drops the GL context; runs before the window is destroyed.
void SdlWindow_ReleaseGl();

// Turns one SDL event into the game window's records, as its own pump does; for pumps that
// wait on other windows.
void SdlWindow_Translate(const SDL_Event& event);

// Hands an event of one of our dialog windows to it; false for every other event.
bool SdlDialog_Route(const SDL_Event& event);
