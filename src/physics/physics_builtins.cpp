// physics_builtins.cpp: the "Physics.." rows of the world, the fixture definitions and the
// bodies, and what every part of the group shares (physics_builtins.h). Lengths come from
// scripts in room pixels and go to the library times the world's scale; forces, impulses,
// torques, masses and densities pass as given.
#include "physics/physics_builtins.h"

#include <box2d/box2d.h>

#include <cmath>

#include "physics/physics_checks.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "room/instance.h"
#include "room/room.h"
#include "room/with_iterator.h"
#include "runtime/game_variables.h"
#include "runtime/run_state.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

namespace {

// Turns the degrees a script passes into radians for F_PhysicsTestOverlap; a float, so that the
// whole conversion stays in the library's precision.
constexpr float kPi = 3.1415927f;
// One of these bits is enough: ForEachTarget tests the flags against the whole mask and passes
// over the instance when the result is not 0.
constexpr uint32_t kSkipped = INSTF_DELETED | INSTF_DEACTIVATED | INSTF_PENDING_DESTROY;

void SetReal(RValue& result, double value)
{
    RValue_SetReal(&result, value);
}

// The room's world, or "No room is available to create a physics world for" without a
// room and the missing-world message without a world.
CPhysicsWorld* RoomWorld()
{
    // The room is tested here, ahead of Physics_RequireWorld, because that function reports a
    // missing room and a missing world with the same message.
    if (g_Run.currentRoom == nullptr) {
        KVError("No room is available to create a physics world for");
        return nullptr;
    }
    return Physics_RequireWorld();
}

// Reads argument 0 at once, so a handler has to check the argument count before calling it. An
// unknown id raises the error here, and the handler only has to skip its work on null.
CPhysicsFixture* FixtureArg(RValue* args)
{
    CPhysicsFixture* fixture = PhysicsFixture_Find(KVGetInt32(args, 0));
    if (fixture == nullptr) KVError("The physics fixture does not exist");
    return fixture;
}

// The fixture of argument 0 and the world, for the built-ins that scale a shape.
CPhysicsFixture* FixtureInWorld(RValue* args, float* scale)
{
    // The fixture comes before the world, so a call that lacks both reports the fixture. The scale
    // is written only when both exist; on null the caller's variable keeps its old value and must
    // not be used.
    CPhysicsFixture* fixture = FixtureArg(args);
    if (fixture == nullptr) return nullptr;
    const CPhysicsWorld* world = Physics_RequireWorld();
    if (world == nullptr) return nullptr;
    *scale = world->m_scale;
    return fixture;
}

// The silent lookup: null for something that is not an instance or has no physics object. The get
// and set handlers use it to fall back on their default result; RequireSelfObject adds the error.
CPhysicsObject* SelfObject(const CInstance* self)
{
    return Instance_IsInstance(self) ? self->m_pPhysicsObject : nullptr;
}

// Self's physics object, or the runtime error.
CPhysicsObject* RequireSelfObject(const CInstance* self)
{
    CPhysicsObject* object = SelfObject(self);
    if (object == nullptr) KVError("The instance does not have an associated physics representation");
    return object;
}

// Self's physics object and the world it lives in, or the first runtime error of the two.
CPhysicsObject* RequireSelfInWorld(const CInstance* self, float* scale)
{
    // Each lookup raises its own error, so returning after the first failure leaves the script
    // with one message, about the object before the world.
    CPhysicsObject* object = RequireSelfObject(self);
    if (object == nullptr) return nullptr;
    const CPhysicsWorld* world = Physics_RequireWorld();
    if (world == nullptr) return nullptr;
    *scale = world->m_scale;
    return object;
}

// Calls fn for every instance of the target (relative to self) that is neither destroyed,
// waiting for destruction nor deactivated.
template <class TFn> void ForEachTarget(int32_t target, CInstance* self, TFn fn)
{
    WithIterator it;
    WithIterator::Begin(&it, target, self, nullptr, false);
    while (CInstance* instance = WithIterator::Current(&it)) {
        // The iterator moves on before fn runs, so it no longer stands on the instance that fn is
        // about to work with.
        WithIterator::Next(&it);
        // fn returns false to end the whole loop. A skipped instance fails an earlier part of the
        // condition, so fn is not called for it and the loop goes on.
        if (Instance_IsInstance(instance) && (instance->m_instanceFlags & kSkipped) == 0 && !fn(instance)) return;
    }
}

// ---------------------------------------------------------------------------------------------
// World

void F_PhysicsWorldCreate(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const float scale = KVGetFloat(args, 0);
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) {
        KVError("No room is available to create a physics world for");
        return;
    }
    // Both halves are needed: 0 is finite, and a NaN compares as different from 0. The scale must
    // not be 0 because F_PhysicsDrawDebug divides by it.
    if (!(scale != 0.0f && std::isfinite(scale))) {
        Physics_AssertHandler(false, L"scale != 0.0f && b2IsValid(scale)");
        return;
    }
    // The cast drops the fraction, so a step rate of 59.94 is kept as 59.
    const auto updateSpeed = int32_t(Run_GetStepRate());
    // A second call in the same room keeps the world and what lives in it, and changes just these
    // two fields. Lengths that were multiplied by the earlier scale are not converted again here.
    if (room->m_pPhysicsWorld != nullptr) {
        room->m_pPhysicsWorld->m_scale = scale;
        room->m_pPhysicsWorld->m_updateSpeed = updateSpeed;
        return;
    }
    room->m_pPhysicsWorld = PhysicsWorld_Create(scale, updateSpeed, 0.0f, 10.0f);
}

