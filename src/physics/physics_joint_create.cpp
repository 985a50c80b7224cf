// physics_joint_create.cpp: the nine joint creators. Each checks what the library would
// assert on (physics_checks.h) before it makes the joint, so a refused joint is a runtime
// error and the library is never called with it; then both bodies wake and the joint is
// made through the table (CPhysicsWorld::AddJoint).
// Points come in room pixels and leave in metres; limits and angles come in degrees.
// The library has no rope joint: a rope is a distance joint that may shorten to nothing and
// stretch to its maximum length, without a spring.
#include "physics/physics_world.h"

#include <box2d/box2d.h>

#include "physics/physics_checks.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"

namespace {

constexpr float kPi = 3.1415927f;

// Turns a script angle into the radians the library works in, so 90 becomes about 1.5708. A NaN or
// infinite angle passes through the arithmetic unchanged in kind and is caught by the check that
// follows.
float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
}

// Takes a point that is already in the library's units. The bound is the one for coordinates, and
// the raised text speaks of an anchor whichever point failed.
bool CheckPoint(const b2Vec2& point)
{
    return PhysicsCheck_Point(point, kPhysicsMaxCoordinate, L"b2IsValid(anchor)");
}

// An axis is a direction without a unit, so it is not multiplied by the scale and is held to the
// motion bound instead of the coordinate bound.
bool CheckAxis(float x, float y)
{
    return PhysicsCheck_Point(b2Vec2(x, y), kPhysicsMaxMotion, L"axis.IsValid()");
}

// The expression is the text the script sees when the value is refused, so it names the argument
// at fault.
bool CheckMotion(float value, const wchar_t* expression)
{
    return PhysicsCheck_Value(value, kPhysicsMaxMotion, expression);
}

// What every joint needs: two different bodies.
bool CheckBodies(const CPhysicsObject* a, const CPhysicsObject* b)
{
    // Compares the library bodies and not the objects, because a joint from a body to itself is
    // what the library asserts on.
    if (a->m_pBody != b->m_pBody) return true;
    Physics_AssertHandler(false, L"def->bodyA != def->bodyB");
    return false;
}

// Runs after the last check in each creator, so a refused joint leaves both bodies asleep if they
// were.
void Wake(const CPhysicsObject* a, const CPhysicsObject* b)
{
    a->m_pBody->SetAwake(true);
    b->m_pBody->SetAwake(true);
}

// The joint keeps the spring's settings as the script gave them.
int32_t Sprung(CPhysicsJoint* joint, float frequency, float dampingRatio)
{
    // The library holds stiffness and damping, which depend on the bodies as well, so the
    // frequency and ratio are stored on the joint's own record.
    joint->m_frequency = frequency;
    joint->m_dampingRatio = dampingRatio;
    return joint->m_id;
}

// Goes by the kind stored when the joint was added. These are the two kinds the library's gear
// joint accepts.
bool Revolves(const CPhysicsJoint* joint)
{
    return joint->m_kind == kJointRevolute || joint->m_kind == kJointPrismatic;
}

} // namespace

int32_t CPhysicsWorld::CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2,
                                           float y2, bool collide)
{
    // Scaling comes before the checks, so they test the very numbers the library would get. At a
    // scale of 0.1, pixel 100 is 10 metres.
    const b2Vec2 anchor1(x1 * m_scale, y1 * m_scale), anchor2(x2 * m_scale, y2 * m_scale);
    // The tests stop at the first failure, so one bad call raises one error and returns -1.
    if (!CheckBodies(a, b) || !CheckPoint(anchor1) || !CheckPoint(anchor2)) return -1;
    Wake(a, b);
    b2DistanceJointDef def;
    // Initialize measures the distance between the anchors and makes it the joint's length: (0, 0)
    // and (3, 4) are held 5 metres apart. With no stiffness the joint acts as a rigid rod.
    def.Initialize(a->m_pBody, b->m_pBody, anchor1, anchor2);
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    return AddJoint(def, kJointDistance)->m_id;
}

