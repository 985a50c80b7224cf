// png_write.h: 8-bit R, G, B, A pixels written as a PNG file into the save area (the screen,
// surface and sprite save built-ins).
#pragma once

#include <cstdint>

// Rows top first, width x 4 bytes each. False, with the failing step's line on
// g_DebugConsole, when the file could not be written.
bool write_png_file(const char* path, const uint8_t* pixels, int width, int height);
