// physics_builtins.h: the built-in group "Physics..": its 98 rows registered in three runs
// (world, fixtures and bodies; joints; particles), in the group's order, and what their
// handlers share. Every handler first checks that the call passed the arguments it reads;
// every precondition that fails is a runtime error that leaves the state as it was.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsObject;
class CPhysicsWorld;

void PhysicsBuiltins_RegisterWorld();     // physics_builtins.cpp: 41 rows
void PhysicsBuiltins_RegisterJoints();    // physics_joint_builtins.cpp: 13 rows
void PhysicsBuiltins_RegisterParticles(); // physics_particle_builtins.cpp: 44 rows

// The current room's world; null without a room or a world.
CPhysicsWorld* Physics_CurrentWorld();
// The current room's world, or "The current room does not have a physics world
// representation" raised and null.
CPhysicsWorld* Physics_RequireWorld();
// The physics object of an instance when its body is in the world; null otherwise (an
// instance carried from another room keeps a body of that room's world).
CPhysicsObject* Physics_ObjectIn(const CInstance* instance, const CPhysicsWorld* world);

// The instance a joint creator names: -1 self, -2 other, an object index (below 100000) its
// first instance, else the instance with that id; null when there is none.
CInstance* Physics_FindInstance(CInstance* self, CInstance* other, int32_t id);
// Whether a shape of self's body, placed at (x, y) metres and the angle (radians), overlaps
// a shape of other's body where it is; false unless both have physics objects.
bool Physics_TestOverlap(CPhysicsWorld* world, CInstance* self, CInstance* other, float x, float y, float angle);