int32_t CPhysicsWorld::CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2,
                                       float y2, float maxLength, bool collide)
{
    const b2Vec2 anchor1(x1 * m_scale, y1 * m_scale), anchor2(x2 * m_scale, y2 * m_scale);
    const float length = maxLength * m_scale;
    if (!CheckBodies(a, b) || !CheckPoint(anchor1) || !CheckPoint(anchor2) ||
        !PhysicsCheck_Value(length, kPhysicsMaxCoordinate, L"b2IsValid(maxLength)"))
        return -1;
    Wake(a, b);
    b2DistanceJointDef def;
    def.bodyA = a->m_pBody;
    def.bodyB = b->m_pBody;
    // Initialize is not used here because it would take the length from the anchors. The world
    // anchors are therefore moved into each body's frame by hand: for an unrotated body at (2, 0),
    // anchor (5, 0) becomes (3, 0).
    def.localAnchorA = b2MulT(a->m_pBody->GetTransform(), anchor1);
    def.localAnchorB = b2MulT(b->m_pBody->GetTransform(), anchor2);
    def.length = length;
    // A minimum below the maximum makes the library treat the two as limits. At a scale of 0.01, a
    // rope of 300 pixels lets the anchors be up to 3 metres apart; equal limits would make it a
    // rod.
    def.minLength = 0.0f;
    def.maxLength = length;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    return AddJoint(def, kJointRope)->m_id;
}

int32_t CPhysicsWorld::CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                           float lowerAngle, float upperAngle, bool limit, float maxMotorTorque,
                                           float motorSpeed, bool motor, bool collide)
{
    const b2Vec2 anchor(x * m_scale, y * m_scale);
    // The limits are converted before they are checked, so the bound applies to radians.
    const float lower = Radians(lowerAngle), upper = Radians(upperAngle);
    if (!CheckBodies(a, b) || !CheckPoint(anchor) || !CheckMotion(lower, L"b2IsValid(lowerAngle)") ||
        !CheckMotion(upper, L"b2IsValid(upperAngle)") || !CheckMotion(maxMotorTorque, L"b2IsValid(maxMotorTorque)") ||
        !CheckMotion(motorSpeed, L"b2IsValid(motorSpeed)"))
        return -1;
    Wake(a, b);
    b2RevoluteJointDef def;
    // Initialize also records the present angle between the bodies as the reference. With bodies
    // at 10 and 40 degrees the reference is 30, and the limits count from there, so a limit of 45
    // allows 45 degrees more.
    def.Initialize(a->m_pBody, b->m_pBody, anchor);
    def.lowerAngle = lower;
    def.upperAngle = upper;
    def.enableLimit = limit;
    // Torque and motor speed go in as given; unlike the limits, the speed is not converted from
    // degrees.
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return AddJoint(def, kJointRevolute)->m_id;
}

int32_t CPhysicsWorld::CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                            float axisY, float lower, float upper, bool limit, float maxMotorForce,
                                            float motorSpeed, bool motor, bool collide)
{
    const b2Vec2 anchor(x * m_scale, y * m_scale);
    // The limits are distances along the axis, so they scale like points.
    const float lowerTranslation = lower * m_scale, upperTranslation = upper * m_scale;
    if (!CheckBodies(a, b) || !CheckPoint(anchor) || !CheckAxis(axisX, axisY) ||
        !PhysicsCheck_Value(lowerTranslation, kPhysicsMaxCoordinate, L"b2IsValid(lowerTranslation)") ||
        !PhysicsCheck_Value(upperTranslation, kPhysicsMaxCoordinate, L"b2IsValid(upperTranslation)") ||
        !CheckMotion(maxMotorForce, L"b2IsValid(maxMotorForce)") || !CheckMotion(motorSpeed, L"b2IsValid(motorSpeed)"))
        return -1;
    // The library asserts this order when it builds the joint, so it is tested even when the limit
    // is off. Limits of 100 and 50 are refused, equal ones are accepted.
    if (!(lowerTranslation <= upperTranslation)) {
        Physics_AssertHandler(false, L"m_lowerTranslation <= m_upperTranslation");
        return -1;
    }
    Wake(a, b);
    b2PrismaticJointDef def;
    // The library normalises this axis, so its length does not matter: (3, 4) slides the same way
    // as (0.6, 0.8).
    def.Initialize(a->m_pBody, b->m_pBody, anchor, b2Vec2(axisX, axisY));
    def.lowerTranslation = lowerTranslation;
    def.upperTranslation = upperTranslation;
    def.enableLimit = limit;
    def.maxMotorForce = maxMotorForce;
    def.motorSpeed = motorSpeed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return AddJoint(def, kJointPrismatic)->m_id;
}

