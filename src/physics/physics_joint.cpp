// physics_joint.cpp: seams; see physics_joint.h.
#include "physics/physics_joint.h"

void PhysicsJoint_DeleteBodyJoints(CPhysicsWorld*, b2Body*)
{
}

void PhysicsJoint_DeleteWorldJoints(CPhysicsWorld*)
{
}
