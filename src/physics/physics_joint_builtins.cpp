// physics_joint_builtins.cpp: the "Physics.." rows of the joints. A creator's first two
// arguments name instances (Physics_FindInstance); it checks, in this order, that both exist,
// that both have bodies in the room's world, and that the room has a world. Its result is
// -1 until a joint is made.
#include "physics/physics_builtins.h"

#include "physics/physics_joint.h"
#include "physics/physics_world.h"
#include "room/instance.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

namespace {

void SetReal(RValue& result, double value)
{
    RValue_SetReal(&result, value);
}

// The two instances' physics objects in the room's world, or the first failed check raised.
bool JointBodies(CInstance* self, CInstance* other, RValue* args, const char* label, CPhysicsWorld** world,
                 CPhysicsObject** a, CPhysicsObject** b)
{
    // Both instances are looked up before either is tested; if both are missing, the error names
    // the first id.
    const int32_t idA = KVGetInt32(args, 0), idB = KVGetInt32(args, 1);
    CInstance* instanceA = Physics_FindInstance(self, other, idA);
    CInstance* instanceB = Physics_FindInstance(self, other, idB);
    if (instanceA == nullptr || instanceB == nullptr) {
        KVError("Unable to find instance: %d", instanceA == nullptr ? idA : idB);
        return false;
    }
    *world = Physics_CurrentWorld();
    *a = Physics_ObjectIn(instanceA, *world);
    *b = Physics_ObjectIn(instanceB, *world);
    // Tested before the bodies, so a room without a world gets the error about the world, which
    // Physics_RequireWorld raises, and not the one about the instances.
    if (*world == nullptr) {
        Physics_RequireWorld();
        return false;
    }
    if (*a == nullptr || *b == nullptr) {
        // The label is the only part of this message that tells a script author which creator
        // failed.
        KVError("%s: An instance does not have an associated physics representation", label);
        return false;
    }
    return true;
}

// The joint of argument `index` in the room's world, or the runtime error of the missing
// world or joint.
CPhysicsJoint* JointArg(RValue* args, int32_t index)
{
    // Raises its own error when the room has no world, so callers only test the result for null
    // and add no message.
    const CPhysicsWorld* world = Physics_RequireWorld();
    if (world == nullptr) return nullptr;
    CPhysicsJoint* joint = PhysicsJoint_Find(KVGetInt32(args, index));
    // The joint table is shared by all worlds, so an id kept from another world may still be
    // found; it is refused with the same error as an unknown one. The null test has to come first,
    // since the second test reads the joint.
    if (joint == nullptr || joint->m_pWorld != world) {
        KVError("A joint does not exist");
        return nullptr;
    }
    return joint;
}

void F_PhysicsJointDistanceCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Set before anything can fail, so each early return below leaves -1 for the script. The other
    // creators start the same way.
    SetReal(result, -1);
    // Has to pass before any argument is read, as the reads below go up to index 6.
    if (!KVCheckArgCountAtLeast(argc, 7)) return;
    const float x1 = KVGetFloat(args, 2), y1 = KVGetFloat(args, 3), x2 = KVGetFloat(args, 4), y2 = KVGetFloat(args, 5);
    const bool collide = KVGetBool(args, 6);
    // These three stay unset until JointBodies fills them, so they may be used only after it
    // returns true. The same holds in each creator.
    CPhysicsWorld* world;
    CPhysicsObject *a, *b;
    if (JointBodies(self, other, args, "physics_joint_distance_create", &world, &a, &b))
        SetReal(result, world->CreateDistanceJoint(a, b, x1, y1, x2, y2, collide));
}

void F_PhysicsJointRopeCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 8)) return;
    const float x1 = KVGetFloat(args, 2), y1 = KVGetFloat(args, 3), x2 = KVGetFloat(args, 4), y2 = KVGetFloat(args, 5);
    // The maximum length sits between the anchor coordinates and the collide flag, which moves the
    // flag to index 7; in the distance creator it is at index 6.
    const float maxLength = KVGetFloat(args, 6);
    const bool collide = KVGetBool(args, 7);
    CPhysicsWorld* world;
    CPhysicsObject *a, *b;
    if (JointBodies(self, other, args, "physics_rope_distance_create", &world, &a, &b))
        SetReal(result, world->CreateRopeJoint(a, b, x1, y1, x2, y2, maxLength, collide));
}

void F_PhysicsJointRevoluteCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 11)) return;
    const float x = KVGetFloat(args, 2), y = KVGetFloat(args, 3);
    const float lower = KVGetFloat(args, 4), upper = KVGetFloat(args, 5);
    // The limit flag follows its two bounds, and the motor flag follows the torque and speed it
    // switches on. The numbers are passed on even when their flag is false.
    const bool limit = KVGetBool(args, 6);
    const float maxTorque = KVGetFloat(args, 7), speed = KVGetFloat(args, 8);
    const bool motor = KVGetBool(args, 9), collide = KVGetBool(args, 10);
    CPhysicsWorld* world;
    CPhysicsObject *a, *b;
    if (JointBodies(self, other, args, "physics_joint_revolute_create", &world, &a, &b))
        SetReal(result, world->CreateRevoluteJoint(a, b, x, y, lower, upper, limit, maxTorque, speed, motor, collide));
}

void F_PhysicsJointPrismaticCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 13)) return;
    const float x = KVGetFloat(args, 2), y = KVGetFloat(args, 3);
    // The axis takes two arguments here, so the bounds and everything after them sit two places
    // later than in the revolute creator.
    const float axisX = KVGetFloat(args, 4), axisY = KVGetFloat(args, 5);
    const float lower = KVGetFloat(args, 6), upper = KVGetFloat(args, 7);
    const bool limit = KVGetBool(args, 8);
    // A sliding joint's motor is bounded by a force, where the revolute creator takes a torque at
    // this point of its list. Scripts can change it later through selector 14.
    const float maxForce = KVGetFloat(args, 9), speed = KVGetFloat(args, 10);
    const bool motor = KVGetBool(args, 11), collide = KVGetBool(args, 12);
    CPhysicsWorld* world;
    CPhysicsObject *a, *b;
    if (JointBodies(self, other, args, "physics_joint_prismatic_create", &world, &a, &b))
        SetReal(result, world->CreatePrismaticJoint(a, b, x, y, axisX, axisY, lower, upper, limit, maxForce, speed,
                                                    motor, collide));
}

void F_PhysicsJointPulleyCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 12)) return;
    // The nine numbers are arguments 2 to 10, passed on in the same order: v[0] is argument 2 and
    // v[8] is argument 10. The collide flag follows at index 11, which makes the 12 arguments
    // checked above.
    float v[9];
    for (int32_t i = 0; i < 9; ++i)
        v[i] = KVGetFloat(args, 2 + i);
    const bool collide = KVGetBool(args, 11);
    CPhysicsWorld* world;
    CPhysicsObject *a, *b;
    if (JointBodies(self, other, args, "physics_joint_pulley_create", &world, &a, &b))
        SetReal(result,
                world->CreatePulleyJoint(a, b, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], collide));
}

void F_PhysicsJointWheelCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 12)) return;
    const float x = KVGetFloat(args, 2), y = KVGetFloat(args, 3);
    const float axisX = KVGetFloat(args, 4), axisY = KVGetFloat(args, 5);
    // Here the motor flag comes before the torque and speed, whereas the revolute and prismatic
    // creators take it after them. CreateWheelJoint expects the same order, so keep the two in
    // step.
    const bool motor = KVGetBool(args, 6);
    const float maxTorque = KVGetFloat(args, 7), speed = KVGetFloat(args, 8);
    // The spring settings, which scripts can later read and write through selectors 18 and 17.
    const float frequency = KVGetFloat(args, 9), dampingRatio = KVGetFloat(args, 10);
    const bool collide = KVGetBool(args, 11);
    CPhysicsWorld* world;
    CPhysicsObject *a, *b;
    if (JointBodies(self, other, args, "physics_joint_wheel_create", &world, &a, &b))
        SetReal(result, world->CreateWheelJoint(a, b, x, y, axisX, axisY, motor, maxTorque, speed, frequency,
                                                dampingRatio, collide));
}

void F_PhysicsJointGearCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 5)) return;
    const float ratio = KVGetFloat(args, 4);
    CPhysicsWorld* world;
    CPhysicsObject *a, *b;
    // The instances are checked before the joints, so when both are wrong the script sees the
    // error about the instances.
    if (!JointBodies(self, other, args, "physics_joint_gear_create", &world, &a, &b)) return;
    CPhysicsJoint* joint1 = JointArg(args, 2);
    // The second joint is looked up only if the first was found, so a call with two bad ids raises
    // one error. JointArg also makes sure that both joints belong to the room's world. The gear
    // depends on them from then on: deleting either one removes the gear too.
    CPhysicsJoint* joint2 = joint1 != nullptr ? JointArg(args, 3) : nullptr;
    if (joint2 != nullptr) SetReal(result, world->CreateGearJoint(a, b, joint1, joint2, ratio));
}