int32_t CPhysicsWorld::CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float groundX1, float groundY1,
                                         float groundX2, float groundY2, float localX1, float localY1,
                                         float localX2, float localY2, float ratio, bool collide)
{
    const b2Vec2 ground1(groundX1 * m_scale, groundY1 * m_scale), ground2(groundX2 * m_scale, groundY2 * m_scale);
    // The local points are in each body's own frame and are used without the scale, so 1.5 means
    // 1.5 metres from the body origin.
    const b2Vec2 local1(localX1, localY1), local2(localX2, localY2);
    if (!CheckBodies(a, b) || !CheckPoint(ground1) || !CheckPoint(ground2) || !CheckPoint(local1) ||
        !CheckPoint(local2) || !PhysicsCheck_Value(ratio, kPhysicsMaxMaterial, L"b2IsValid(ratio)"))
        return -1;
    // Initialize asserts this itself, so it must be tested first; zero and negative ratios are
    // refused here.
    if (!(ratio > b2_epsilon)) {
        Physics_AssertHandler(false, L"ratio > b2_epsilon");
        return -1;
    }
    Wake(a, b);
    b2PulleyJointDef def;
    // Initialize wants world anchors and measures both rope lengths from them. Length one plus
    // ratio times length two then stays constant: lengths 4 and 3 with ratio 2 give 10, so if the
    // first grows to 6 the second shrinks to 2.
    def.Initialize(a->m_pBody, b->m_pBody, ground1, ground2, a->m_pBody->GetWorldPoint(local1),
                   b->m_pBody->GetWorldPoint(local2), ratio);
    def.collideConnected = collide;
    return AddJoint(def, kJointPulley)->m_id;
}

// The library gears the second body of each joint, which must be dynamic; a gear over
// joints of which neither revolves or slides makes nothing.
int32_t CPhysicsWorld::CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1,
                                       CPhysicsJoint* joint2, float ratio)
{
    // This case returns -1 without an error and comes before the other checks, so it stays silent
    // even when the ratio is bad too.
    if (!Revolves(joint1) && !Revolves(joint2)) return -1;
    if (!CheckBodies(a, b) || !PhysicsCheck_Value(ratio, kPhysicsMaxMaterial, L"b2IsValid(ratio)")) return -1;
    // Past the first test, exactly one of the joints is unsuitable here, and the text names which
    // one.
    if (!Revolves(joint1) || !Revolves(joint2)) {
        Physics_AssertHandler(false, !Revolves(joint1) ? L"m_typeA == e_revoluteJoint || m_typeA == e_prismaticJoint"
                                                       : L"m_typeB == e_revoluteJoint || m_typeB == e_prismaticJoint");
        return -1;
    }
    // When both bodies fail, the error names the first.
    if (joint1->m_pJoint->GetBodyB()->GetType() != b2_dynamicBody ||
        joint2->m_pJoint->GetBodyB()->GetType() != b2_dynamicBody) {
        Physics_AssertHandler(false, joint1->m_pJoint->GetBodyB()->GetType() != b2_dynamicBody
                                         ? L"m_bodyA->m_type == b2_dynamicBody"
                                         : L"m_bodyB->m_type == b2_dynamicBody");
        return -1;
    }
    Wake(a, b);
    b2GearJointDef def;
    // The library takes the geared bodies from the two joints, but its base joint still asserts
    // that these two are different.
    def.bodyA = a->m_pBody;
    def.bodyB = b->m_pBody;
    // The gear keeps pointers to both joints, so it has to be destroyed before either of them.
    def.joint1 = joint1->m_pJoint;
    def.joint2 = joint2->m_pJoint;
    // The library keeps coordinate one plus ratio times coordinate two constant: with ratio 2, one
    // radian on the second joint turns the first by two radians the other way.
    def.ratio = ratio;
    def.collideConnected = false;
    return AddJoint(def, kJointGear)->m_id;
}

