// file_dialogs.h: the open and save file dialogs. Seam: the dialogs are not built yet, so
// every request answers as if cancelled (as a run without a display always does).
#pragma once

#include <string>

// The filter holds "|"-separated pairs of description and patterns; null folder and title
// take the defaults. True and the chosen path (UTF-8) in *path, false when cancelled.
bool Dialog_GetOpenFileName(const char* filter, const char* fileName, const char* folder, const char* title,
                            std::string* path);
bool Dialog_GetSaveFileName(const char* filter, const char* fileName, const char* folder, const char* title,
                            std::string* path);
