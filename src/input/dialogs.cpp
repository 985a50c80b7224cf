// dialogs.cpp: see dialogs.h.
#include "input/dialogs.h"

#include "os/os_dialog.h"
#include "runtime/run_settings.h"
#include "runtime/window_services.h"

int Dialog_Question(const char* caption, const char* text)
{
    GR_D3D_SuspendForDialog();
    return OsDialog_Question(caption, text, !g_Headless) ? 1 : 0;
}

bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string* answer)
{
    GR_D3D_SuspendForDialog();
    if (!g_Headless && OsDialog_HasDisplay()) return false;
    *answer = defaultText != nullptr ? defaultText : "";
    return true;
}
