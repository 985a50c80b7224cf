// os_display.cpp: display density and bounds from SDL, adapter names from the current GL context.
#include "os/os_display.h"

#include <SDL.h>
#include <epoxy/gl.h>

// Answers display and graphics-adapter queries, each of which first checks that SDL's video
// subsystem is running and reports failure or zero if it is not. Nothing is cached, so a call
// reflects the state at that moment. The bool queries write their outputs only just before
// returning true.
bool OsDisplay_GetDpi(float* x, float* y)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    // Without a current GL window, or when SDL cannot tell its display (a negative index), display
    // 0 answers.
    const int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
    float diagonal = 0.0f, horizontal = 0.0f, vertical = 0.0f;
    if (SDL_GetDisplayDPI(display < 0 ? 0 : display, &diagonal, &horizontal, &vertical) != 0) return false;
    if (horizontal <= 0.0f || vertical <= 0.0f) return false;
    *x = horizontal;
    *y = vertical;
    return true;
}

int OsDisplay_GetCount()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return 0;
    const int count = SDL_GetNumVideoDisplays();
    return count > 0 ? count : 0;
}

bool OsDisplay_GetBounds(int index, int* x, int* y, int* width, int* height)
{
    SDL_Rect r;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDisplayBounds(index, &r) != 0) return false;
    *x = r.x;
    *y = r.y;
    *width = r.w;
    *height = r.h;
    return true;
}

bool OsDisplay_GetAdapter(std::string* vendor, std::string* renderer)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GL_GetCurrentContext() == nullptr) return false;
    // glGetString needs the context checked above; a null result becomes an empty string.
    const auto* v = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    *vendor = v != nullptr ? v : "";
    *renderer = r != nullptr ? r : "";
    return true;
}
