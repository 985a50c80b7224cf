// physics_joint.h: what bodies and worlds ask of the joint table when they go: every joint
// of a destroyed body, and every joint still in a destroyed world, leaves the table, so no
// joint id names a joint the library has freed.
// Seam: joints are not made yet, so no body or world has any and there is nothing to do.
#pragma once

class b2Body;
class CPhysicsWorld;

// Deletes through the table every joint attached to the body whose entry the table holds.
void PhysicsJoint_DeleteBodyJoints(CPhysicsWorld* world, b2Body* body);
// The same for every joint of the world.
void PhysicsJoint_DeleteWorldJoints(CPhysicsWorld* world);
