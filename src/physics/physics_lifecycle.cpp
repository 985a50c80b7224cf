// physics_lifecycle.cpp: seams; see physics_lifecycle.h.
#include "physics/physics_lifecycle.h"

void Physics_RegisterBuiltins()
{
}
void Physics_InstallAssertHandler()
{
}
