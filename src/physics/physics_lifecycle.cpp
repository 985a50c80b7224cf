// physics_lifecycle.cpp: see physics_lifecycle.h. Physics_InstallAssertHandler is in
// physics_checks.cpp.
#include "physics/physics_lifecycle.h"

#include "physics/physics_builtins.h"

void Physics_RegisterBuiltins()
{
    PhysicsBuiltins_RegisterWorld();
    PhysicsBuiltins_RegisterJoints();
    PhysicsBuiltins_RegisterParticles();
}
