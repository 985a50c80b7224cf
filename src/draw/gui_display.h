// gui_display.h: the GUI layer's settings, the window-to-GUI transform and the application
// surface's flags, which built-ins set and the room renderer (room_renderer.cpp) reads.
#pragma once

#include <cstdint>

// The unset value of a GUI offset: 2 to the power 31.
constexpr float kGUIOffsetUnset = 2147483648.0f;

struct SGUISettings
{
    int32_t width = -1; // -1: follow the application surface
    int32_t height = -1;
    bool maximise = false;
    float offsetX = kGUIOffsetUnset, offsetY = kGUIOffsetUnset;
    float scaleX = 1.0f, scaleY = 1.0f;
};

struct SApplicationSurface
{
    bool enabled = true;
    bool drawEnabled = true;
    int32_t width = 0, height = 0;           // current size
    int32_t savedWidth = 0, savedHeight = 0; // size when it was last disabled
};

extern SGUISettings g_GUISettings;
extern SApplicationSurface g_ApplicationSurface;
// Row-vector form: a window point (x, y) maps to (x m00 + y m10 + m30, x m01 + y m11 + m31).
extern float g_WindowToGUIMatrix[4][4];
// Set by the room renderer once it has set up the GUI layer.
extern bool g_GUILayerReady;

// A window point through the window-to-GUI transform.
void Display_WindowToGUI(float x, float y, float* guiX, float* guiY);

// Recomputes the GUI view matrix, its clip rectangle and the window-to-GUI transform from
// the settings (room_renderer.cpp).
void Display_UpdateGUIMatrix();
