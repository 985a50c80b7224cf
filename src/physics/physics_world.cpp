// physics_world.cpp: see physics_world.h. The world's lifecycle and its update; binding is
// in physics_bind.cpp, the category slots in physics_categories.cpp, the contact records
// and collision events in physics_contact.cpp.
#include "physics/physics_world.h"

#include <box2d/box2d.h>

#include <cmath>

#include "physics/physics_checks.h"
#include "physics/physics_debug_draw.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "room/instance.h"
#include "room/room.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/run_state.h"
#include "value/gc.h"
#include "vm/profiler.h"

// The library's filter rule over the 32-bit bits of the bound fixtures: fixtures of one
// non-zero group collide when the group is positive; otherwise each one's category must be
// in the other's mask.
class CPhysicsContactFilter : public b2ContactFilter
{
  public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override
    {
        const int16_t groupA = a->GetFilterData().groupIndex;
        if (groupA == b->GetFilterData().groupIndex && groupA != 0) return groupA > 0;
        const SBoundFixture* boundA = BoundFixture_Of(a);
        const SBoundFixture* boundB = BoundFixture_Of(b);
        return (boundA->category & boundB->mask) != 0 && (boundB->category & boundA->mask) != 0;
    }
};

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kOtherEndOfPath = 8;

// An instance that leaves the collector's roots for good loses its body at once.
void ReleaseOnUnpin(KVObjectBase* instance)
{
    static_cast<CInstance*>(instance)->DeletePhysicsObject();
}

} // namespace

CInstance* PhysicsBody_Instance(const b2Body* body)
{
    return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

CPhysicsWorld::CPhysicsWorld(float scale, int32_t updateSpeed)
    : m_pWorld(new b2World(b2Vec2(0.0f, 10.0f))), m_scale(scale), m_updateSpeed(updateSpeed),
      m_listener(std::make_unique<CLumenoContactListener>(this)),
      m_filter(std::make_unique<CPhysicsContactFilter>()),
      m_debugRender(std::make_unique<CPhysicsDebugRender>(this))
{
    m_pWorld->SetContactListener(m_listener.get());
    m_pWorld->SetContactFilter(m_filter.get());
    m_pWorld->SetDebugDraw(m_debugRender.get());
    GC_SetInstanceUnpinHook(ReleaseOnUnpin);
}

CPhysicsWorld::~CPhysicsWorld()
{
    ReleaseObjects();
    PhysicsJoint_DeleteWorldJoints(this);
    delete m_pWorld; // before the listener, the filter and the renderer it calls
}

void CPhysicsWorld::CopyFrom(const CPhysicsWorld& other)
{
    m_scale = other.m_scale;
    m_updateSpeed = other.m_updateSpeed;
    m_updateIterations = other.m_updateIterations;
    m_pWorld->SetGravity(other.m_pWorld->GetGravity());
}

void CPhysicsWorld::SetGravity(float x, float y)
{
    if (!PhysicsCheck_Point(b2Vec2(x, y), kPhysicsMaxMotion, L"gravity.IsValid()")) return;
    m_pWorld->SetGravity(b2Vec2(x, y));
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* body = m_pWorld->GetBodyList(); body != nullptr; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody) body->SetAwake(true);
}

