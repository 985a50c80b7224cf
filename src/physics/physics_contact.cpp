// physics_contact.cpp: see physics_contact.h.
#include "physics/physics_contact.h"

#include <algorithm>

#include "physics/physics_world.h"
#include "platform/console.h"
#include "room/instance.h"
#include "runtime/event.h"
#include "runtime/event_dispatch.h"
#include "runtime/object_resource.h"

namespace {

// Turns Box2D's contact reports into collision events between instances. During a step the
// listener passes each report it keeps to the world, and the stack files it under its fixture pair
// with a copy of the manifold, since the library's own contact changes as stepping goes on.
// Delivery then pops the records one by one and publishes each as the world's current contact
// around its two events. The point and normal queries read that published record, so outside those
// events they find nothing.
constexpr int32_t kInitialRecords = 10;
// Must be a power of two, because a hash is reduced to a slot with a mask of slots - 1; doubling
// in GrowIndex keeps it one.
constexpr uint32_t kInitialIndexSlots = 32;
// Either bit on either instance suppresses both events of the pair, as delivery tests the two flag
// words OR-ed together.
constexpr uint32_t kNoCollisionEvents = INSTF_DELETED | INSTF_PENDING_DESTROY;

// The addresses are sorted first, so a pair hashes alike in either order. The low bits of a
// product depend only on the low bits of the address, which alignment makes alike, so the upper 32
// bits are returned.
uint32_t PairHash(const b2Fixture* a, const b2Fixture* b)
{
    const uintptr_t low = std::min(uintptr_t(a), uintptr_t(b));
    const uintptr_t high = std::max(uintptr_t(a), uintptr_t(b));
    const uint64_t mixed = (uint64_t(low) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(high) * 0xC2B2AE3D27D4EB4Full);
    return uint32_t(mixed >> 32);
}

// Order does not matter, in agreement with PairHash. A side cleared to null no longer matches a
// live fixture.
bool SamePair(const CPhysicsContact& record, const b2Fixture* a, const b2Fixture* b)
{
    return (record.fixtureA == a && record.fixtureB == b) || (record.fixtureA == b && record.fixtureB == a);
}

// A fixture cleared by Forget gives null here, which makes delivery skip the record.
CInstance* InstanceOf(const b2Fixture* fixture)
{
    return fixture != nullptr ? PhysicsBody_Instance(fixture->GetBody()) : nullptr;
}

// The world's current contact, when the instance is one of its two.
const CPhysicsContact* CurrentFor(const CPhysicsWorld* world, const CInstance* instance)
{
    const CPhysicsContact* contact = world->m_pCurrentContact;
    // The instances are looked up anew on each query, so a fixture removed during the first event
    // no longer ties its instance to the contact.
    if (contact == nullptr || (InstanceOf(contact->fixtureA) != instance && InstanceOf(contact->fixtureB) != instance))
        return nullptr;
    return contact;
}

// Point `index` of the record: manifold *manifold, its point *point.
bool SelectPoint(const CPhysicsContact& contact, int32_t index, int32_t* manifold, int32_t* point)
{
    // Points are numbered straight through the manifolds. With 2, 1 and 2 points, index 3 passes
    // the first two (first becomes 2, then 3) and selects manifold 2, point 0.
    for (int32_t k = 0, first = 0; k < contact.manifoldCount; ++k) {
        const int32_t count = contact.manifolds[k].pointCount;
        if (index < first + count) {
            *manifold = k;
            *point = index - first;
            return true;
        }
        first += count;
    }
    return false;
}

bool HasCollisionEvents(const CInstance* instance)
{
    return instance->m_pObject != nullptr && (instance->m_pObject->m_flags & OBJRF_COLLIDES) != 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The records

CPhysicsContactStack::CPhysicsContactStack() : m_records(kInitialRecords), m_index(kInitialIndexSlots, 0)
{
    m_indexMask = kInitialIndexSlots - 1;
}

// Appends the report to the pair's record of this update, or starts a record for a new pair.
void CPhysicsContactStack::Push(b2Contact* contact)
{
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    b2WorldManifold world;
    contact->GetWorldManifold(&world);
    // Pop leaves the index alone, so its entries are stale once the stack has run empty; the first
    // push afterwards wipes them in one go.
    if (m_count == 0 && m_indexed) {
        std::fill(m_index.begin(), m_index.end(), 0);
        m_indexed = false;
    }
    const int32_t found = FindPair(a, b);
    CPhysicsContact* record;
    if (found >= 0) {
        record = &m_records[size_t(found)];
        // A ninth report is dropped with a warning; the record keeps its first eight manifolds.
        if (record->manifoldCount >= kContactManifolds) {
            g_DebugConsole->Output("WARNING: Too many manifolds in collision\n");
            return;
        }
    } else {
        // Growing may move every record, so the address is taken only afterwards.
        if (size_t(m_count) == m_records.size()) m_records.resize(m_records.size() + kInitialRecords);
        record = &m_records[size_t(m_count)];
        // The slot may hold a record of an earlier update; resetting the count is enough to retire
        // its manifolds.
        record->manifoldCount = 0;
        record->fixtureA = a;
        record->fixtureB = b;
        // IndexRecord gets the old count as the record's number, while m_count already includes
        // the record; GrowIndex relies on that to leave the newest one out.
        IndexRecord(m_count++);
    }
    const int32_t k = record->manifoldCount++;
    record->manifolds[k] = *contact->GetManifold();
    record->worldData[k] = {world.normal, {world.points[0], world.points[1]}};
}

// Only the count drops. The record stays in place, and FindPair ignores its index entry because
// the number is no longer below m_count.
CPhysicsContact* CPhysicsContactStack::Pop()
{
    return m_count > 0 ? &m_records[size_t(--m_count)] : nullptr;
}

// A popped record lies beyond m_count, where the loop does not reach, so the one being delivered
// is passed in as `current`. Index entries stay: a cleared record fails SamePair, so a new fixture
// at the same address gets a record of its own.
void CPhysicsContactStack::Forget(const b2Fixture* fixture, CPhysicsContact* current)
{
    auto forget = [fixture](CPhysicsContact& record) {
        if (record.fixtureA == fixture) record.fixtureA = nullptr;
        if (record.fixtureB == fixture) record.fixtureB = nullptr;
    };
    for (int32_t i = 0; i < m_count; ++i)
        forget(m_records[size_t(i)]);
    if (current != nullptr) forget(*current);
}

int32_t CPhysicsContactStack::FindPair(const b2Fixture* a, const b2Fixture* b) const
{
    // Linear probing that stops at the first empty slot; growing the table at half full leaves
    // such slots.
    for (uint32_t slot = PairHash(a, b) & m_indexMask;; slot = (slot + 1) & m_indexMask) {
        const int32_t entry = m_index[slot];
        if (entry == 0) return -1;
        if (entry - 1 < m_count && SamePair(m_records[size_t(entry - 1)], a, b)) return entry - 1;
    }
}

void CPhysicsContactStack::IndexRecord(int32_t record)
{
    // Keeps the table at most half full: with 32 slots, the 17th record gives 34 > 32 and doubles
    // it to 64 before being placed.
    if (uint32_t(record + 1) * 2 > m_indexMask + 1) GrowIndex();
    const CPhysicsContact& r = m_records[size_t(record)];
    uint32_t slot = PairHash(r.fixtureA, r.fixtureB) & m_indexMask;
    while (m_index[slot] != 0)
        slot = (slot + 1) & m_indexMask;
    m_index[slot] = record + 1;
    m_indexed = true;
}

// Twice the slots, holding the records made so far (the newest is indexed by the caller).
void CPhysicsContactStack::GrowIndex()
{
    // A record's slot depends on the mask, so all earlier records are placed again rather than
    // copied across.
    m_index.assign(m_index.size() * 2, 0);
    m_indexMask = uint32_t(m_index.size()) - 1;
    for (int32_t i = 0; i + 1 < m_count; ++i) {
        const CPhysicsContact& r = m_records[size_t(i)];
        uint32_t slot = PairHash(r.fixtureA, r.fixtureB) & m_indexMask;
        while (m_index[slot] != 0)
            slot = (slot + 1) & m_indexMask;
        m_index[slot] = i + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// The listener: called from inside b2World::Step, so nothing may leave it.

void CLumenoContactListener::Record(b2Contact* contact) noexcept
{
    // An exception leaving a noexcept callback would end the process, and PushContact can throw
    // when the record or index storage has to grow.
    try {
        m_pWorld->PushContact(contact);
    } catch (...) {
        // Out of memory: the report is dropped.
    }
}

void CLumenoContactListener::BeginContact(b2Contact* contact) noexcept
{
    // Sensor contacts are not solved and so get no PostSolve; their start is recorded here. Solid
    // pairs are left to PostSolve, or their first touch would count twice.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) Record(contact);
}

void CLumenoContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) noexcept
{
    Record(contact);
}

// ---------------------------------------------------------------------------------------------
// Delivery and the queries of the collision variables

void PhysicsContact_Deliver(CPhysicsWorld* world)
{
    // The current contact never outlives its two events, whatever leaves them.
    struct SCurrentContact
    {
        CPhysicsWorld* world;
        ~SCurrentContact() { world->m_pCurrentContact = nullptr; }
    } current{world};
    while (CPhysicsContact* record = world->PopContact()) {
        CInstance* a = InstanceOf(record->fixtureA);
        CInstance* b = InstanceOf(record->fixtureB);
        // A fixture of this pair was removed after the contact was recorded, possibly by an
        // earlier event of this same loop.
        if (a == nullptr || b == nullptr) continue;
        world->m_pCurrentContact = record;
        // The flags are read once: an instance destroyed in its own event still gives the
        // other one its event. Without collision events on either side nothing would run.
        if (((a->m_instanceFlags | b->m_instanceFlags) & kNoCollisionEvents) == 0 &&
            (HasCollisionEvents(a) || HasCollisionEvents(b))) {
            Event_Perform(a, b, EVENT_COLLISION, b->m_objectIndex);
            Event_Perform(b, a, EVENT_COLLISION, a->m_objectIndex);
        }
        // Cleared per record, so the previous pair cannot be read once its events are over.
        world->m_pCurrentContact = nullptr;
    }
}

int32_t PhysicsContact_GetPointCount(CPhysicsWorld* world, CInstance* instance)
{
    const CPhysicsContact* contact = CurrentFor(world, instance);
    int32_t count = 0;
    for (int32_t k = 0; contact != nullptr && k < contact->manifoldCount; ++k)
        count += contact->manifolds[k].pointCount;
    return count;
}

bool PhysicsContact_GetPoint(CPhysicsWorld* world, CInstance* instance, int32_t index, float* x, float* y)
{
    const CPhysicsContact* contact = CurrentFor(world, instance);
    int32_t manifold, point;
    if (contact == nullptr || !SelectPoint(*contact, index, &manifold, &point)) return false;
    // The point was computed when the report came in, so bodies moved since do not shift it. The
    // scale is metres per pixel: 2 m at 0.1 gives pixel 20.
    const b2Vec2& p = contact->worldData[manifold].points[point];
    *x = p.x / world->m_scale;
    *y = p.y / world->m_scale;
    return true;
}

// All points of one manifold share its normal. It is a direction, so it is not scaled, and it runs
// from fixture A to fixture B whichever instance asks.
bool PhysicsContact_GetNormal(CPhysicsWorld* world, CInstance* instance, int32_t index, float* x, float* y)
{
    const CPhysicsContact* contact = CurrentFor(world, instance);
    int32_t manifold, point;
    if (contact == nullptr || !SelectPoint(*contact, index, &manifold, &point)) return false;
    *x = contact->worldData[manifold].normal.x;
    *y = contact->worldData[manifold].normal.y;
    return true;
}
