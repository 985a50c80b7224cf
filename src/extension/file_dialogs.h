// file_dialogs.h: the open and save file dialogs. Players get their desktop's chooser:
// kdialog on KDE, else zenity, when installed; without either, a chooser window of our own
// with a path field and the folder's entries that match the filter. Without a display, or
// under "-headless", every request answers as if cancelled. The game stands still while a
// chooser is open (its window's events are still taken, so the desktop does not find the
// game hung); a stop request closes the chooser, answering cancelled.
#pragma once

#include <string>

// The filter holds "|"-separated pairs of description and patterns (patterns separated by
// ';'); null folder and title take the defaults. True and the whole chosen path (UTF-8) in
// *path, false when cancelled.
bool Dialog_GetOpenFileName(const char* filter, const char* fileName, const char* folder, const char* title,
                            std::string* path);
// The same for a file to save: a chosen name without an extension gets the filter's first
// one.
bool Dialog_GetSaveFileName(const char* filter, const char* fileName, const char* folder, const char* title,
                            std::string* path);
