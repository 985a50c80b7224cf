// os_dialog.cpp: message boxes through SDL, standard error when there is no display.
#include "os/os_dialog.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void PrintMessage(const char* title, const char* text)
{
    std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);
}

} // namespace

bool OsDialog_HasDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

void OsDialog_ShowMessage(const char* title, const char* text, bool windowAllowed)
{
    if (title == nullptr) title = "";
    if (text == nullptr) text = "";
    if (windowAllowed && OsDialog_HasDisplay() &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr) == 0)
        return;
    PrintMessage(title, text);
}

bool OsDialog_ShowErrorBox(const char* title, const char* text, bool canIgnore)
{
    if (title == nullptr) title = "";
    if (text == nullptr) text = "";
    if (!OsDialog_HasDisplay()) {
        PrintMessage(title, text);
        return !canIgnore;
    }
    // The box draws its own line breaks; carriage returns would show as stray glyphs.
    std::string shown;
    for (const char* p = text; *p; ++p)
        if (*p != '\r') shown += *p;

    enum
    {
        kAbort = 0,
        kIgnore = 1,
        kCopy = 2
    };
    SDL_MessageBoxButtonData buttons[3];
    int count = 0;
    buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kAbort, "Abort"};
    if (canIgnore) buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIgnore, "Ignore"};
    buttons[count++] = {0, kCopy, "Copy"};
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_ERROR;
    box.title = title;
    box.message = shown.c_str();
    box.numbuttons = count;
    box.buttons = buttons;
    for (;;) {
        int chosen = -1;
        if (SDL_ShowMessageBox(&box, &chosen) != 0) {
            PrintMessage(title, text);
            return !canIgnore;
        }
        if (chosen != kCopy)
            // Closing the box without a button counts as the escape button (Abort when
            // ignoring is not offered).
            return chosen == kAbort || (chosen < 0 && !canIgnore);
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) SDL_InitSubSystem(SDL_INIT_VIDEO);
        SDL_SetClipboardText(text);
    }
}
