// physics_contact.cpp: seams; see physics_contact.h.
#include "physics/physics_contact.h"

int32_t PhysicsContact_GetPointCount(CPhysicsWorld*, CInstance*)
{
    return 0;
}

bool PhysicsContact_GetPoint(CPhysicsWorld*, CInstance*, int32_t, float*, float*)
{
    return false;
}

bool PhysicsContact_GetNormal(CPhysicsWorld*, CInstance*, int32_t, float*, float*)
{
    return false;
}
