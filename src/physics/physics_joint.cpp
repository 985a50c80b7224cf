// physics_joint.cpp: see physics_joint.h. The joint table and its deletions, and the
// properties scripts read and write by selector; the creators are in physics_joint_create.cpp.
#include "physics/physics_joint.h"

#include <box2d/box2d.h>

#include <limits>
#include <vector>

#include "physics/physics_checks.h"
#include "physics/physics_world.h"
#include "platform/hash.h"

namespace {

constexpr int32_t kJointBuckets = 512;
constexpr float kPi = 3.1415927f;
// Used as a distance spring's upper limit, which leaves it free to stretch, and as the bound that
// PhysicsJoint_Spring gives for its results.
constexpr float kFloatMax = std::numeric_limits<float>::max();

// Made once and never freed: ids stay unique across rooms and game restarts.
CHash<CPhysicsJoint>& Table()
{
    static auto* table = new CHash<CPhysicsJoint>(kJointBuckets);
    return *table;
}

// Shared by all worlds and raised before use, so the first joint gets id 1.
int32_t g_LastJointId = 0;
int32_t g_GearJoints = 0; // gears in the table: the deletions look for them only while any exist

// Visits the joints of every world, so callers filter by m_pWorld. The callback must not remove
// joints: the walk reads node->next after the call, from a node that a removal would take out of
// the table. Callers that delete collect the wrappers first.
template <class TFn> void ForEachJoint(TFn fn)
{
    CHash<CPhysicsJoint>& table = Table();
    for (int i = 0; i < table.BucketCount(); ++i)
        for (auto* node = table.Bucket(i).first; node != nullptr; node = node->next)
            fn(node->value);
}

// Valid only for joints made through AddJoint, which stores the wrapper in the user data. The
// const_cast is there because the library's GetUserData is not a const method.
CPhysicsJoint* Wrapper(const b2Joint* joint)
{
    return reinterpret_cast<CPhysicsJoint*>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
}

// Out of the table and the library world, the wrapper freed.
void Remove(CPhysicsJoint* wrapper)
{
    // The wrapper is read in each step up to the delete, so it has to be freed last. The gear
    // count must fall here, or RemoveDependentGears would keep walking the table after the last
    // gear is gone.
    if (wrapper->m_kind == kJointGear) --g_GearJoints;
    Table().Delete(wrapper->m_id);
    wrapper->m_pWorld->m_pWorld->DestroyJoint(wrapper->m_pJoint);
    delete wrapper;
}

// Whether the gear uses the joint or reads the body (the two bodies of each of its joints).
bool GearDepends(CPhysicsJoint* gear, const b2Joint* joint, const b2Body* body)
{
    // The cast is unchecked; the caller has already tested that the kind is kJointGear.
    auto* g = static_cast<b2GearJoint*>(gear->m_pJoint);
    // Callers pass null for the argument they are not searching by. The used joints and their
    // bodies are never null, so a null argument matches nothing.
    for (b2Joint* used : {g->GetJoint1(), g->GetJoint2()})
        if (used == joint || used->GetBodyA() == body || used->GetBodyB() == body) return true;
    return false;
}

// The gears of the world that use the joint or read the body go first.
void RemoveDependentGears(CPhysicsWorld* world, const b2Joint* joint, const b2Body* body)
{
    if (g_GearJoints == 0) return;
    // Collected before removal, because Remove changes the table that ForEachJoint is walking. One
    // pass is enough: the library builds gears only on revolute and prismatic joints, so no gear
    // depends on another gear.
    std::vector<CPhysicsJoint*> gears;
    ForEachJoint([&](CPhysicsJoint* j) {
        if (j->m_kind == kJointGear && j->m_pWorld == world && GearDepends(j, joint, body)) gears.push_back(j);
    });
    for (CPhysicsJoint* gear : gears)
        Remove(gear);
}

// An unchecked downcast: test m_kind before calling it. A rope must be cast to b2DistanceJoint,
// the library type behind that kind.
template <class TJoint> TJoint* As(b2Joint* joint)
{
    return static_cast<TJoint*>(joint);
}

template <class TJoint> const TJoint* As(const b2Joint* joint)
{
    return static_cast<const TJoint*>(joint);
}

float Degrees(float radians)
{
    return radians * 180.0f / kPi;
}

float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
}

