// physics_debug_draw.h: the world's debug renderer: the library's debug drawing turned into
// the engine's primitives in room pixels, in the library's colours. Every call keeps the draw
// colour the game set: it is read first and given back at the end.
#pragma once

#include <box2d/box2d.h>

class CPhysicsWorld;

class CPhysicsDebugRender : public b2Draw
{
  public:
    explicit CPhysicsDebugRender(const CPhysicsWorld* world) : m_pWorld(world) {}

    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    // Two 0.4 m lines from the position: red along the rotation's x axis, blue along its y.
    void DrawTransform(const b2Transform& xf) override;
    // The library marks edge and chain vertices with points; they draw nothing here.
    void DrawPoint(const b2Vec2&, float, const b2Color&) override {}

  private:
    const CPhysicsWorld* m_pWorld; // its scale turns metres into pixels
};

// A library colour as the draw colour (0xBBGGRR): each component x 256, truncated, within
// 0 .. 255.
uint32_t PhysicsDebug_Colour(const b2Color& colour);
