// physics_lifecycle.cpp: seams; see physics_lifecycle.h. Physics_InstallAssertHandler is
// in physics_checks.cpp.
#include "physics/physics_lifecycle.h"

void Physics_RegisterBuiltins()
{
}
