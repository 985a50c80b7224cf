// sdl_window.h: backend-private link between the SDL window and the GL context made on it.
#pragma once

#include <SDL.h>

SDL_Window* SdlWindow_Get();

// Sets the GL attributes the context will ask for; runs before the window exists.
void SdlWindow_PrepareGl();

// Drops the GL context; runs before the window is destroyed.
void SdlWindow_ReleaseGl();