int32_t CPhysicsWorld::CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float referenceAngle,
                                       float frequency, float dampingRatio, bool collide)
{
    const b2Vec2 anchor(x * m_scale, y * m_scale);
    const float reference = Radians(referenceAngle);
    if (!CheckBodies(a, b) || !CheckPoint(anchor) || !CheckMotion(reference, L"b2IsValid(referenceAngle)"))
        return -1;
    b2WeldJointDef def;
    // Writes stiffness and damping straight into the definition, and may refuse, so it runs before
    // the bodies wake. Initialize leaves both fields alone.
    if (!PhysicsJoint_Spring(kJointWeld, frequency, dampingRatio, a->m_pBody, b->m_pBody, &def.stiffness,
                             &def.damping))
        return -1;
    Wake(a, b);
    def.Initialize(a->m_pBody, b->m_pBody, anchor);
    // Must follow Initialize, which sets the reference to the bodies' present angle difference and
    // would overwrite the script's value.
    def.referenceAngle = reference;
    def.collideConnected = collide;
    return Sprung(AddJoint(def, kJointWeld), frequency, dampingRatio);
}

int32_t CPhysicsWorld::CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                        float axisY, bool motor, float maxMotorTorque, float motorSpeed,
                                        float frequency, float dampingRatio, bool collide)
{
    const b2Vec2 anchor(x * m_scale, y * m_scale);
    if (!CheckBodies(a, b) || !CheckPoint(anchor) || !CheckAxis(axisX, axisY) ||
        !CheckMotion(maxMotorTorque, L"b2IsValid(maxMotorTorque)") || !CheckMotion(motorSpeed, L"b2IsValid(motorSpeed)"))
        return -1;
    b2WheelJointDef def;
    // The spring needs both bodies because stiffness is worked out from a frequency and their
    // masses. As with the weld, it comes before Wake so that a refusal changes nothing.
    if (!PhysicsJoint_Spring(kJointWheel, frequency, dampingRatio, a->m_pBody, b->m_pBody, &def.stiffness,
                             &def.damping))
        return -1;
    Wake(a, b);
    def.Initialize(a->m_pBody, b->m_pBody, anchor, b2Vec2(axisX, axisY));
    def.enableMotor = motor;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    def.collideConnected = collide;
    return Sprung(AddJoint(def, kJointWheel), frequency, dampingRatio);
}

int32_t CPhysicsWorld::CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                           float maxTorque, bool collide)
{
    const b2Vec2 anchor(x * m_scale, y * m_scale);
    if (!CheckBodies(a, b) || !CheckPoint(anchor) || !CheckMotion(maxForce, L"b2IsValid(maxForce)") ||
        !CheckMotion(maxTorque, L"b2IsValid(maxTorque)"))
        return -1;
    Wake(a, b);
    b2FrictionJointDef def;
    // Initialize stores the shared anchor in both bodies' frames; the force and torque caps are
    // set separately and are not scaled.
    def.Initialize(a->m_pBody, b->m_pBody, anchor);
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    def.collideConnected = collide;
    return AddJoint(def, kJointFriction)->m_id;
}