void F_PhysicsJointWeldCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 8)) return;
    // The reference is passed on as the script gave it; selector 8 reads the weld's reference
    // angle back.
    const float x = KVGetFloat(args, 2), y = KVGetFloat(args, 3), reference = KVGetFloat(args, 4);
    const float frequency = KVGetFloat(args, 5), dampingRatio = KVGetFloat(args, 6);
    const bool collide = KVGetBool(args, 7);
    CPhysicsWorld* world;
    CPhysicsObject *a, *b;
    if (JointBodies(self, other, args, "physics_joint_weld_create", &world, &a, &b))
        SetReal(result, world->CreateWeldJoint(a, b, x, y, reference, frequency, dampingRatio, collide));
}

void F_PhysicsJointFrictionCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 7)) return;
    const float x = KVGetFloat(args, 2), y = KVGetFloat(args, 3);
    // Force comes first, then torque. The selectors that change them later run the other way
    // round: 24 is the force and 23 the torque.
    const float maxForce = KVGetFloat(args, 4), maxTorque = KVGetFloat(args, 5);
    const bool collide = KVGetBool(args, 6);
    CPhysicsWorld* world;
    CPhysicsObject *a, *b;
    if (JointBodies(self, other, args, "physics_joint_friction_create", &world, &a, &b))
        SetReal(result, world->CreateFrictionJoint(a, b, x, y, maxForce, maxTorque, collide));
}

void F_PhysicsJointEnableMotor(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const bool enable = KVGetBool(args, 1);
    // A joint kind without a motor is no error: EnableMotor returns without doing anything.
    if (CPhysicsJoint* joint = JointArg(args, 0)) joint->EnableMotor(enable);
}

void F_PhysicsJointGetValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const int32_t selector = KVGetInt32(args, 1);
    // The result is written only when the joint is found. A selector the joint's kind lacks gives
    // 0 and raises nothing, so a script cannot tell it from a real 0.
    if (const CPhysicsJoint* joint = JointArg(args, 0)) SetReal(result, joint->GetValue(selector));
}

void F_PhysicsJointSetValue(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 3)) return;
    const int32_t selector = KVGetInt32(args, 1);
    // Each property arrives as a number, on/off ones included: for selector 21 SetValue takes
    // anything above 0.5 as on.
    const float value = KVGetFloat(args, 2);
    if (CPhysicsJoint* joint = JointArg(args, 0)) joint->SetValue(selector, value);
}

void F_PhysicsJointDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const int32_t id = KVGetInt32(args, 0);
    // JointArg is not used here, so an unknown id or a joint of another world is ignored without
    // an error; only a missing world is raised. Gears that use the joint go with it, and their ids
    // stop working as well.
    if (CPhysicsWorld* world = Physics_RequireWorld()) PhysicsJoint_Delete(world, id);
}

} // namespace

// The last number of each row equals the least argument count its function checks for, so a change
// to a function's arguments has to be made in both places.
void PhysicsBuiltins_RegisterJoints()
{
    Function_Add("physics_joint_distance_create", F_PhysicsJointDistanceCreate, 7);
    Function_Add("physics_joint_rope_create", F_PhysicsJointRopeCreate, 8);
    Function_Add("physics_joint_revolute_create", F_PhysicsJointRevoluteCreate, 11);
    Function_Add("physics_joint_prismatic_create", F_PhysicsJointPrismaticCreate, 13);
    Function_Add("physics_joint_pulley_create", F_PhysicsJointPulleyCreate, 12);
    Function_Add("physics_joint_wheel_create", F_PhysicsJointWheelCreate, 12);
    Function_Add("physics_joint_gear_create", F_PhysicsJointGearCreate, 5);
    Function_Add("physics_joint_weld_create", F_PhysicsJointWeldCreate, 8);
    Function_Add("physics_joint_friction_create", F_PhysicsJointFrictionCreate, 7);
    Function_Add("physics_joint_enable_motor", F_PhysicsJointEnableMotor, 2);
    Function_Add("physics_joint_get_value", F_PhysicsJointGetValue, 2);
    Function_Add("physics_joint_set_value", F_PhysicsJointSetValue, 3);
    Function_Add("physics_joint_delete", F_PhysicsJointDelete, 1);
}