bool CheckLength(float value)
{
    return PhysicsCheck_Value(value, kPhysicsMaxCoordinate, L"b2IsValid(length)");
}

bool CheckMotion(float value, const wchar_t* expression)
{
    return PhysicsCheck_Value(value, kPhysicsMaxMotion, expression);
}

// A distance joint held at its rest length: both limits at it.
void MakeRigid(b2DistanceJoint* joint)
{
    const float length = joint->GetLength();
    // The library clamps each limit against the other, so the order matters. With both limits at 2
    // and a new length of 5, setting the minimum first would leave it at 2, so the maximum rises
    // first. For a new length of 1 the maximum could not drop below 2, so the minimum goes down
    // first.
    if (length > joint->GetMaxLength()) {
        joint->SetMaxLength(length);
        joint->SetMinLength(length);
    } else {
        joint->SetMinLength(length);
        joint->SetMaxLength(length);
    }
}

} // namespace

CPhysicsJoint* CPhysicsWorld::AddJoint(const b2JointDef& def, int32_t kind)
{
    // The library copies what it needs from the definition, so the creator's def may be a local
    // variable.
    b2Joint* joint = m_pWorld->CreateJoint(&def);
    auto* wrapper = new CPhysicsJoint(this, joint, ++g_LastJointId, kind);
    // Needed before anything looks the joint up from the library side: Wrapper, and so
    // PhysicsJoint_DeleteBodyJoints, finds the wrapper only through this pointer.
    joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(wrapper);
    Table().Insert(wrapper->m_id, wrapper);
    if (kind == kJointGear) ++g_GearJoints;
    return wrapper;
}

bool CPhysicsWorld::DeleteJoint(int32_t id)
{
    return PhysicsJoint_Delete(this, id);
}

CPhysicsJoint* PhysicsJoint_Find(int32_t id)
{
    return Table().Find(id);
}

CPhysicsJoint* PhysicsJoint_FindByLibraryJoint(const b2Joint* joint)
{
    // No table search: the wrapper comes straight from the user data that AddJoint set.
    return Wrapper(joint);
}

bool PhysicsJoint_Delete(CPhysicsWorld* world, int32_t id)
{
    CPhysicsJoint* wrapper = Table().Find(id);
    // The table holds the joints of all worlds, so an id can be found and still belong elsewhere;
    // such a joint is left alone.
    if (wrapper == nullptr || wrapper->m_pWorld != world) return false;
    // Must come before Remove, as a gear keeps pointers to the joints it uses. If revolute joint 3
    // drives gear 5, deleting 3 removes 5 and then 3. When the joint is itself a gear it does not
    // match here, because only the joints a gear uses are compared, so it is not freed twice.
    RemoveDependentGears(world, wrapper->m_pJoint, nullptr);
    Remove(wrapper);
    return true;
}

void PhysicsJoint_DeleteBodyJoints(CPhysicsWorld* world, b2Body* body)
{
    // The body's own list is not enough to find these gears: the library links a gear to two
    // bodies only, though it reads the four bodies of its two joints.
    RemoveDependentGears(world, nullptr, body);
    // The list head is fetched again on each pass, because destroying a joint unlinks and frees
    // its edge. The loop ends when the list is empty.
    while (b2JointEdge* edge = body->GetJointList())
        Remove(Wrapper(edge->joint));
}

void PhysicsJoint_DeleteWorldJoints(CPhysicsWorld* world)
{
    std::vector<CPhysicsJoint*> joints;
    ForEachJoint([&](CPhysicsJoint* j) {
        if (j->m_pWorld == world) joints.push_back(j);
    });
    for (CPhysicsJoint* j : joints)
        if (j->m_kind == kJointGear) Remove(j);
    for (CPhysicsJoint* j : joints)
        if (j->m_kind != kJointGear) Remove(j);
}

// ---------------------------------------------------------------------------------------------
// Properties

