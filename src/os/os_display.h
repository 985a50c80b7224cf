// os_display.h: facts about the display and the graphics adapter that games may ask for.
#pragma once

#include <string>

// Pixels per inch of the display the window is on (display 0 before there is a window);
// false when no display answers.
bool OsDisplay_GetDpi(float* x, float* y);
// The graphics adapter's vendor and renderer names as the current GL context reports them;
// false without a context.
bool OsDisplay_GetAdapter(std::string* vendor, std::string* renderer);
