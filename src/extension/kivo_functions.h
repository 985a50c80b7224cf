// kivo_functions.h: the built-in group "Kivo..": the operating-system, display, device,
// digest, URL and cloud built-ins, the video built-ins (video.h) and the names of other
// targets (other_targets.h); and the read-only os_* built-in variables.
#pragma once

#include <cstdint>

// The os_type of this target: the value of the engine's first system, which the games
// were built for and branch on.
constexpr int32_t kOsTypeWindows = 0;

// Registers every name of the group, then the compiler-internal built-ins.
void KivoFunctions_RegisterBuiltins();
// os_type, os_device, os_version, os_browser, browser_width, browser_height.
void OS_RegisterVariables();