float CPhysicsJoint::GetValue(int32_t selector) const
{
    const b2Joint* j = m_pJoint;
    // Library lengths are divided by the scale to give room pixels: at a scale of 0.1, an anchor
    // at x = 12.8 metres reads as 128.
    const float scale = m_pWorld->m_scale;
    // The library stores impulses per step and multiplies them by this to give forces and torques:
    // an impulse of 0.5 at 60 steps a second reads as 30.
    const float inverseStep = m_pWorld->InverseStep();
    const int32_t k = m_kind;
    switch (selector) {
    case 0:
        return j->GetAnchorA().x / scale;
    case 1:
        return j->GetAnchorA().y / scale;
    case 2:
        return j->GetAnchorB().x / scale;
    case 3:
        return j->GetAnchorB().y / scale;
    case 4:
        return j->GetReactionForce(inverseStep).x;
    case 5:
        return j->GetReactionForce(inverseStep).y;
    case 6:
        return j->GetReactionTorque(inverseStep);
    case 7:
        if (k == kJointRevolute) return As<b2RevoluteJoint>(j)->GetMotorSpeed();
        if (k == kJointPrismatic) return As<b2PrismaticJoint>(j)->GetMotorSpeed();
        if (k == kJointWheel) return As<b2WheelJoint>(j)->GetMotorSpeed();
        return 0.0f;
    case 8:
        // The revolute joint reports its angle at this moment, the weld the fixed reference angle
        // it was made with.
        if (k == kJointRevolute) return As<b2RevoluteJoint>(j)->GetJointAngle();
        if (k == kJointWeld) return As<b2WeldJoint>(j)->GetReferenceAngle();
        return 0.0f;
    case 9:
        if (k == kJointRevolute) return As<b2RevoluteJoint>(j)->GetMotorTorque(inverseStep);
        if (k == kJointWheel) return As<b2WheelJoint>(j)->GetMotorTorque(inverseStep);
        return 0.0f;
    case 10:
        if (k == kJointRevolute) return As<b2RevoluteJoint>(j)->GetMaxMotorTorque();
        if (k == kJointWheel) return As<b2WheelJoint>(j)->GetMaxMotorTorque();
        return 0.0f;
    case 11:
        if (k == kJointPrismatic) return As<b2PrismaticJoint>(j)->GetJointTranslation() / scale;
        if (k == kJointWheel) return As<b2WheelJoint>(j)->GetJointTranslation() / scale;
        return 0.0f;
    case 12:
        if (k == kJointPrismatic) return As<b2PrismaticJoint>(j)->GetJointSpeed();
        if (k == kJointWheel) return As<b2WheelJoint>(j)->GetJointAngularSpeed();
        return 0.0f;
    case 13:
        return k == kJointPrismatic ? As<b2PrismaticJoint>(j)->GetMotorForce(inverseStep) : 0.0f;
    case 14:
        return k == kJointPrismatic ? As<b2PrismaticJoint>(j)->GetMaxMotorForce() : 0.0f;
    case 15:
        if (k == kJointDistance) return As<b2DistanceJoint>(j)->GetLength() / scale;
        // For a pulley this and selector 16 are the segment lengths set at creation, not the
        // current ones.
        if (k == kJointPulley) return As<b2PulleyJoint>(j)->GetLengthA() / scale;
        return 0.0f;
    case 16:
        return k == kJointPulley ? As<b2PulleyJoint>(j)->GetLengthB() / scale : 0.0f;
    case 17:
        return k == kJointDistance || k == kJointWheel || k == kJointWeld ? m_dampingRatio : 0.0f;
    case 18:
        return k == kJointDistance || k == kJointWheel || k == kJointWeld ? m_frequency : 0.0f;
    case 19:
        return k == kJointRevolute ? Degrees(As<b2RevoluteJoint>(j)->GetLowerLimit()) : 0.0f;
    case 20:
        return k == kJointRevolute ? Degrees(As<b2RevoluteJoint>(j)->GetUpperLimit()) : 0.0f;
    case 21:
        return k == kJointRevolute && As<b2RevoluteJoint>(j)->IsLimitEnabled() ? 1.0f : 0.0f;
    case 22:
        // Only ropes answer here. A distance joint also has a maximum length in the library, but
        // reads as 0.
        return k == kJointRope ? As<b2DistanceJoint>(j)->GetMaxLength() / scale : 0.0f;
    case 23:
        return k == kJointFriction ? As<b2FrictionJoint>(j)->GetMaxTorque() : 0.0f;
    case 24:
        return k == kJointFriction ? As<b2FrictionJoint>(j)->GetMaxForce() : 0.0f;
    default:
        return 0.0f;
    }
}

