// os_dialog.cpp: message boxes through SDL, standard error when there is no display.
#include "os/os_dialog.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool HasDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

void PrintMessage(const char* title, const char* text)
{
    std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);
}

} // namespace

void OsDialog_ShowMessage(const char* title, const char* text, bool windowAllowed)
{
    if (title == nullptr) title = "";
    if (text == nullptr) text = "";
    if (windowAllowed && HasDisplay() &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr) == 0)
        return;
    PrintMessage(title, text);
}
