// physics_world.cpp: seams; see physics_world.h.
#include "physics/physics_world.h"

CPhysicsWorld* PhysicsWorld_Create(float pixelsToMetres, int32_t updateSpeed, float gravityX, float gravityY)
{
    return nullptr;
}

CPhysicsWorld* PhysicsWorld_Clone(const CPhysicsWorld* source)
{
    return nullptr;
}

void PhysicsWorld_Delete(CPhysicsWorld* world)
{
}

void PhysicsWorld_DestroyBody(CPhysicsWorld* world, CPhysicsObject* object)
{
}

void PhysicsObject_Delete(CPhysicsObject* object)
{
}

void PhysicsWorld_Update(CPhysicsWorld* world, int32_t rate, bool anyPath)
{
}