void CPhysicsWorld::DestroyBody(CPhysicsObject* object)
{
    b2Body* body = object->m_pBody;
    for (b2Fixture* fixture = body->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
        ForgetFixture(fixture);
    PhysicsJoint_DeleteBodyJoints(this, body);
    CInstance* owner = PhysicsBody_Instance(body);
    if (owner != nullptr && owner->m_pPhysicsObject == object) owner->m_pPhysicsObject = nullptr;
    m_pWorld->DestroyBody(body);
    delete object;
}

// Every physics object whose body this world holds, whichever list its instance is in.
void CPhysicsWorld::ReleaseObjects()
{
    for (b2Body* body = m_pWorld->GetBodyList(); body != nullptr;) {
        b2Body* next = body->GetNext();
        DestroyBody(PhysicsBody_Instance(body)->m_pPhysicsObject);
        body = next;
    }
}

// ---------------------------------------------------------------------------------------------
// The update

void CPhysicsWorld::Update(int32_t frameRate, bool anyPath)
{
    if (frameRate <= 0) return;
    if (anyPath) FollowPaths();
    if (m_paused) return;
    PreStep();
    SubStep(frameRate);
    CopyBack();
    PhysicsContact_Deliver(this);
}

// Paths move every instance that follows one; a static or kinematic body follows its
// instance, a dynamic one stays where the library has it.
void CPhysicsWorld::FollowPaths()
{
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    for (CInstance* instance = room->m_active.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pRoomNext;
        if (instance->m_pPath != nullptr && instance->IsLive()) {
            if (instance->FollowPath()) Event_Perform(instance, instance, EVENT_OTHER, kOtherEndOfPath);
            CPhysicsObject* object = instance->m_pPhysicsObject;
            if (object != nullptr && object->m_pBody->GetType() != b2_dynamicBody)
                object->SetPosition(instance->m_x * m_scale, instance->m_y * m_scale);
        }
        instance = next;
    }
}

// A destroyed instance loses its body before the step; every other body's position is kept
// as its previous one.
void CPhysicsWorld::PreStep()
{
    for (b2Body* body = m_pWorld->GetBodyList(); body != nullptr;) {
        b2Body* next = body->GetNext();
        CInstance* owner = PhysicsBody_Instance(body);
        CPhysicsObject* object = owner->m_pPhysicsObject;
        if ((owner->m_instanceFlags & INSTF_DELETED) != 0) {
            DestroyBody(object);
        } else {
            object->m_previousX = body->GetPosition().x;
            object->m_previousY = body->GetPosition().y;
        }
        body = next;
    }
}

// 1 / frame rate of simulated time in sub-steps of 1 / update speed, the last one
// fractional; the particles follow each sub-step of the bodies. The library clears forces
// after each sub-step; clearing once more ends a force applied when no sub-step ran. A
// count too big for a float to count down (2^24 sub-steps a frame and more) would never
// end: such a frame steps nothing.
void CPhysicsWorld::SubStep(int32_t frameRate)
{
    const float dt = 1.0f / float(m_updateSpeed);
    for (float n = float(m_updateSpeed) / float(frameRate); n > 0.0f && n - 1.0f != n; n -= 1.0f) {
        const float step = n > 1.0f ? dt : n * dt;
        m_pWorld->Step(step, m_updateIterations, m_updateIterations);
        m_particles.Step(m_pWorld, step);
    }
    m_pWorld->ClearForces();
}

void CPhysicsWorld::CopyBack()
{
    for (b2Body* body = m_pWorld->GetBodyList(); body != nullptr; body = body->GetNext()) {
        CInstance* instance = PhysicsBody_Instance(body);
        const CPhysicsObject* object = instance->m_pPhysicsObject;
        const float a = body->GetAngle();
        float ox = object->m_offsetX;
        float oy = object->m_offsetY;
        if (ox != 0.0f || oy != 0.0f) {
            const float c = std::cos(a);
            const float s = std::sin(a);
            const float x = ox * c - oy * s;
            oy = ox * s + oy * c;
            ox = x;
        }
        instance->m_x = body->GetPosition().x / m_scale + ox;
        instance->m_y = body->GetPosition().y / m_scale + oy;
        instance->SetImageAngle(-a * 180.0f / kPi);
        instance->m_instanceFlags |= INSTF_BBOX_STALE;
        instance->MarkCollisionDirty();
    }
}

void PhysicsWorldUpdate(CPhysicsWorld* world, int32_t frameRate, bool anyPath)
{
    CProfilerStage stage(kProfileSectionPhysicsWorldUpdate);
    world->Update(frameRate, anyPath);
}

// ---------------------------------------------------------------------------------------------
// What rooms ask of the subsystem

CPhysicsWorld* PhysicsWorld_Create(float pixelsToMetres, int32_t updateSpeed, float gravityX, float gravityY)
{
    auto* world = new CPhysicsWorld(pixelsToMetres, updateSpeed);
    world->SetGravity(gravityX, gravityY);
    return world;
}

CPhysicsWorld* PhysicsWorld_Clone(const CPhysicsWorld* source)
{
    auto* world = new CPhysicsWorld(source->m_scale, source->m_updateSpeed);
    world->CopyFrom(*source);
    return world;
}

void PhysicsWorld_Delete(CPhysicsWorld* world)
{
    delete world;
}

void PhysicsObject_Delete(CPhysicsObject* object)
{
    object->m_pWorld->DestroyBody(object);
}
