// physics_object.cpp: see physics_object.h. Every value is checked before it reaches the
// body (physics_checks.h); a rejected one has raised and changes nothing.
#include "physics/physics_object.h"

#include <box2d/box2d.h>

#include "physics/physics_checks.h"
#include "physics/physics_world.h"

namespace {

constexpr float kPi = 3.1415927f;

float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
}

// For velocities, forces and impulses, which share the motion bound; the expression is the text
// raised on refusal.
bool CheckVector(float x, float y, const wchar_t* expression)
{
    return PhysicsCheck_Point(b2Vec2(x, y), kPhysicsMaxMotion, expression);
}

// Serves world and body-local points alike, both in metres.
bool CheckPoint(float x, float y)
{
    return PhysicsCheck_Point(b2Vec2(x, y), kPhysicsMaxCoordinate, L"b2IsValid(point)");
}

// Calls fn on the entry's library fixtures (a chain's twin too).
template <class TFn> void ForBoth(SBoundFixture* bound, TFn fn)
{
    fn(bound->fixture);
    if (bound->twin != nullptr) fn(bound->twin);
}

} // namespace

// Works only for fixtures created with their entry as user data; the pointer is reinterpreted
// without a check.
SBoundFixture* BoundFixture_Of(b2Fixture* fixture)
{
    return reinterpret_cast<SBoundFixture*>(fixture->GetUserData().pointer);
}

CPhysicsObject::CPhysicsObject(CPhysicsWorld* world, b2Body* body, float offsetX, float offsetY,
                               int32_t categorySlot)
    : m_pBody(body), m_pWorld(world), m_offsetX(offsetX), m_offsetY(offsetY), m_categorySlot(categorySlot)
{
}

// Frees the entries but not the library fixtures. The walk reads the next link from the table's
// node, not from the freed entry, so deleting while walking is sound.
CPhysicsObject::~CPhysicsObject()
{
    ForEachFixture([](SBoundFixture* bound) { delete bound; });
}

int32_t CPhysicsObject::AddFixture(SBoundFixture* bound)
{
    // Ids count up from 0 and are not handed out again: after removing 1 from 0, 1 and 2, the next
    // fixture gets 3.
    const int32_t id = m_nextFixtureId++;
    m_fixtures.Insert(id, bound);
    return id;
}

SBoundFixture* CPhysicsObject::FindFixture(int32_t id) const
{
    return m_fixtures.Find(id);
}

bool CPhysicsObject::RemoveFixture(int32_t id)
{
    SBoundFixture* bound = m_fixtures.Find(id);
    // The mass check gets this fixture with density 0, which stands for the body without it. It
    // runs before anything is destroyed, so a refusal leaves the fixture whole.
    if (bound == nullptr ||
        !PhysicsCheck_MassReset(m_pBody, nullptr, 0.0f, bound->fixture, 0.0f, m_pBody->IsFixedRotation()))
        return false;
    ForBoth(bound, [this](b2Fixture* f) {
        // The contact records must drop the pointer while it is still valid. Destroying a fixture
        // can also report ended contacts, so the entry its user data points to is deleted last.
        m_pWorld->ForgetFixture(f);
        m_pBody->DestroyFixture(f);
    });
    m_fixtures.Delete(id);
    delete bound;
    return true;
}

float CPhysicsObject::GetDensity(int32_t id) const
{
    // The getters read the first fixture of a chain; the setters write both, so its twin has the
    // same value.
    const SBoundFixture* bound = m_fixtures.Find(id);
    return bound != nullptr ? bound->fixture->GetDensity() : 0.0f;
}

float CPhysicsObject::GetFriction(int32_t id) const
{
    const SBoundFixture* bound = m_fixtures.Find(id);
    return bound != nullptr ? bound->fixture->GetFriction() : 0.0f;
}

