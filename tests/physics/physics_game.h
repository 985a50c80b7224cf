// physics_game.h: test games with a physics room, and the bare Box2D world that the
// physics tests compare them with. Objects are 16 x 16 boxes or circles of radius 8 on a
// 16 x 16 sprite with its origin at the top left; a room of 640 x 480 at scale 0.1 m per
// pixel with gravity (0, 10).
// The reference bodies are made with the library alone, from the same settings and in the
// same order, so a game's bodies must equal them bit for bit.
#pragma once

#include "../runtime/running_game.h"
#include "../runtime/variable_probe.h"
#include "../vm/raised_message.h"
#include "draw/sprite.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "room/instance.h"
#include "room/room.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

constexpr float kTestPi = 3.1415927f;
constexpr float kTestScale = 0.1f;

inline SObjectPhysics BoxPhysics(float density)
{
    SObjectPhysics p;
    p.enabled = true;
    p.shape = 1;
    p.density = density;
    p.vertices = {{0.0f, 0.0f}, {16.0f, 0.0f}, {16.0f, 16.0f}, {0.0f, 16.0f}};
    return p;
}

// Point 0 is the centre, the x of point 1 the radius.
inline SObjectPhysics CirclePhysics(float density)
{
    SObjectPhysics p = BoxPhysics(density);
    p.shape = 0;
    p.vertices = {{8.0f, 8.0f}, {8.0f, 0.0f}};
    return p;
}

// A game with the sprite every physics object needs (sprite 0).
inline TestGame PhysicsGame()
{
    TestGame game;
    game.PageEntry({0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0});
    game.Sprite({.name = "spr16", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {0}});
    return game;
}

// A running game whose sprites go with it.
struct SSpriteCleanup
{
    ~SSpriteCleanup() { Sprite_FreeAll(); }
};
class CPhysicsRun : private SSpriteCleanup, public CRunningGame
{
  public:
    using CRunningGame::CRunningGame;
};

inline SObjectOptions PhysicsObject(const SObjectPhysics& physics)
{
    return {.sprite = 0, .physics = physics};
}

// `creationCode` runs once the room's instances exist (before the first frame).
inline SRoomOptions PhysicsRoom(std::string creationCode = {})
{
    SRoomOptions options;
    options.physics = true;
    options.creationCode = std::move(creationCode);
    return options;
}

inline SRoomInstance Placed(const char* object, int32_t x, int32_t y, float angle = 0.0f, float xscale = 1.0f,
                            float yscale = 1.0f)
{
    SRoomInstance instance(object, x, y);
    instance.angle = angle;
    instance.scaleX = xscale;
    instance.scaleY = yscale;
    return instance;
}

// A 16 x 16 o_box resting on an o_ground twenty boxes wide.
inline std::vector<SRoomInstance> BoxOnGround()
{
    return {Placed("o_ground", 0, 200, 0.0f, 20.0f), Placed("o_box", 100, 184)};
}