// Selectors 0 to 6, 8, 9, 11 to 13 and 16 can be read but not written; they fall through to the
// default and are ignored.
void CPhysicsJoint::SetValue(int32_t selector, float value)
{
    b2Joint* j = m_pJoint;
    const int32_t k = m_kind;
    switch (selector) {
    case 7:
        if (k != kJointRevolute && k != kJointPrismatic && k != kJointWheel) return;
        // Checked before the bodies are woken, so a refused speed disturbs nothing.
        if (!CheckMotion(value, L"b2IsValid(speed)")) return;
        j->GetBodyA()->SetAwake(true);
        j->GetBodyB()->SetAwake(true);
        if (k == kJointRevolute) As<b2RevoluteJoint>(j)->SetMotorSpeed(value);
        if (k == kJointPrismatic) As<b2PrismaticJoint>(j)->SetMotorSpeed(value);
        if (k == kJointWheel) As<b2WheelJoint>(j)->SetMotorSpeed(value);
        return;
    case 10:
        // The kind is tested first, so a joint without a motor torque ignores even a bad value and
        // raises no error.
        if ((k != kJointRevolute && k != kJointWheel) || !CheckMotion(value, L"b2IsValid(torque)")) return;
        if (k == kJointRevolute) As<b2RevoluteJoint>(j)->SetMaxMotorTorque(value);
        if (k == kJointWheel) As<b2WheelJoint>(j)->SetMaxMotorTorque(value);
        return;
    case 14:
        if (k == kJointPrismatic && CheckMotion(value, L"b2IsValid(force)"))
            As<b2PrismaticJoint>(j)->SetMaxMotorForce(value);
        return;
    case 15:
        if (k != kJointDistance || !CheckLength(value)) return;
        As<b2DistanceJoint>(j)->SetLength(value);
        // A rigid joint is held by its limits, not by its rest length, so they have to follow the
        // new length. A spring's limits are already wide open.
        if (m_frequency == 0.0f) MakeRigid(As<b2DistanceJoint>(j));
        return;
    case 17:
        // Stiffness and damping both depend on the frequency, so the pair is derived again from
        // the new value and the stored other one: with 4 Hz stored, writing 0.7 here calls
        // SetSpring(4, 0.7).
        if (k == kJointDistance || k == kJointWheel || k == kJointWeld) SetSpring(m_frequency, value);
        return;
    case 18:
        if (k == kJointDistance || k == kJointWheel || k == kJointWeld) SetSpring(value, m_dampingRatio);
        return;
    case 19:
    case 20: {
        if (k != kJointRevolute) return;
        auto* revolute = As<b2RevoluteJoint>(j);
        const float angle = Radians(value);
        // The limit not being written keeps its current value, and the pair is checked together.
        // With limits of -45 and 45 degrees, writing a lower limit of 60 is raised and changes
        // neither; the upper limit has to be moved first.
        const float lower = selector == 19 ? angle : revolute->GetLowerLimit();
        const float upper = selector == 20 ? angle : revolute->GetUpperLimit();
        if (!CheckMotion(angle, L"b2IsValid(angle)")) return;
        if (!(lower <= upper)) {
            Physics_AssertHandler(false, L"lower <= upper");
            return;
        }
        revolute->SetLimits(lower, upper);
        return;
    }
    case 21:
        // Matches the 1 or 0 that GetValue returns for this selector.
        if (k == kJointRevolute) As<b2RevoluteJoint>(j)->EnableLimit(value > 0.5f);
        return;
    case 22:
        if (k == kJointRope && CheckLength(value)) As<b2DistanceJoint>(j)->SetMaxLength(value);
        return;
    case 23:
        // Unlike the motor settings, friction limits must not be negative.
        if (k == kJointFriction &&
            PhysicsCheck_NonNegative(value, kPhysicsMaxMotion, L"b2IsValid(torque) && torque >= 0.0f"))
            As<b2FrictionJoint>(j)->SetMaxTorque(value);
        return;
    case 24:
        if (k == kJointFriction &&
            PhysicsCheck_NonNegative(value, kPhysicsMaxMotion, L"b2IsValid(force) && force >= 0.0f"))
            As<b2FrictionJoint>(j)->SetMaxForce(value);
        return;
    default:
        return;
    }
}

