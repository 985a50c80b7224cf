// physics_world.h: the physics world of a room: a Box2D world and what the engine keeps
// beside it (the pixel-to-metre scale, the sub-stepping rate, the 32 collision-category
// slots, the contact records of the current update and their listener, the particle system
// with its group table, and the debug renderer). In a room with a world, the game step runs
// the world's update in place of the motion pass, and collision events come from its
// contacts.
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
#include "physics/physics_particles.h"

class b2World;
struct b2JointDef;
class CInstance;
class CPhysicsDebugRender;
class CPhysicsFixture;
class CPhysicsJoint;
class CPhysicsObject;
class CPhysicsContactFilter;
class CSprite;
class IBuffer;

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
    // What the library takes to turn a sub-step's impulses into forces: the inverse of the
    // sub-step's time (1 / update speed), that is the update speed; 0 while the world does
    // not step.
    float InverseStep() const { return m_updateSpeed > 0 ? float(m_updateSpeed) : 0.0f; }

    // Joints (physics_joint.cpp, physics_joint_create.cpp). The creators take the physics
    // objects of the two instances (body A from the first), lengths in pixels and angles in
    // degrees, wake both bodies and return the new joint id; -1 (raised) when the library
    // would refuse the joint, and for a gear over joints neither of which it can gear.
    CPhysicsJoint* AddJoint(const b2JointDef& def, int32_t kind);
    bool DeleteJoint(int32_t id);
    int32_t CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                bool collide);
    int32_t CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                            float maxLength, bool collide);
    int32_t CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lowerAngle,
                                float upperAngle, bool limit, float maxMotorTorque, float motorSpeed, bool motor,
                                bool collide);
    int32_t CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                                 float lower, float upper, bool limit, float maxMotorForce, float motorSpeed,
                                 bool motor, bool collide);
    int32_t CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float groundX1, float groundY1, float groundX2,
                              float groundY2, float localX1, float localY1, float localX2, float localY2,
                              float ratio, bool collide);
    int32_t CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1, CPhysicsJoint* joint2,
                            float ratio);
    int32_t CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float referenceAngle,
                            float frequency, float dampingRatio, bool collide);
    int32_t CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                             bool motor, float maxMotorTorque, float motorSpeed, float frequency,
                             float dampingRatio, bool collide);
    int32_t CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                float maxTorque, bool collide);

    // Particles (physics_world_particles.cpp): room pixels, degrees and script colours in,
    // converted for the particle system. Each raises (and makes nothing) for a number out of
    // the world's range.
    int32_t CreateParticle(uint32_t flags, float x, float y, float vx, float vy, uint32_t colour, float alpha,
                           int32_t category);
    void DeleteParticle(int32_t index);
    void DeleteParticlesInCircle(float x, float y, float radius);
    void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    // Room pixels as x1, y1, x2, y2 ...: at most the first 8 points make the polygon.
    void DeleteParticlesInPolygon(const float* coordinates, int32_t points);
    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx, float vy,
                            float angularVelocity, uint32_t colour, float alpha, float strength, int32_t category);
    void SetParticleGroupCircle(float radius);
    void SetParticleGroupBox(float halfWidth, float halfHeight);
    void SetParticleGroupPolygon();
    void AddParticleGroupPoint(float x, float y);
    // The new group's id, -1 (raised) for a shape the library refuses.
    int32_t EndParticleGroup();
    void JoinParticleGroups(int32_t to, int32_t from);
    void DeleteParticleGroup(int32_t id);
    // physics_particle_draw.cpp. Field bits 0x1 flags, 0x2 position, 0x4 velocity, 0x8
    // colour, 0x10 category, for particles first to end - 1, at the buffer's position,
    // which is left where it was.
    void WriteParticleData(IBuffer* buffer, uint32_t fields, int32_t first, int32_t end) const;
    // The particles whose flags are 0 or meet the type mask, of the category (0: any), as
    // quads of the sprite's frame at the drawing depth; the second form scaled, turned
    // (radians) and in one colour.
    void DrawParticles(uint32_t typeMask, int32_t category, CSprite* sprite, int32_t frame) const;
    void DrawParticlesExt(uint32_t typeMask, int32_t category, CSprite* sprite, int32_t frame, float xScale,
                          float yScale, float angle, uint32_t colour, float alpha) const;

    // physics_world_draw_debug: the library's debug drawing with the script's flags
    // (physics_debug_draw.cpp).
    void DrawDebug(uint32_t scriptFlags);

    b2World* m_pWorld;
    float m_scale;               // metres per pixel
    int32_t m_updateSpeed;       // sub-steps per second of simulated time
    int32_t m_updateIterations = 10;
    bool m_paused = false;
    CPhysicsContact* m_pCurrentContact = nullptr; // the record whose events run
    SCollisionCategory m_categories[kCollisionCategorySlots];
    CPhysicsParticleSystem m_particles; // metres inside
    SParticleGroupDef m_groupDef;       // the group the particle_group built-ins describe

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
    std::unique_ptr<CPhysicsDebugRender> m_debugRender;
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