// The current room's instances of the object, in the order of the active list.
inline std::vector<CInstance*> InstancesOf(const char* object)
{
    std::vector<CInstance*> found;
    const int32_t index = Object_FindByName(object);
    for (CInstance* i = g_Run.currentRoom->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
        if (i->m_objectIndex == index) found.push_back(i);
    return found;
}

inline CInstance* FirstOf(const char* object)
{
    const std::vector<CInstance*> found = InstancesOf(object);
    return found.empty() ? nullptr : found.front();
}

inline CPhysicsWorld* RoomWorld()
{
    return g_Run.currentRoom != nullptr ? g_Run.currentRoom->m_pPhysicsWorld : nullptr;
}

inline int32_t BodyCount()
{
    return RoomWorld()->m_pWorld->GetBodyCount();
}

// global.name = variable (an element as "name[2]")
inline std::string AsmStore(const std::string& global, const std::string& variable)
{
    std::string index;
    const std::string reference = variable_probe::Reference(variable, &index);
    return index + "push.v " + reference + "\npop.v.v global." + global + "\n";
}

// global.name = 0 for each name (for a room's creation code).
inline std::string ZeroGlobals(const std::vector<std::string>& names)
{
    std::string code;
    for (const std::string& name : names)
        code += "push.d 0\nconv.d.v\npop.v.v global." + name + "\n";
    return code;
}

// global.name += 1
inline std::string AsmCount(const std::string& global)
{
    return "push.v global." + global + "\npush.e 1\nadd.i.v\npop.v.v global." + global + "\n";
}

// A built-in called as game code calls it, with self (which may be null) and real
// arguments: the real it answers, -1000 for any other result.
inline double PhysicsCall(const char* name, CInstance* self, std::initializer_list<double> args = {})
{
    std::vector<RValue> values;
    for (double a : args)
        values.push_back(RValue_MakeReal(a));
    return TestGame_CallReal(name, self, std::move(values));
}

// The message of the runtime error the call raises, "" when none.
inline std::string PhysicsCallError(const char* name, CInstance* self, std::initializer_list<double> args = {})
{
    return ErrorOf([&] { PhysicsCall(name, self, args); });
}

// A bare library world with the settings of a game's bodies.
class CReferenceWorld
{
  public:
    CReferenceWorld() : m_world(b2Vec2(0.0f, 10.0f)) {}

    // The body an instance at (x, y) with the angle and scales gets for the object's
    // physics settings, offset mode on.
    b2Body* Add(const SObjectPhysics& p, float x, float y, float angle = 0.0f, float xscale = 1.0f,
                float yscale = 1.0f)
    {
        const float a = -angle * kTestPi / 180.0f;
        b2BodyDef def;
        def.type = p.density > 0.0f ? b2_dynamicBody : p.kinematic ? b2_kinematicBody : b2_staticBody;
        def.angle = a;
        def.linearDamping = p.linearDamping;
        def.angularDamping = p.angularDamping;
        def.awake = p.awake;
        b2CircleShape circle;
        b2PolygonShape polygon;
        b2FixtureDef fixture;
        b2Vec2 offset(0.0f, 0.0f);
        if (p.shape == 0) {
            circle.m_radius = kTestScale * p.vertices[1].first * xscale;
            offset.Set(-p.vertices[0].first * xscale, -p.vertices[0].second * xscale);
            fixture.shape = &circle;
        } else {
            std::vector<b2Vec2> points;
            for (const auto& [vx, vy] : p.vertices)
                points.emplace_back(kTestScale * vx * xscale, kTestScale * vy * yscale);
            polygon.Set(points.data(), int32_t(points.size()));
            fixture.shape = &polygon;
        }
        const b2Vec2 r = offset.x != 0.0f || offset.y != 0.0f ? b2Mul(b2Rot(a), offset) : offset;
        def.position.Set((x - r.x) * kTestScale, (y - r.y) * kTestScale);
        b2Body* body = m_world.CreateBody(&def);
        fixture.density = p.density > 0.0f ? p.density : 0.0f;
        fixture.friction = p.friction;
        fixture.restitution = p.restitution;
        fixture.isSensor = p.sensor;
        body->CreateFixture(&fixture);
        m_offsets.push_back(offset);
        m_bodies.push_back(body);
        return body;
    }

    // A frame: sub-steps of 1 / updateSpeed making up 1 / frameRate, the last fractional.
    void Frame(int32_t updateSpeed, int32_t frameRate)
    {
        const float dt = 1.0f / float(updateSpeed);
        for (float n = float(updateSpeed) / float(frameRate); n > 0.0f; n -= 1.0f)
            m_world.Step(n > 1.0f ? dt : n * dt, 10, 10);
    }

    // Where the game puts the instance of the n-th body.
    float X(size_t n) const { return m_bodies[n]->GetPosition().x / kTestScale + Offset(n).x; }
    float Y(size_t n) const { return m_bodies[n]->GetPosition().y / kTestScale + Offset(n).y; }
    float Angle(size_t n) const { return -m_bodies[n]->GetAngle() * 180.0f / kTestPi; }

    b2World m_world;

  private:
    b2Vec2 Offset(size_t n) const
    {
        const b2Vec2& o = m_offsets[n];
        return o.x != 0.0f || o.y != 0.0f ? b2Mul(b2Rot(m_bodies[n]->GetAngle()), o) : o;
    }

    std::vector<b2Body*> m_bodies;
    std::vector<b2Vec2> m_offsets;
};