// Gravity is handed over as given, without the scale that positions and sizes get.
void F_PhysicsWorldGravity(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1);
    if (CPhysicsWorld* world = RoomWorld()) world->SetGravity(x, y);
}

// Replaces the value F_PhysicsWorldCreate took from the step rate; creating the world again in the
// same room puts the step rate back.
void F_PhysicsWorldUpdateSpeed(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const int32_t speed = KVGetInt32(args, 0);
    if (CPhysicsWorld* world = RoomWorld()) world->m_updateSpeed = speed;
}

void F_PhysicsWorldUpdateIterations(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const int32_t iterations = KVGetInt32(args, 0);
    if (CPhysicsWorld* world = RoomWorld()) world->m_updateIterations = iterations;
}

// Goes through Physics_RequireWorld and not RoomWorld, so a missing room is reported as a missing
// world.
void F_PhysicsWorldDrawDebug(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const uint32_t flags = KVGetUint32(args, 0);
    if (CPhysicsWorld* world = Physics_RequireWorld()) world->DrawDebug(flags);
}

void F_PhysicsPauseEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const bool pause = KVGetBool(args, 0);
    // Uses the silent lookup because this built-in raises a message of its own, with the
    // function's name in it.
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) {
        KVError("physics_pause_enable() The current room does not have a physics world representation");
        return;
    }
    world->m_paused = pause;
}

// ---------------------------------------------------------------------------------------------
// Fixture definitions

void F_PhysicsFixtureCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The script holds only this number; each later fixture call passes it back as argument 0,
    // where FixtureArg turns it into the definition again.
    SetReal(result, PhysicsFixture_Create()->m_id);
}

// Works in one direction: the flag is set to true, and there is no argument that could clear it.
void F_PhysicsFixtureSetKinematic(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    if (CPhysicsFixture* fixture = FixtureArg(args)) fixture->m_kinematic = true;
}

// The value is read only after the fixture has been found, so an unknown id is reported before
// argument 1 is looked at. The other setters of a definition keep the same order.
void F_PhysicsFixtureSetAwake(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    if (CPhysicsFixture* fixture = FixtureArg(args)) fixture->m_awake = KVGetBool(args, 1);
}

void F_PhysicsFixtureSetDensity(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    if (CPhysicsFixture* fixture = FixtureArg(args)) fixture->SetDensity(KVGetFloat(args, 1));
}

void F_PhysicsFixtureSetRestitution(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    if (CPhysicsFixture* fixture = FixtureArg(args)) fixture->SetRestitution(KVGetFloat(args, 1));
}

void F_PhysicsFixtureSetFriction(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    if (CPhysicsFixture* fixture = FixtureArg(args)) fixture->SetFriction(KVGetFloat(args, 1));
}

void F_PhysicsFixtureSetCollisionGroup(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    if (CPhysicsFixture* fixture = FixtureArg(args)) fixture->SetCollisionGroup(KVGetInt32(args, 1));
}

void F_PhysicsFixtureSetSensor(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    if (CPhysicsFixture* fixture = FixtureArg(args)) fixture->SetSensor(KVGetBool(args, 1));
}

