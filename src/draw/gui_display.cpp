// gui_display.cpp: the state the GUI built-ins and the room renderer share; see gui_display.h.
#include "draw/gui_display.h"

SGUISettings g_GUISettings;
SApplicationSurface g_ApplicationSurface;
float g_WindowToGUIMatrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
bool g_GUILayerReady = false;

void Display_WindowToGUI(float x, float y, float* guiX, float* guiY)
{
    const float(&m)[4][4] = g_WindowToGUIMatrix;
    *guiX = x * m[0][0] + y * m[1][0] + m[3][0];
    *guiY = x * m[0][1] + y * m[1][1] + m[3][1];
}
