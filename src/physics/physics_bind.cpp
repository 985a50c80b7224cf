// physics_bind.cpp: binding fixture definitions to instances (CPhysicsWorld::BindFixture and
// the fixture bind of scripts). Every value is checked before the library sees it, so a
// bind either makes its body and fixture or, with the runtime error raised, nothing.
#include "physics/physics_world.h"

#include <box2d/box2d.h>

#include "physics/physics_checks.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "room/instance.h"
#include "room/room.h"
#include "room/with_iterator.h"
#include "runtime/object_resource.h"
#include "runtime/run_state.h"
#include "vm/vm_error.h"

namespace {

// Turns a script's bind request into Box2D bodies and fixtures. Physics_BindFixtureToTarget finds
// the fixture and the room's world, then calls BindFixture for each bindable target instance.
// BindFixture finalizes the shape, picks collision bits and body type, and either adds to the
// instance's body or makes a new one. The checks run on a trial definition first, and
// AttachFixture then builds the real one from the same values. ApplyCategoryBits comes last,
// because it reaches every body through its instance's physics object, which must be set by then.
constexpr float kPi = 3.1415927f;
// One of these flags is enough to make the target loop pass over an instance.
constexpr uint32_t kUnbindable = INSTF_DELETED | INSTF_DEACTIVATED | INSTF_PENDING_DESTROY;

// The offset turned by the angle, unless it is (0, 0).
b2Vec2 Rotated(const b2Vec2& offset, float angle)
{
    return offset.x != 0.0f || offset.y != 0.0f ? b2Mul(b2Rot(angle), offset) : offset;
}

// The library's definition for one fixture of the bind; a negative (or NaN) density reaches
// the library as 0.
b2FixtureDef LibraryDef(const CPhysicsFixture& fixture, const b2Shape* shape, SBoundFixture* bound)
{
    // Works on a copy, so the script's fixture keeps its own values and can be bound again. The
    // comparisons below are false for NaN, which is how NaN becomes 0; positive infinity passes
    // through and is left to CheckMaterial.
    b2FixtureDef def = fixture.m_def;
    def.shape = shape;
    def.density = def.density > 0.0f ? def.density : 0.0f;
    def.friction = def.friction > 0.0f ? def.friction : 0.0f;
    def.userData.pointer = reinterpret_cast<uintptr_t>(bound);
    return def;
}

// Expects a definition from LibraryDef, where density and friction are already at least 0.
// Restitution is not clamped there, so it can arrive here negative or NaN.
bool CheckMaterial(const b2FixtureDef& def)
{
    return PhysicsCheck_NonNegative(def.density, kPhysicsMaxMaterial, L"b2IsValid(density) && density >= 0.0f") &&
           PhysicsCheck_NonNegative(def.friction, kPhysicsMaxMaterial, L"b2IsValid(friction)") &&
           PhysicsCheck_Value(def.restitution, kPhysicsMaxMaterial, L"b2IsValid(restitution)");
}

// The placed shape's checks, and the body's mass with it.
bool CheckFixture(const b2Body* body, const SPlacedShape& placed, const b2FixtureDef& def)
{
    // The mass check takes just the main shape: a twin belongs to a chain, and chain shapes add no
    // mass in Box2D.
    return CheckMaterial(def) && PhysicsCheck_Shape(*placed.shape, def.density) &&
           (placed.twin == nullptr || PhysicsCheck_Shape(*placed.twin, def.density)) &&
           PhysicsCheck_MassReset(body, placed.shape, def.density, nullptr, 0.0f, body->IsFixedRotation());
}

// Must run before CreateBody, since Box2D asserts these conditions while constructing a body.
bool CheckBodyDef(const b2BodyDef& def)
{
    return PhysicsCheck_Point(def.position, kPhysicsMaxCoordinate, L"def->position.IsValid()") &&
           PhysicsCheck_Value(def.angle, kPhysicsMaxMotion, L"b2IsValid(def->angle)") &&
           PhysicsCheck_NonNegative(def.linearDamping, kPhysicsMaxMotion,
                                    L"b2IsValid(def->linearDamping) && def->linearDamping >= 0.0f") &&
           PhysicsCheck_NonNegative(def.angularDamping, kPhysicsMaxMotion,
                                    L"b2IsValid(def->angularDamping) && def->angularDamping >= 0.0f");
}

// Makes the fixture (and a chain's twin) on the body and gives it the next per-body id.
int32_t AttachFixture(CPhysicsObject* object, const CPhysicsFixture& fixture, const SPlacedShape& placed,
                      uint32_t category, uint32_t mask)
{
    // Allocated before the fixture because its address goes into the definition's user data; the
    // fixture pointers are filled in once the library returns them.
    auto* bound = new SBoundFixture{nullptr, nullptr, category, mask};
    const b2FixtureDef def = LibraryDef(fixture, placed.shape, bound);
    bound->fixture = object->m_pBody->CreateFixture(&def);
    if (placed.twin != nullptr) {
        // The copied definition keeps the same user data, so both fixtures of a chain lead back to
        // one SBoundFixture.
        b2FixtureDef twin = def;
        twin.shape = placed.twin;
        bound->twin = object->m_pBody->CreateFixture(&twin);
    }
    return object->AddFixture(bound);
}

} // namespace

