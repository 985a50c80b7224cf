// physics_object.cpp: see physics_object.h.
#include "physics/physics_object.h"

#include <box2d/box2d.h>

namespace {

constexpr float kPi = 3.1415927f;

float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
}

} // namespace

void CPhysicsObject::SetRotation(float degrees)
{
    m_pBody->SetTransform(m_pBody->GetPosition(), Radians(degrees));
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond)
{
    m_pBody->SetAngularVelocity(Radians(degreesPerSecond));
}

void CPhysicsObject::SetPosition(float x, float y)
{
    m_pBody->SetTransform(b2Vec2(x, y), m_pBody->GetAngle());
    m_pBody->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    const b2Vec2 velocity(vx, vy);
    m_pBody->SetLinearVelocity(velocity);
    if (velocity.x != 0.0f || velocity.y != 0.0f) m_pBody->SetAwake(true);
}
