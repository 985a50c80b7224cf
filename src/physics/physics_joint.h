// physics_joint.h: joints between the bodies of two instances, and the global joint table
// that turns them into the ids scripts hold (ids from 1, never handed out twice). A wrapper
// converts the joint's values between room pixels and degrees and the library's metres and
// radians, and keeps what the library does not: the kind scripts see (a rope is a distance
// joint in the library) and the frequency and damping ratio a spring was given (the library
// keeps the stiffness and damping made from them).
// Invariants: every library joint of a world has one wrapper in the table, and the library
// joint's user data is that wrapper; a gear joint leaves the table, and its world, before a
// joint it uses or a body it reads, so no gear ever refers to freed memory.
#pragma once

#include <cstdint>

class b2Body;
class b2Joint;
class CPhysicsWorld;

// The kinds scripts see: the library's type numbers, and 10 for a rope.
enum EPhysicsJointKind : int32_t
{
    kJointRevolute = 1,
    kJointPrismatic = 2,
    kJointDistance = 3,
    kJointPulley = 4,
    kJointGear = 6,
    kJointWheel = 7,
    kJointWeld = 8,
    kJointFriction = 9,
    kJointRope = 10,
};

class CPhysicsJoint
{
  public:
    CPhysicsJoint(CPhysicsWorld* world, b2Joint* joint, int32_t id, int32_t kind)
        : m_pWorld(world), m_pJoint(joint), m_id(id), m_kind(kind)
    {
    }

    // The property by selector (physics_joint_get_value), 0 for a selector the kind lacks.
    float GetValue(int32_t selector) const;
    // Selectors the kind lacks are ignored; a value the library would refuse is raised as
    // its runtime error and changes nothing.
    void SetValue(int32_t selector, float value);
    // Revolute, prismatic and wheel joints: both bodies wake and the motor is switched.
    void EnableMotor(bool flag);
    // Distance, wheel and weld joints: the spring from the frequency (Hz) and damping ratio,
    // kept as given. A distance joint of frequency 0 is rigid at its rest length, above 0 a
    // spring without limits. Values the library's sums cannot take are raised.
    void SetSpring(float frequency, float dampingRatio);

    CPhysicsWorld* m_pWorld; // created it; holds the library joint
    b2Joint* m_pJoint;
    int32_t m_id;
    int32_t m_kind; // EPhysicsJointKind
    float m_frequency = 0.0f;
    float m_dampingRatio = 0.0f;
};

// The library's stiffness and damping for a spring of the kind (weld: angular, else linear)
// from the frequency and damping ratio and the bodies' masses as they are now; false
// (raised) for a negative or non-finite setting or a result the library's sums overflow.
bool PhysicsJoint_Spring(int32_t kind, float frequency, float dampingRatio, const b2Body* a, const b2Body* b,
                         float* stiffness, float* damping);

CPhysicsJoint* PhysicsJoint_Find(int32_t id);
CPhysicsJoint* PhysicsJoint_FindByLibraryJoint(const b2Joint* joint);
// False for an unknown id or a joint of another world. Otherwise the gear joints that use
// the joint go first, then the joint leaves the table and the library world; true.
bool PhysicsJoint_Delete(CPhysicsWorld* world, int32_t id);
// Deletes through the table every joint attached to the body, and before them every gear
// joint that reads the body or uses one of those joints.
void PhysicsJoint_DeleteBodyJoints(CPhysicsWorld* world, b2Body* body);
// The same for every joint of the world.
void PhysicsJoint_DeleteWorldJoints(CPhysicsWorld* world);
