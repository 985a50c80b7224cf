// os_clipboard.cpp: the clipboard through SDL, which serves it only while its video
// subsystem runs (the game window starts it).
#include "os/os_clipboard.h"

#include <SDL.h>

bool OsClipboard_HasText()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_HasClipboardText() == SDL_TRUE;
}

std::string OsClipboard_GetText()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return {};
    char* text = SDL_GetClipboardText();
    std::string result = text != nullptr ? text : "";
    SDL_free(text);
    return result;
}

void OsClipboard_SetText(const char* utf8)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_SetClipboardText(utf8 != nullptr ? utf8 : "");
}
