// physics_object.h: an instance's physics object (its body in the room's world and where
// the body was before the last step) and the room's physics world as the built-in
// variables read them. Lengths are metres, angles radians inside the body; the world's
// scale turns room pixels into metres.
#pragma once

class b2Body;

class CPhysicsObject
{
  public:
    explicit CPhysicsObject(b2Body* body) : m_pBody(body) {}

    // Degrees, turned into radians; the body keeps its position.
    void SetRotation(float degrees);
    void SetAngularVelocity(float degreesPerSecond);
    // Metres; the body keeps its angle and wakes.
    void SetPosition(float x, float y);
    // Metres per second; a non-zero velocity wakes the body.
    void SetLinearVelocity(float vx, float vy);

    b2Body* m_pBody;          // its user data is the instance
    float m_previousX = 0.0f; // metres, before the last step
    float m_previousY = 0.0f;
};

class CPhysicsWorld
{
  public:
    float m_pixelToMetres = 0.1f; // metres per room pixel
};
