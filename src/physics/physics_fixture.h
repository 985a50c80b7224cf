// physics_fixture.h: fixture definitions: a shape and its settings that scripts describe once
// and bind to instances (CPhysicsWorld::BindFixture); the library copies the shape into each
// fixture it makes. The table of definitions is global, keyed by fixture ids from a counter
// that starts at 1 and is never reset, so an id is never handed out twice.
// Invariant: the point list and the shape agree: a polygon or chain shape gets its points
// when the definition is finalised before each bind; circles and boxes have no list.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

class CInstance;

class CPhysicsFixture
{
  public:
    explicit CPhysicsFixture(int32_t id);

    // Each setter drops the current shape and point list. Lengths are metres.
    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool loop);
    // Appends a point (metres) to a polygon or chain; false when refused. A polygon takes at
    // most 8, and from 3 on must stay convex in clockwise screen order (a rejected point
    // stays in the list, with the runtime error raised). Without a shape: the runtime error.
    bool AddPoint(float x, float y);
    // Gives a polygon or chain its points before a bind; false (with the runtime error
    // raised) when they cannot make one. The instance names the object in the messages.
    bool FinalizeShape(const CInstance* instance);

    // Setters of the settings scripts give; a negative friction is stored as 0.
    void SetDensity(float density) { m_def.density = density; }
    void SetFriction(float friction) { m_def.friction = friction > 0.0f ? friction : 0.0f; }
    void SetRestitution(float restitution) { m_def.restitution = restitution; }
    void SetSensor(bool sensor) { m_def.isSensor = sensor; }
    void SetCollisionGroup(int32_t group) { m_def.filter.groupIndex = int16_t(group); }

    const b2Shape* Shape() const { return m_shape.get(); }
    const std::vector<b2Vec2>& Points() const { return m_points; }

    float m_linearDamping = 0.0f; // given to a body created by binding
    float m_angularDamping = 0.0f;
    bool m_awake = true;     // a body created by binding starts awake
    bool m_kinematic = false; // a body created without density becomes kinematic, not static
    bool m_chainLoop = false;
    int32_t m_id;
    b2FixtureDef m_def; // friction, restitution, density, sensor, group; the shape is m_shape

  private:
    void DropShape();

    std::unique_ptr<b2Shape> m_shape;
    std::vector<b2Vec2> m_points; // metres
    bool m_hasPointList = false;  // polygon, chain and edge shapes keep their points
};

// A new definition with the next id, entered in the table.
CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
// Frees the definition; bodies bound from it keep their fixtures. False for an unknown id.
bool PhysicsFixture_Delete(int32_t id);

// A copy of the shape moved by `by` (metres), or for a chain its reversed twin as well.
struct SPlacedShape
{
    b2CircleShape circle;
    b2PolygonShape polygon;
    b2EdgeShape edge;
    b2ChainShape chain;
    b2ChainShape reversed; // chains: the same vertices the other way round
    b2Shape* shape = nullptr;
    b2Shape* twin = nullptr;
};
// Places the definition's shape for a fixture; false (raised) when a chain made of its
// points would fail the library's checks.
bool PhysicsShape_Translate(const CPhysicsFixture& fixture, const b2Vec2& by, SPlacedShape* out);