float CPhysicsObject::GetRestitution(int32_t id) const
{
    const SBoundFixture* bound = m_fixtures.Find(id);
    return bound != nullptr ? bound->fixture->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetDensity(int32_t id, float density)
{
    SBoundFixture* bound = m_fixtures.Find(id);
    // Value, shape and resulting body mass are all tested before the first write, so a refused
    // density leaves fixture and body unchanged.
    if (bound == nullptr ||
        !PhysicsCheck_NonNegative(density, kPhysicsMaxMaterial, L"b2IsValid(density) && density >= 0.0f") ||
        !PhysicsCheck_Shape(*bound->fixture->GetShape(), density))
        return;
    if (!PhysicsCheck_MassReset(m_pBody, nullptr, 0.0f, bound->fixture, density, m_pBody->IsFixedRotation()))
        return;
    // The library's SetDensity does not update the body, so the mass is computed once after both
    // fixtures have the new value.
    ForBoth(bound, [density](b2Fixture* f) { f->SetDensity(density); });
    m_pBody->ResetMassData();
}

void CPhysicsObject::SetFriction(int32_t id, float friction)
{
    SBoundFixture* bound = m_fixtures.Find(id);
    // Negative friction is refused too, whereas restitution below may be negative. Contacts that
    // already exist keep the friction they were made with.
    if (bound == nullptr || !PhysicsCheck_NonNegative(friction, kPhysicsMaxMaterial, L"b2IsValid(friction)"))
        return;
    ForBoth(bound, [friction](b2Fixture* f) { f->SetFriction(friction); });
}

void CPhysicsObject::SetRestitution(int32_t id, float restitution)
{
    SBoundFixture* bound = m_fixtures.Find(id);
    if (bound == nullptr || !PhysicsCheck_Value(restitution, kPhysicsMaxMaterial, L"b2IsValid(restitution)"))
        return;
    ForBoth(bound, [restitution](b2Fixture* f) { f->SetRestitution(restitution); });
}

void CPhysicsObject::SetCollisionBits(uint32_t category, uint32_t mask)
{
    ForEachFixture([category, mask](SBoundFixture* bound) {
        // Entries whose bits already match are skipped, which spares their contacts a new
        // filtering. The bits are stored before Refilter so that the contact filter reads the new
        // ones.
        if (bound->category == category && bound->mask == mask) return;
        bound->category = category;
        bound->mask = mask;
        ForBoth(bound, [](b2Fixture* f) { f->Refilter(); });
    });
}

void CPhysicsObject::SetPosition(float x, float y)
{
    if (!CheckPoint(x, y)) return;
    m_pBody->SetTransform(b2Vec2(x, y), m_pBody->GetAngle());
    // Moving a body does not wake it in the library, so a sleeping body would otherwise stay
    // asleep at its new place.
    m_pBody->SetAwake(true);
}

void CPhysicsObject::SetRotation(float degrees)
{
    const float angle = Radians(degrees);
    if (!PhysicsCheck_Value(angle, kPhysicsMaxMotion, L"b2IsValid(angle)")) return;
    m_pBody->SetTransform(m_pBody->GetPosition(), angle);
    m_pBody->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond)
{
    const float omega = Radians(degreesPerSecond);
    if (!PhysicsCheck_Value(omega, kPhysicsMaxMotion, L"b2IsValid(omega)")) return;
    m_pBody->SetAngularVelocity(omega);
    m_pBody->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    if (!CheckVector(vx, vy, L"v.IsValid()")) return;
    // The library ignores velocities on static bodies, so the type changes first. A later zero
    // velocity does not turn the body back to static. Speeds so small that their squares
    // underflow, such as 1e-30, count as zero.
    if (vx * vx + vy * vy > 0.0f && m_pBody->GetType() == b2_staticBody) m_pBody->SetType(b2_kinematicBody);
    m_pBody->SetLinearVelocity(b2Vec2(vx, vy));
    m_pBody->SetAwake(true);
}

void CPhysicsObject::SetLinearDamping(float damping)
{
    if (PhysicsCheck_NonNegative(damping, kPhysicsMaxMotion, L"b2IsValid(linearDamping) && linearDamping >= 0.0f"))
        m_pBody->SetLinearDamping(damping);
}

void CPhysicsObject::SetAngularDamping(float damping)
{
    if (PhysicsCheck_NonNegative(damping, kPhysicsMaxMotion, L"b2IsValid(angularDamping) && angularDamping >= 0.0f"))
        m_pBody->SetAngularDamping(damping);
}

void CPhysicsObject::SetFixedRotation(bool fixed)
{
    // Fixing or freeing rotation makes the library recompute the mass, so the check is needed only
    // when the setting changes.
    if (fixed != m_pBody->IsFixedRotation() && !PhysicsCheck_MassReset(m_pBody, nullptr, 0.0f, nullptr, 0.0f, fixed))
        return;
    m_pBody->SetFixedRotation(fixed);
}

void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy)
{
    if (!CheckPoint(px, py) || !CheckVector(fx, fy, L"b2IsValid(force)")) return;
    m_pBody->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy)
{
    if (!CheckPoint(px, py) || !CheckVector(ix, iy, L"b2IsValid(impulse)")) return;
    m_pBody->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyLocalForce(float px, float py, float fx, float fy)
{
    if (!CheckPoint(px, py) || !CheckVector(fx, fy, L"b2IsValid(force)")) return;
    // The force is only rotated, the point is rotated and moved. For a body at (10, 0) turned 90
    // degrees, force (1, 0) becomes (0, 1) and point (1, 0) becomes (10, 1).
    m_pBody->ApplyForce(m_pBody->GetWorldVector(b2Vec2(fx, fy)), m_pBody->GetWorldPoint(b2Vec2(px, py)), true);
}

void CPhysicsObject::ApplyLocalImpulse(float px, float py, float ix, float iy)
{
    if (!CheckPoint(px, py) || !CheckVector(ix, iy, L"b2IsValid(impulse)")) return;
    // The checks saw the local values; the turn into world space happens afterwards.
    m_pBody->ApplyLinearImpulse(m_pBody->GetWorldVector(b2Vec2(ix, iy)), m_pBody->GetWorldPoint(b2Vec2(px, py)),
                                true);
}

void CPhysicsObject::ApplyTorque(float torque)
{
    if (PhysicsCheck_Value(torque, kPhysicsMaxMotion, L"b2IsValid(torque)")) m_pBody->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (PhysicsCheck_Value(impulse, kPhysicsMaxMotion, L"b2IsValid(impulse)"))
        m_pBody->ApplyAngularImpulse(impulse, true);
}

void CPhysicsObject::SetMassProperties(float mass, float centreX, float centreY, float inertia)
{
    // These values last until the mass is next computed from the fixtures, as SetDensity does.
    b2MassData data;
    data.mass = mass;
    data.center.Set(centreX, centreY);
    data.I = inertia;
    if (PhysicsCheck_MassData(mass, data.center, inertia)) m_pBody->SetMassData(&data);
}
