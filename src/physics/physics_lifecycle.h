// physics_lifecycle.h: The physics world:
// the calls that start-up, the chunk dispatch and shutdown make into this subsystem.
// Each body is a seam that reads and does nothing until the subsystem's own module takes
// the function over; a reader never fails a valid file.
#pragma once

#include <cstdint>

void Physics_RegisterBuiltins();
void Physics_InstallAssertHandler();