// In Box2D damping belongs to a body and not to a fixture, so this value and the angular one are
// plain fields that the definition carries.
void F_PhysicsFixtureSetLinearDamping(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    if (CPhysicsFixture* fixture = FixtureArg(args)) fixture->m_linearDamping = KVGetFloat(args, 1);
}

void F_PhysicsFixtureSetAngularDamping(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    if (CPhysicsFixture* fixture = FixtureArg(args)) fixture->m_angularDamping = KVGetFloat(args, 1);
}

// Needs a world, because the radius is stored already scaled: 32 pixels at a scale of 0.1 become
// 3.2. A later change of the world's scale does not reach this definition from here.
void F_PhysicsFixtureSetCircleShape(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    float scale = 0.0f;
    if (CPhysicsFixture* fixture = FixtureInWorld(args, &scale)) fixture->SetCircleShape(KVGetFloat(args, 1) * scale);
}

void F_PhysicsFixtureSetBoxShape(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 3)) return;
    float scale = 0.0f;
    if (CPhysicsFixture* fixture = FixtureInWorld(args, &scale))
        fixture->SetBoxShape(KVGetFloat(args, 1) * scale, KVGetFloat(args, 2) * scale);
}

// The four numbers are the two end points, x before y, and all take the same scale: (0, 0) to
// (200, 50) at 0.1 is handed over as (0, 0) to (20, 5).
void F_PhysicsFixtureSetEdgeShape(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 5)) return;
    float scale = 0.0f;
    if (CPhysicsFixture* fixture = FixtureInWorld(args, &scale))
        fixture->SetEdgeShape(KVGetFloat(args, 1) * scale, KVGetFloat(args, 2) * scale, KVGetFloat(args, 3) * scale,
                              KVGetFloat(args, 4) * scale);
}

// Passes no lengths, so it needs no world, and neither does the chain version below. The points
// follow through F_PhysicsFixtureAddPoint, which does need one for the scale.
void F_PhysicsFixtureSetPolygonShape(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    if (CPhysicsFixture* fixture = FixtureArg(args)) fixture->SetPolygonShape();
}

void F_PhysicsFixtureSetChainShape(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    if (CPhysicsFixture* fixture = FixtureArg(args)) fixture->SetChainShape(KVGetBool(args, 1));
}

// AddPoint raises its own errors for a definition without a shape and a polygon that stops
// being convex; a point it refuses silently (a ninth polygon point, another shape) gets
// the message here.
void F_PhysicsFixtureAddPoint(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 3)) return;
    float scale = 0.0f;
    CPhysicsFixture* fixture = FixtureInWorld(args, &scale);
    if (fixture == nullptr) return;
    const b2Shape* shape = fixture->Shape();
    // Worked out before AddPoint, since a successful call changes the number of points. With 7
    // points in a polygon a refusal has already raised its error; with 8 the point is refused
    // silently and the message below is due. For a chain this is false, so its refusals get the
    // message too.
    const bool raisesItsOwn =
        shape == nullptr || (shape->GetType() == b2Shape::e_polygon && fixture->Points().size() < 8);
    // AddPoint stands first in the condition because it has to run in every case; the flag only
    // decides whether a refusal still needs a message.
    if (!fixture->AddPoint(KVGetFloat(args, 1) * scale, KVGetFloat(args, 2) * scale) && !raisesItsOwn)
        KVError("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

void F_PhysicsFixtureBind(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Set before the argument check, so a call that stops early still answers -1.
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    SetReal(result, Physics_BindFixtureToTarget(self, KVGetInt32(args, 0), KVGetInt32(args, 1), 0.0f, 0.0f));
}

// The same binding with two more numbers, for which F_PhysicsFixtureBind passes 0. They go on as
// the script gave them; no scale is applied here.
void F_PhysicsFixtureBindExt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 4)) return;
    SetReal(result, Physics_BindFixtureToTarget(self, KVGetInt32(args, 0), KVGetInt32(args, 1), KVGetFloat(args, 2),
                                                KVGetFloat(args, 3)));
}

// Hands the id straight on without FixtureArg, so this handler itself raises no error for an id
// that does not exist.
void F_PhysicsFixtureDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    PhysicsFixture_Delete(KVGetInt32(args, 0));
}

// ---------------------------------------------------------------------------------------------
// Bodies

