// session_bus.h: these tests need no D-Bus session. SDL's audio start asks for one, and
// under a virtual display libdbus would find it through X and keep memory to the end of
// the process, which the leak check then reports. Set before main runs.
#pragma once

#include <cstdlib>

inline const bool g_AudioTestsWithoutSessionBus = setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1) == 0;
