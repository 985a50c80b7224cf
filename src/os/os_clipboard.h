// os_clipboard.h: the desktop's clipboard, as UTF-8 text. Without a display there is no
// clipboard: nothing is read and writes are dropped.
#pragma once

#include <string>

bool OsClipboard_HasText();
// The clipboard's text; empty when it holds none.
std::string OsClipboard_GetText();
// Replaces the clipboard's contents; an empty text only empties it.
void OsClipboard_SetText(const char* utf8);
