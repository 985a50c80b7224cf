// physics_contact.h: the contact being reported to an instance in its collision event.
// Seam: the world reports no contacts yet, so an instance has no contact points.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsWorld;

// The number of points of the contact being reported to the instance; 0 without one.
int32_t PhysicsContact_GetPointCount(CPhysicsWorld* world, CInstance* instance);
// Point `index` in room pixels, or the contact normal there; false when there is no such point.
bool PhysicsContact_GetPoint(CPhysicsWorld* world, CInstance* instance, int32_t index, float* x, float* y);
bool PhysicsContact_GetNormal(CPhysicsWorld* world, CInstance* instance, int32_t index, float* x, float* y);