void CPhysicsJoint::EnableMotor(bool flag)
{
    if (m_kind != kJointRevolute && m_kind != kJointPrismatic && m_kind != kJointWheel) return;
    // Both bodies are told to wake even when the flag does not change; other kinds have returned
    // before this point.
    m_pJoint->GetBodyA()->SetAwake(true);
    m_pJoint->GetBodyB()->SetAwake(true);
    if (m_kind == kJointRevolute) As<b2RevoluteJoint>(m_pJoint)->EnableMotor(flag);
    if (m_kind == kJointPrismatic) As<b2PrismaticJoint>(m_pJoint)->EnableMotor(flag);
    if (m_kind == kJointWheel) As<b2WheelJoint>(m_pJoint)->EnableMotor(flag);
}

bool PhysicsJoint_Spring(int32_t kind, float frequency, float dampingRatio, const b2Body* a, const b2Body* b,
                         float* stiffness, float* damping)
{
    // Stops at the first bad setting, so one error is raised and the outputs stay untouched.
    if (!PhysicsCheck_NonNegative(frequency, kPhysicsMaxMotion, L"b2IsValid(frequencyHz) && frequencyHz >= 0.0f") ||
        !PhysicsCheck_NonNegative(dampingRatio, kPhysicsMaxMotion,
                                  L"b2IsValid(dampingRatio) && dampingRatio >= 0.0f"))
        return false;
    // A weld's spring turns, so it uses the bodies' rotational inertia; the others use their
    // masses. For two bodies of mass 2 the effective mass is 1: at 1 Hz and ratio 0.5 the
    // stiffness is about 39.5 and the damping about 6.28.
    if (kind == kJointWeld)
        b2AngularStiffness(*stiffness, *damping, frequency, dampingRatio, a, b);
    else
        b2LinearStiffness(*stiffness, *damping, frequency, dampingRatio, a, b);
    // Valid settings can still overflow once multiplied by the masses. The outputs are already
    // written by then, so callers must go by the return value.
    return PhysicsCheck_Value(*stiffness, kFloatMax, L"b2IsValid(stiffness)") &&
           PhysicsCheck_Value(*damping, kFloatMax, L"b2IsValid(damping)");
}

void CPhysicsJoint::SetSpring(float frequency, float dampingRatio)
{
    float stiffness = 0.0f, damping = 0.0f;
    if (!PhysicsJoint_Spring(m_kind, frequency, dampingRatio, m_pJoint->GetBodyA(), m_pJoint->GetBodyB(), &stiffness,
                             &damping))
        return;
    // Stored only once the spring is accepted, so a refused call leaves both the wrapper and the
    // library joint as they were.
    m_frequency = frequency;
    m_dampingRatio = dampingRatio;
    switch (m_kind) {
    case kJointDistance: {
        auto* distance = As<b2DistanceJoint>(m_pJoint);
        if (frequency > 0.0f) {
            distance->SetStiffness(stiffness);
            distance->SetDamping(damping);
            // The limits must be opened as well: while they are equal the library treats the joint
            // as rigid, whatever its stiffness.
            distance->SetMinLength(0.0f);
            distance->SetMaxLength(kFloatMax);
        } else {
            distance->SetStiffness(0.0f);
            distance->SetDamping(0.0f);
            MakeRigid(distance);
        }
        return;
    }
    case kJointWheel:
        // Wheels and welds have no length limits to adjust. A frequency of 0 gives a stiffness of
        // 0, which turns the wheel's spring off and makes the weld rigid.
        As<b2WheelJoint>(m_pJoint)->SetStiffness(stiffness);
        As<b2WheelJoint>(m_pJoint)->SetDamping(damping);
        return;
    case kJointWeld:
        As<b2WeldJoint>(m_pJoint)->SetStiffness(stiffness);
        As<b2WeldJoint>(m_pJoint)->SetDamping(damping);
        return;
    default:
        return;
    }
}
