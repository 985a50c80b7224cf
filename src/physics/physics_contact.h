// physics_contact.h: the contacts of one world update and their collision events. While the
// world steps, its listener records every report of a touching fixture pair (each sub-step
// solved, or once as a sensor's overlap begins); the reports of one pair within the update
// merge into one record of up to 8 manifolds. After the last sub-step the records are taken
// back, last recorded first, and each sends the collision event to both instances; while the
// two events run it is the world's current contact, which the phy_collision_* and
// phy_col_normal_* variables read.
// Invariant: a record never names a destroyed fixture: removing a fixture first clears it
// from the pending records and the current one (CPhysicsWorld::ForgetFixture).
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

class CInstance;
class CPhysicsWorld;

constexpr int32_t kContactManifolds = 8;

// The world normal and points (metres) of one report.
struct SContactWorldData
{
    b2Vec2 normal;
    b2Vec2 points[2];
};

struct CPhysicsContact
{
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr; // in the library's order when the record was made; null once removed
    b2Fixture* fixtureB = nullptr;
    b2Manifold manifolds[kContactManifolds];
    SContactWorldData worldData[kContactManifolds];
};

// The records of one update, reused from update to update. A pair's record is found through
// an index of the records that the update made, which the first record of the next update
// starts afresh.
class CPhysicsContactStack
{
  public:
    CPhysicsContactStack();

    void Push(b2Contact* contact);
    // The last record, which stays valid until the next push; null once they are all taken.
    CPhysicsContact* Pop();
    // Clears the fixture from every pending record and from `current`.
    void Forget(const b2Fixture* fixture, CPhysicsContact* current);
    int32_t Count() const { return m_count; }

  private:
    int32_t FindPair(const b2Fixture* a, const b2Fixture* b) const;
    void IndexRecord(int32_t record);
    void GrowIndex();

    std::vector<CPhysicsContact> m_records; // m_count in use
    int32_t m_count = 0;
    // Open addressing over the records of this update: slot -> record + 1, 0 for empty.
    std::vector<int32_t> m_index;
    uint32_t m_indexMask = 0;
    bool m_indexed = false; // the index holds the records 0 to m_count - 1
};

// Records contacts for its world from inside b2World::Step.
class CLumenoContactListener : public b2ContactListener
{
  public:
    explicit CLumenoContactListener(CPhysicsWorld* world) : m_pWorld(world) {}
    void BeginContact(b2Contact* contact) noexcept override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) noexcept override;

  private:
    void Record(b2Contact* contact) noexcept;

    CPhysicsWorld* m_pWorld;
};

// Sends the collision events of every record of the update (the last step of the update).
void PhysicsContact_Deliver(CPhysicsWorld* world);

// The number of points of the current contact when the instance is part of it; 0 otherwise.
int32_t PhysicsContact_GetPointCount(CPhysicsWorld* world, CInstance* instance);
// Point `index` in room pixels, or the world normal of the manifold that holds it; false
// when there is no such point (no current contact, the instance not in it, past the end).
bool PhysicsContact_GetPoint(CPhysicsWorld* world, CInstance* instance, int32_t index, float* x, float* y);
bool PhysicsContact_GetNormal(CPhysicsWorld* world, CInstance* instance, int32_t index, float* x, float* y);