// (x, y) in pixels and a vector as given, for the world and local forces and impulses.
template <void (CPhysicsObject::*TApply)(float, float, float, float)>
void F_PhysicsApply(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    // One body serves four built-ins. The method is a template argument and not a parameter, so
    // each instantiation has the plain handler signature the function table takes.
    if (!KVCheckArgCountAtLeast(argc, 4)) return;
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1);
    const float vx = KVGetFloat(args, 2), vy = KVGetFloat(args, 3);
    float scale = 0.0f;
    // Only the position is scaled: (100, 50) at a scale of 0.1 acts at (10, 5), while the vector
    // stays as passed.
    if (CPhysicsObject* object = RequireSelfInWorld(self, &scale)) (object->*TApply)(x * scale, y * scale, vx, vy);
}

// There is no position to scale here; RequireSelfInWorld is called for its check that the room has
// a world, and the scale it returns is not used.
void F_PhysicsApplyAngularImpulse(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const float impulse = KVGetFloat(args, 0);
    float scale = 0.0f;
    if (CPhysicsObject* object = RequireSelfInWorld(self, &scale)) object->ApplyAngularImpulse(impulse);
}

// Asks only for the physics object, so unlike the angular impulse it does not look at the current
// room's world.
void F_PhysicsApplyTorque(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const float torque = KVGetFloat(args, 0);
    if (CPhysicsObject* object = RequireSelfObject(self)) object->ApplyTorque(torque);
}

// Only the centre of mass is a length and gets the scale; the mass and the inertia go through
// unchanged.
void F_PhysicsMassProperties(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!KVCheckArgCountAtLeast(argc, 4)) return;
    const float mass = KVGetFloat(args, 0), x = KVGetFloat(args, 1), y = KVGetFloat(args, 2);
    const float inertia = KVGetFloat(args, 3);
    float scale = 0.0f;
    if (CPhysicsObject* object = RequireSelfInWorld(self, &scale))
        object->SetMassProperties(mass, x * scale, y * scale, inertia);
}

void F_PhysicsDrawDebug(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    const CPhysicsWorld* world = Physics_RequireWorld();
    if (world == nullptr) return;
    // The inverse scale leads from the library's metres back to pixels: a scale of 0.1 gives a
    // factor of 10. An instance without a body in this world draws nothing and raises no error.
    if (const CPhysicsObject* object = Physics_ObjectIn(self, world)) object->DebugDraw(1.0f / world->m_scale);
}

void F_PhysicsTestOverlap(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Every early return below leaves this 0, so a failed precondition reads as no overlap.
    SetReal(result, 0);
    if (!KVCheckArgCountAtLeast(argc, 4)) return;
    const float x = KVGetFloat(args, 0), y = KVGetFloat(args, 1), angle = KVGetFloat(args, 2);
    int32_t target = KVGetInt32(args, 3);
    if (RequireSelfObject(self) == nullptr) return;
    // By now RequireSelfObject has shown that self is a real instance, so its id can be read. With
    // -1 the body is tested at the given place against itself where it stands now.
    if (target == -1) target = self->m_id;
    CPhysicsWorld* world = Physics_RequireWorld();
    if (world == nullptr) return;
    // The angle arrives in degrees, so 90 becomes about 1.5708.
    const float px = x * world->m_scale, py = y * world->m_scale, radians = angle * kPi / 180.0f;
    // Checked before a transform is built from them, so a NaN or a huge value ends in a runtime
    // error here and not in the library's geometry code.
    if (!PhysicsCheck_Point(b2Vec2(px, py), kPhysicsMaxCoordinate, L"b2IsValid(position)") ||
        !PhysicsCheck_Value(radians, kPhysicsMaxMotion, L"b2IsValid(angle)"))
        return;
    bool overlap = false;
    // Stops at the first hit. The variable holds the latest test only, so going on after a hit
    // could overwrite it with false.
    ForEachTarget(target, self, [&](CInstance* other) {
        overlap = Physics_TestOverlap(world, self, other, px, py, radians);
        return !overlap;
    });
    SetReal(result, overlap ? 1 : 0);
}

void F_PhysicsRemoveFixture(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Stays -1 when no target has a body in this world; otherwise it becomes 1 or 0.
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const int32_t target = KVGetInt32(args, 0), id = KVGetInt32(args, 1);
    const CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) {
        KVError("Cannot bind a fixture if no physics world exists for the current room");
        return;
    }
    ForEachTarget(target, self, [&](CInstance* instance) {
        // Each target with a body overwrites the result, so with several the last one decides:
        // removed from the first two but not from the third gives 0.
        if (CPhysicsObject* object = Physics_ObjectIn(instance, world)) SetReal(result, object->RemoveFixture(id) ? 1 : 0);
        return true;
    });
}