int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* fixture, CInstance* instance, float xOffset, float yOffset,
                                   bool offsetMode)
{
    if (!fixture->FinalizeShape(instance)) return -1;
    if (fixture->Shape() == nullptr) {
        KVError("No fixture shape data present for %s\n", Object_GetName(instance->m_objectIndex));
        return -1;
    }
    // A negative slot means no category, and both category and mask then stay 0.
    int32_t slot = AssignCollisionCategory(instance->m_objectIndex);
    CPhysicsObject* object = instance->m_pPhysicsObject;
    // A body with a slot has its slot's bits on every fixture (they are given again below).
    if (object != nullptr && object->m_categorySlot >= 0) slot = object->m_categorySlot;
    const uint32_t category = slot >= 0 ? m_categories[slot].category : 0;
    const uint32_t mask = slot >= 0 ? m_categories[slot].mask : 0;
    // Used for checking only, so it needs neither a shape nor a bound record.
    const b2FixtureDef def = LibraryDef(*fixture, nullptr, nullptr);
    // Density decides first: 0.5 gives a dynamic body even when the fixture is marked kinematic.
    // At 0, below it or NaN, the kinematic mark chooses between kinematic and static.
    const b2BodyType type =
        fixture->m_def.density > 0.0f ? b2_dynamicBody : fixture->m_kinematic ? b2_kinematicBody : b2_staticBody;
    // Degrees become radians with the sign turned round: an image angle of 90 gives about -1.571.
    // With a scale of 0.1, an offset of (10, 0) becomes (1, 0) and then turns to (0, -1).
    const float angle = -instance->m_imageAngle * kPi / 180.0f;
    const b2Vec2 offset = Rotated(b2Vec2(xOffset * m_scale, yOffset * m_scale), angle);
    SPlacedShape placed;

    if (object != nullptr) {
        b2Body* body = object->m_pBody;
        // The first fixture sets the type; later ones join the body as it is, whatever their
        // density. It is set before CheckFixture because the mass check is given this body.
        if (body->GetFixtureList() == nullptr) body->SetType(type);
        if (!PhysicsShape_Translate(*fixture, offset, &placed) || !CheckFixture(body, placed, def)) return -1;
        const int32_t id = AttachFixture(object, *fixture, placed, category, mask);
        ApplyCategoryBits();
        return id;
    }

    b2BodyDef bodyDef;
    bodyDef.type = type;
    bodyDef.angle = angle;
    bodyDef.linearDamping = fixture->m_linearDamping;
    bodyDef.angularDamping = fixture->m_angularDamping;
    bodyDef.allowSleep = true;
    bodyDef.awake = fixture->m_awake;
    // The way back from a body to its instance, needed when ApplyCategoryBits walks the world.
    bodyDef.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    b2Vec2 shift = b2Vec2_zero;
    // The offset moves either the body or the shape, not both. For an instance at (100, 50), angle
    // 0, offset (10, 0) and scale 0.1, offset mode puts the body at (9, 5) with an unshifted
    // shape; otherwise the body is at (10, 5) and the shape moves by (1, 0).
    if (offsetMode) {
        const b2Vec2 r = Rotated(b2Vec2(xOffset, yOffset), angle);
        bodyDef.position.Set((instance->m_x - r.x) * m_scale, (instance->m_y - r.y) * m_scale);
    } else {
        bodyDef.position.Set(instance->m_x * m_scale, instance->m_y * m_scale);
        shift = offset;
    }
    if (!CheckBodyDef(bodyDef) || !PhysicsShape_Translate(*fixture, shift, &placed)) return -1;
    // The fixture's checks need the body; a failed one (which may leave through an
    // exception) takes it away again, so no body is left without its physics object.
    struct SNewBody
    {
        b2World* world;
        b2Body* body;
        ~SNewBody()
        {
            if (body != nullptr) world->DestroyBody(body);
        }
    } made{m_pWorld, m_pWorld->CreateBody(&bodyDef)};
    b2Body* body = made.body;
    if (!CheckFixture(body, placed, def)) return -1;
    // Clearing the pointer disarms the guard, as the physics object takes the body over from here.
    made.body = nullptr;
    // The offset is stored in unscaled room units, and as 0 when the shape already carries it.
    object = new CPhysicsObject(this, body, offsetMode ? xOffset : 0.0f, offsetMode ? yOffset : 0.0f, slot);
    // Previous and current position start equal, so a new body shows no movement yet.
    object->m_previousX = body->GetPosition().x;
    object->m_previousY = body->GetPosition().y;
    instance->m_pPhysicsObject = object;
    const int32_t id = AttachFixture(object, *fixture, placed, category, mask);
    ApplyCategoryBits();
    return id;
}

