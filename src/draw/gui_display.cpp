// gui_display.cpp: the state the GUI built-ins and the room renderer share; see gui_display.h.
#include "draw/gui_display.h"

SGUISettings g_GUISettings;
SApplicationSurface g_ApplicationSurface;
float g_WindowToGUIMatrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
bool g_GUILayerReady = false;