// Shared by the friction, density and restitution getters. Self without a physics object is no
// error here: the result stays -1.
template <float (CPhysicsObject::*TGet)(int32_t) const>
void F_PhysicsGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1);
    if (!KVCheckArgCountAtLeast(argc, 1)) return;
    const int32_t id = KVGetInt32(args, 0);
    if (const CPhysicsObject* object = SelfObject(self)) SetReal(result, (object->*TGet)(id));
}

// Shared by the density and restitution setters. The result is 0 whether or not a value was set,
// and self without a physics object is passed over silently.
template <void (CPhysicsObject::*TSet)(int32_t, float)>
void F_PhysicsSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0);
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const int32_t id = KVGetInt32(args, 0);
    const float value = KVGetFloat(args, 1);
    if (CPhysicsObject* object = SelfObject(self)) (object->*TSet)(id, value);
}

// A negative friction is stored as 0.
void F_PhysicsSetFriction(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Has its own handler because F_PhysicsSet passes the value on unchanged, with no place for a
    // lower limit.
    SetReal(result, 0);
    if (!KVCheckArgCountAtLeast(argc, 2)) return;
    const int32_t id = KVGetInt32(args, 0);
    const float friction = KVGetFloat(args, 1);
    if (CPhysicsObject* object = SelfObject(self)) object->SetFriction(id, friction < 0.0f ? 0.0f : friction);
}

} // namespace

// Raises nothing, so a caller can choose its own message, as the pause and remove handlers do;
// Physics_RequireWorld adds the common one.
CPhysicsWorld* Physics_CurrentWorld()
{
    return g_Run.currentRoom != nullptr ? g_Run.currentRoom->m_pPhysicsWorld : nullptr;
}

CPhysicsWorld* Physics_RequireWorld()
{
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) KVError("The current room does not have a physics world representation");
    return world;
}

CPhysicsObject* Physics_ObjectIn(const CInstance* instance, const CPhysicsWorld* world)
{
    CPhysicsObject* object = SelfObject(instance);
    // A body of another room's world counts as none. Physics_TestOverlap relies on this, since
    // positions in two worlds have nothing to do with each other.
    return object != nullptr && object->m_pWorld == world ? object : nullptr;
}

CInstance* Physics_FindInstance(CInstance* self, CInstance* other, int32_t id)
{
    // 100000 is the first instance id and 99999 still an object index. An id is looked up directly
    // and does not go through the live test in the loop below.
    if (id >= 100000) return Instance_Find(id);
    // Of the negative values only self and other name a single instance; the rest are refused
    // before the iterator could give them a meaning.
    if (id < 0 && id != -1 && id != -2) return nullptr;
    CInstance* found = nullptr;
    WithIterator it;
    WithIterator::Begin(&it, id, self, other, false);
    while (CInstance* instance = WithIterator::Current(&it)) {
        WithIterator::Next(&it);
        // An object index can match several instances; those that are not live are passed over,
        // and the first live one ends the search.
        if (Instance_IsInstance(instance) && instance->IsLive()) {
            found = instance;
            break;
        }
    }
    return found;
}

bool Physics_TestOverlap(CPhysicsWorld* world, CInstance* self, CInstance* other, float x, float y, float angle)
{
    const CPhysicsObject* a = Physics_ObjectIn(self, world);
    const CPhysicsObject* b = Physics_ObjectIn(other, world);
    if (a == nullptr || b == nullptr) return false;
    // Self's body is not moved. Its shapes are tested under this temporary transform, so the
    // question leaves the simulation as it was.
    const b2Transform placed(b2Vec2(x, y), b2Rot(angle));
    const b2Transform& there = b->m_pBody->GetTransform();
    // Tries every pair of shapes until one overlaps, so bodies with 3 and 4 fixtures take up to 12
    // tests. The test is pure geometry: sensors count, and collision groups and categories play no
    // part.
    for (const b2Fixture* fa = a->m_pBody->GetFixtureList(); fa != nullptr; fa = fa->GetNext())
        for (const b2Fixture* fb = b->m_pBody->GetFixtureList(); fb != nullptr; fb = fb->GetNext())
            if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, placed, there)) return true;
    return false;
}

