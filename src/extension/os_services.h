// os_services.h: the operating-system services behind the os_* built-ins and a few
// built-ins of other groups: display density, language and region, the system's version,
// the machine identifier, the information map of os_get_info, opening a URL in the
// desktop's browser, the clipboard and the window handles.
// Main thread only. The language and region texts live in static buffers that the next
// call of the same function overwrites.
#pragma once

#include <cstdint>
#include <string>

// Horizontal and vertical pixels per inch; 96 without a display.
float Display_GetDpiX();
float Display_GetDpiY();
// The platform the gamepad mapping database files entries under: Linux (6). Games are
// told the engine's first system instead (os_type, kivo_functions.h).
int32_t OS_GetType();
// Whether the machine has a network connection.
bool OS_IsInternetConnected();
const char* OS_GetLanguage();
const char* OS_GetRegion();
// major × 65536 + minor of the running system; -1 when unknown.
int32_t OS_GetVersion();
// The machine's identifier; "NOT SUPPORTED" when the system has none.
std::string OS_GetMachineGuid();
// A new ds_map with the display adapter's keys.
int32_t OS_GetInfoMap();
// Opens the URL with the desktop's handler (xdg-open, the URL as one argument): 0 when it
// started, 1 after "OpenURL: ShellExecute failed.". Backslashes become slashes and doubled
// slashes collapse (the two after a scheme's colon stay).
int32_t OpenURL(const char* url);
// Opens a local file by its absolute path, which goes to the handler unchanged.
int32_t OpenURL_LocalFile(const char* path);
// The "Misc.." group's window rows and its clipboard rows, each at its place in the group.
void OS_RegisterWindowBuiltins();
void OS_RegisterClipboardBuiltins();
// Module shutdown: ends the video session before the audio output goes.
void Platform_Free();