// Brings fixtures bound earlier up to date after the category table has changed. Without the flag
// set it returns at once, sparing a walk over all bodies. Bodies with a negative slot keep the
// bits they have.
void CPhysicsWorld::ApplyCategoryBits()
{
    if (!m_categoriesChanged) return;
    m_categoriesChanged = false;
    for (b2Body* body = m_pWorld->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CPhysicsObject* object = PhysicsBody_Instance(body)->m_pPhysicsObject;
        if (object->m_categorySlot < 0) continue;
        const SCollisionCategory& slot = m_categories[object->m_categorySlot];
        object->SetCollisionBits(slot.category, slot.mask);
    }
}

// Returns the result of the last bind tried: ids 0 and then 1 give 1, and a final failure gives -1
// even after earlier successes. It is also -1 when no instance could be bound.
int32_t Physics_BindFixtureToTarget(CInstance* self, int32_t fixtureId, int32_t target, float xOffset, float yOffset)
{
    CPhysicsFixture* fixture = PhysicsFixture_Find(fixtureId);
    if (fixture == nullptr) {
        KVError("The physics fixture does not exist");
        return -1;
    }
    CRoom* room = g_Run.currentRoom;
    CPhysicsWorld* world = room != nullptr ? room->m_pPhysicsWorld : nullptr;
    if (world == nullptr) {
        KVError("Cannot bind a fixture if no physics world exists for the current room");
        return -1;
    }
    int32_t id = -1;
    WithIterator it;
    WithIterator::Begin(&it, target, self, nullptr, false);
    while (CInstance* instance = WithIterator::Current(&it)) {
        // The iterator steps past the instance before the bind runs, so the skip test below cannot
        // stall the loop.
        WithIterator::Next(&it);
        if ((instance->m_instanceFlags & kUnbindable) == 0) id = world->BindFixture(fixture, instance, xOffset, yOffset, false);
    }
    return id;
}
