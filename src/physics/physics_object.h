// physics_object.h: an instance's physics object: its body in a physics world, where the
// body was before the last update, its collision-category slot and its fixtures numbered per
// body. Lengths are metres and angles radians inside the body; the world's scale turns room
// pixels into metres.
// Invariants: the body's user data is the instance that owns this object; every library
// fixture of the body belongs to one entry of the id table and has that entry as its user
// data; the world that holds the body outlives this object (its destructor releases every
// physics object whose body it holds).
#pragma once

#include <cstdint>

#include "platform/hash.h"

class b2Body;
class b2Fixture;
class CPhysicsWorld;
struct b2Vec2;

// A fixture bound to a body, the user data of its library fixtures: the library keeps 16
// bits of category and mask, the contact filter reads these 32. A chain is the chain and
// its reversed twin, so that it stops bodies from both sides.
struct SBoundFixture
{
    b2Fixture* fixture = nullptr;
    b2Fixture* twin = nullptr; // chains only
    uint32_t category = 0;
    uint32_t mask = 0;
};

// The entry a library fixture belongs to.
SBoundFixture* BoundFixture_Of(b2Fixture* fixture);

class CPhysicsObject
{
  public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, float offsetX, float offsetY, int32_t categorySlot);
    // Frees the id table; the world destroys the body (CPhysicsWorld::DestroyBody).
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    // Takes the next per-body id for a fixture made on the body with `bound` as its user
    // data, and keeps the entry; returns the id.
    int32_t AddFixture(SBoundFixture* bound);
    // Forgets the fixture in the world's contact records and destroys it; false for an
    // unknown id (or when the body's mass would fail the library's check without it).
    bool RemoveFixture(int32_t id);
    SBoundFixture* FindFixture(int32_t id) const;
    // The bound fixture's value, 0 for an unknown id.
    float GetDensity(int32_t id) const;
    float GetFriction(int32_t id) const;
    float GetRestitution(int32_t id) const;
    // Unknown ids are ignored. A density change recomputes the body's mass.
    void SetDensity(int32_t id, float density);
    void SetFriction(int32_t id, float friction);
    void SetRestitution(int32_t id, float restitution);
    // The collision bits of every fixture; the library filters the body's contacts again
    // when they change.
    void SetCollisionBits(uint32_t category, uint32_t mask);

    // Metres; the body keeps its angle and wakes.
    void SetPosition(float x, float y);
    // Degrees; the body keeps its position and wakes.
    void SetRotation(float degrees);
    // Degrees per second; a static body keeps 0; the body wakes.
    void SetAngularVelocity(float degreesPerSecond);
    // Metres per second; a non-zero velocity makes a static body kinematic; the body wakes.
    void SetLinearVelocity(float vx, float vy);
    void SetLinearDamping(float damping);
    void SetAngularDamping(float damping);
    void SetFixedRotation(bool fixed);
    // Dynamic bodies only; each wakes a sleeping body. Points are metres in the world (or in
    // the body, for the local forms); vectors as the script gave them.
    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float px, float py, float fx, float fy);
    void ApplyLocalImpulse(float px, float py, float ix, float iy);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    // Mass, centre in metres in the body, rotational inertia about the body origin.
    void SetMassProperties(float mass, float centreX, float centreY, float inertia);

    // physics_draw_debug (physics_debug_draw.cpp), in the draw colour: the outlines of the
    // body's circles (around the body's position) and polygons, then its joints.
    void DebugDraw(float pixelsPerMetre) const;
    void DebugDrawJoints(float pixelsPerMetre) const;

    // Calls fn(entry) for every entry of the id table.
    template <class TFn> void ForEachFixture(TFn fn) const
    {
        for (int i = 0; i < m_fixtures.BucketCount(); ++i)
            for (auto* node = m_fixtures.Bucket(i).first; node != nullptr; node = node->next)
                fn(node->value);
    }

    b2Body* m_pBody;
    CPhysicsWorld* m_pWorld; // holds the body
    float m_offsetX;         // pixels from the body origin to the instance, in the body
    float m_offsetY;
    float m_previousX = 0.0f; // metres, before the last update's step
    float m_previousY = 0.0f;
    int32_t m_categorySlot; // -1 for none
    int32_t m_nextFixtureId = 0;
    CHash<SBoundFixture> m_fixtures{16}; // per-body id to its entry (owned)
};
