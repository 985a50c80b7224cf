// physics_lifecycle.h: The physics world:
// the calls that start-up, the chunk dispatch and shutdown make into this subsystem.
#pragma once

#include <cstdint>

// The built-in group "Physics.." (physics_builtins.h).
void Physics_RegisterBuiltins();
// Clears the context text that every raised assertion of the library's checks ends with
// (physics_checks.h).
void Physics_InstallAssertHandler();
