// attended_dialogs.h: for tests that open real dialogs and answer them themselves (xdotool,
// stand-in programs): while one of these lives, the platform layer may show dialogs again
// (test programs otherwise say nobody answers, tests/unattended.cpp).
#pragma once

#include <cstdlib>

class CAttendedDialogs
{
  public:
    CAttendedDialogs() { unsetenv("LUMENO_UNATTENDED"); }
    ~CAttendedDialogs() { setenv("LUMENO_UNATTENDED", "1", 1); }
    CAttendedDialogs(const CAttendedDialogs&) = delete;
    CAttendedDialogs& operator=(const CAttendedDialogs&) = delete;
};