// The last number of each row equals the argument count its handler checks for, so the two have to
// change together. Handlers that check nothing are registered with 0.
void PhysicsBuiltins_RegisterWorld()
{
    Function_Add("physics_world_create", F_PhysicsWorldCreate, 1);
    Function_Add("physics_world_gravity", F_PhysicsWorldGravity, 2);
    Function_Add("physics_world_update_speed", F_PhysicsWorldUpdateSpeed, 1);
    Function_Add("physics_world_update_iterations", F_PhysicsWorldUpdateIterations, 1);
    Function_Add("physics_world_draw_debug", F_PhysicsWorldDrawDebug, 1);
    Function_Add("physics_pause_enable", F_PhysicsPauseEnable, 1);
    Function_Add("physics_fixture_create", F_PhysicsFixtureCreate, 0);
    Function_Add("physics_fixture_set_kinematic", F_PhysicsFixtureSetKinematic, 1);
    Function_Add("physics_fixture_set_awake", F_PhysicsFixtureSetAwake, 2);
    Function_Add("physics_fixture_set_density", F_PhysicsFixtureSetDensity, 2);
    Function_Add("physics_fixture_set_restitution", F_PhysicsFixtureSetRestitution, 2);
    Function_Add("physics_fixture_set_friction", F_PhysicsFixtureSetFriction, 2);
    Function_Add("physics_fixture_set_collision_group", F_PhysicsFixtureSetCollisionGroup, 2);
    Function_Add("physics_fixture_set_sensor", F_PhysicsFixtureSetSensor, 2);
    Function_Add("physics_fixture_set_linear_damping", F_PhysicsFixtureSetLinearDamping, 2);
    Function_Add("physics_fixture_set_angular_damping", F_PhysicsFixtureSetAngularDamping, 2);
    Function_Add("physics_fixture_set_circle_shape", F_PhysicsFixtureSetCircleShape, 2);
    Function_Add("physics_fixture_set_box_shape", F_PhysicsFixtureSetBoxShape, 3);
    Function_Add("physics_fixture_set_edge_shape", F_PhysicsFixtureSetEdgeShape, 5);
    Function_Add("physics_fixture_set_polygon_shape", F_PhysicsFixtureSetPolygonShape, 1);
    Function_Add("physics_fixture_set_chain_shape", F_PhysicsFixtureSetChainShape, 2);
    Function_Add("physics_fixture_add_point", F_PhysicsFixtureAddPoint, 3);
    Function_Add("physics_fixture_bind", F_PhysicsFixtureBind, 2);
    Function_Add("physics_fixture_bind_ext", F_PhysicsFixtureBindExt, 4);
    Function_Add("physics_fixture_delete", F_PhysicsFixtureDelete, 1);
    // The four force and impulse rows share F_PhysicsApply and differ only in the method named
    // here; the getters and two of the setters below follow the same pattern.
    Function_Add("physics_apply_force", F_PhysicsApply<&CPhysicsObject::ApplyForce>, 4);
    Function_Add("physics_apply_impulse", F_PhysicsApply<&CPhysicsObject::ApplyImpulse>, 4);
    Function_Add("physics_apply_angular_impulse", F_PhysicsApplyAngularImpulse, 1);
    Function_Add("physics_apply_local_force", F_PhysicsApply<&CPhysicsObject::ApplyLocalForce>, 4);
    Function_Add("physics_apply_local_impulse", F_PhysicsApply<&CPhysicsObject::ApplyLocalImpulse>, 4);
    Function_Add("physics_apply_torque", F_PhysicsApplyTorque, 1);
    Function_Add("physics_mass_properties", F_PhysicsMassProperties, 4);
    Function_Add("physics_draw_debug", F_PhysicsDrawDebug, 0);
    Function_Add("physics_test_overlap", F_PhysicsTestOverlap, 4);
    Function_Add("physics_remove_fixture", F_PhysicsRemoveFixture, 2);
    Function_Add("physics_get_friction", F_PhysicsGet<&CPhysicsObject::GetFriction>, 1);
    Function_Add("physics_get_density", F_PhysicsGet<&CPhysicsObject::GetDensity>, 1);
    Function_Add("physics_get_restitution", F_PhysicsGet<&CPhysicsObject::GetRestitution>, 1);
    Function_Add("physics_set_friction", F_PhysicsSetFriction, 2);
    Function_Add("physics_set_density", F_PhysicsSet<&CPhysicsObject::SetDensity>, 2);
    Function_Add("physics_set_restitution", F_PhysicsSet<&CPhysicsObject::SetRestitution>, 2);
}
