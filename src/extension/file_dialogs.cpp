// file_dialogs.cpp: seams; see file_dialogs.h.
#include "extension/file_dialogs.h"

bool Dialog_GetOpenFileName(const char*, const char*, const char*, const char*, std::string*)
{
    return false;
}

bool Dialog_GetSaveFileName(const char*, const char*, const char*, const char*, std::string*)
{
    return false;
}
