// os_display.h: facts about the display and the graphics adapter that games may ask for.
#pragma once

#include <string>

// Pixels per inch of the display the window is on (display 0 before there is a window);
// false when no display answers.
bool OsDisplay_GetDpi(float* x, float* y);
// The displays attached to the desktop, in the system's order, and the place and size of
// one in desktop pixels; 0 and false without a display system.
int OsDisplay_GetCount();
bool OsDisplay_GetBounds(int index, int* x, int* y, int* width, int* height);
// The graphics adapter's vendor and renderer names as the current GL context reports them;
// false without a context.
bool OsDisplay_GetAdapter(std::string* vendor, std::string* renderer);
