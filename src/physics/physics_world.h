// physics_world.h: the physics world of a room: a Box2D world and what the engine keeps
// beside it (the pixel-to-metre scale, the sub-stepping rate, the 32 collision-category
// slots, the contact records of the current update and their listener). In a room with a
// world, the game step runs the world's update in place of the motion pass, and collision
// events come from its contacts.
// Lengths cross between rooms and the library multiplied by the scale (metres per pixel) on
// the way in and divided by it on the way out; an instance's image_angle is the negated body
// angle in degrees.
// Invariants: every body of the library world carries as user data the instance whose
// physics object holds it; the world releases every such physics object before it goes, so
// nothing refers to a destroyed world.
#pragma once

#include <cstdint>
#include <memory>

#include "physics/physics_contact.h"

class b2World;
class CInstance;
class CPhysicsFixture;
class CPhysicsObject;
class CPhysicsContactFilter;

constexpr int32_t kCollisionCategorySlots = 32;

struct SCollisionCategory
{
    int32_t objectIndex = -1; // -1: free
    uint32_t category = 0;    // one bit: 1 << slot
    uint32_t mask = 0;        // the category bits of the slots of its collision partners
};

class CPhysicsWorld
{
  public:
    // Scale in metres per pixel, update speed in sub-steps per second; gravity (0, 10).
    CPhysicsWorld(float scale, int32_t updateSpeed);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // Takes the other world's scale, update speed, iterations and gravity; no bodies.
    void CopyFrom(const CPhysicsWorld& other);
    // Metres per second squared, not scaled; a gravity other than (0, 0) wakes every dynamic
    // body.
    void SetGravity(float x, float y);

    // Binds the definition to the instance: a new body the first time (offset mode: the
    // offset lies between body origin and instance, else it moves the shape), else a fixture
    // more on its body. The per-body fixture id, or -1 when nothing was bound.
    int32_t BindFixture(CPhysicsFixture* fixture, CInstance* instance, float xOffset, float yOffset,
                        bool offsetMode);
    // The collision-category slot of the object's instances (physics_categories.cpp), -1
    // when it has no collision partners or no slot is left.
    int32_t AssignCollisionCategory(int32_t objectIndex);
    // Forgets the body's fixtures in the contact records, deletes its joints through the
    // joint table, destroys the body and frees the physics object; its instance is left
    // without one.
    void DestroyBody(CPhysicsObject* object);

    // Contact records (physics_contact.cpp).
    void PushContact(b2Contact* contact) { m_contacts.Push(contact); }
    CPhysicsContact* PopContact() { return m_contacts.Pop(); }
    void ForgetFixture(const b2Fixture* fixture) { m_contacts.Forget(fixture, m_pCurrentContact); }

    // One game step of the world (frame rate: the rate the step runs at; anyPath: some
    // instance of the room follows a path).
    void Update(int32_t frameRate, bool anyPath);

    b2World* m_pWorld;
    float m_scale;               // metres per pixel
    int32_t m_updateSpeed;       // sub-steps per second of simulated time
    int32_t m_updateIterations = 10;
    bool m_paused = false;
    CPhysicsContact* m_pCurrentContact = nullptr; // the record whose events run
    SCollisionCategory m_categories[kCollisionCategorySlots];

  private:
    void FollowPaths();
    void PreStep();
    void SubStep(int32_t frameRate);
    void CopyBack();
    // Gives every body with a slot its slot's bits again, when a slot changed since.
    void ApplyCategoryBits();
    void ReleaseObjects();

    CPhysicsContactStack m_contacts;
    std::unique_ptr<CLumenoContactListener> m_listener;
    std::unique_ptr<CPhysicsContactFilter> m_filter;
    bool m_categoriesChanged = false;
};

// physics_fixture_bind: binds the definition to every instance of the with-target that is
// not destroyed, waiting for destruction or deactivated, with offset mode off. The per-body
// id of the last bind, -1 when none was made; without the definition or the world, the
// runtime error and -1.
int32_t Physics_BindFixtureToTarget(CInstance* self, int32_t fixtureId, int32_t target, float xOffset, float yOffset);

// The game step's physics pass: PhysicsWorldUpdate.
void PhysicsWorldUpdate(CPhysicsWorld* world, int32_t frameRate, bool anyPath);

// What rooms ask of the subsystem. A world with the scale in metres per pixel, the update
// rate in sub-steps per second and the gravity.
CPhysicsWorld* PhysicsWorld_Create(float pixelsToMetres, int32_t updateSpeed, float gravityX, float gravityY);
// A world with the scale, update rate, iterations and gravity of another.
CPhysicsWorld* PhysicsWorld_Clone(const CPhysicsWorld* source);
void PhysicsWorld_Delete(CPhysicsWorld* world);
// Destroys a physics object with its body and joints, in the world that holds it.
void PhysicsObject_Delete(CPhysicsObject* object);
// The instance a body or fixture belongs to; null for a body without one.
CInstance* PhysicsBody_Instance(const b2Body* body);
