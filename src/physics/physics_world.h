// physics_world.h: what rooms and instances ask of the physics world: a world per room that
// enables physics, and the body record of each instance in it.
// Seam: the physics world is not built yet. Until it is, no world and no body is ever made,
// so the pointers that rooms and instances keep stay null.
#pragma once

#include <cstdint>

class CPhysicsWorld;
class CPhysicsObject;

// A world with the scale in metres per pixel, the update rate in steps per second and the
// gravity; null when none could be made.
CPhysicsWorld* PhysicsWorld_Create(float pixelsToMetres, int32_t updateSpeed, float gravityX, float gravityY);
// A world with the scale, update rate and iterations of another; null when none could be made.
CPhysicsWorld* PhysicsWorld_Clone(const CPhysicsWorld* source);
void PhysicsWorld_Delete(CPhysicsWorld* world);
// The step's physics pass: the world advances one step at `rate` steps per second, moves
// the bodies' instances and raises their collision events; `anyPath` says whether some
// instance follows a path.
void PhysicsWorld_Update(CPhysicsWorld* world, int32_t rate, bool anyPath);
// Destroys the body of an instance's physics object in the world.
void PhysicsWorld_DestroyBody(CPhysicsWorld* world, CPhysicsObject* object);
// Destroys a physics object with its body and joints.
void PhysicsObject_Delete(CPhysicsObject* object);
