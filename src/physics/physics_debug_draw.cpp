// physics_debug_draw.cpp: see physics_debug_draw.h; also the world's and a body's debug
// drawing for scripts (physics_world_draw_debug, physics_draw_debug).
#include "physics/physics_debug_draw.h"

#include <algorithm>

#include "draw/draw_state.h"
#include "draw/primitives.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"

namespace {

// Draws physics shapes and joints, held in metres, as pixel primitives. There are two routes: for
// the whole world, Box2D walks its own contents and calls the renderer back for the kinds switched
// on by flags; for a single body, CPhysicsObject walks the fixture and joint lists itself. Both
// scale by pixels per metre through the same small helpers. The renderer's callbacks set the
// library's colour and restore the old one, while the single-body route sets none and draws in the
// current colour.
constexpr float kAxisLength = 0.4f; // metres
constexpr float kCross = 2.0f;      // pixels either side of a revolute joint's anchor
constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;

// Gives the draw colour back when the drawing is done.
class CKeepDrawColour
{
  public:
    CKeepDrawColour() : m_colour(GR_Draw_GetColour()) {}
    ~CKeepDrawColour() { GR_Draw_SetColour(m_colour); }
    // A copy would restore the colour a second time, at the end of its own life.
    CKeepDrawColour(const CKeepDrawColour&) = delete;
    CKeepDrawColour& operator=(const CKeepDrawColour&) = delete;

  private:
    uint32_t m_colour;
};

// Examples: 0.5 gives 128, 0.9 gives 230 (from 230.4), and 1.0 gives 256, held to 255. The limits
// are tested before the cast, so the conversion stays in range; a NaN fails both tests and gives
// 0.
int32_t Component(float value)
{
    const float scaled = value * 256.0f;
    return scaled >= 255.0f ? 255 : scaled > 0.0f ? int32_t(scaled) : 0;
}

void Line(const b2Vec2& a, const b2Vec2& b, float ppm)
{
    GR_Draw_Line(a.x * ppm, a.y * ppm, b.x * ppm, b.y * ppm);
}

void Outline(const b2Vec2* vertices, int32_t count, float ppm)
{
    // The last vertex joins back to the first: of four, vertex 3 is paired with vertex 0.
    for (int32_t i = 0; i < count; ++i)
        Line(vertices[i], vertices[i + 1 < count ? i + 1 : 0], ppm);
}

void Ellipse(const b2Vec2& centre, float radius, float ppm, bool outline)
{
    // The primitive takes the corners of the bounding box. Centre (2, 1) with radius 0.5 at 32
    // pixels per metre gives (48, 16) to (80, 48).
    const float x = centre.x * ppm, y = centre.y * ppm, r = radius * ppm;
    GR_Draw_Ellipse(x - r, y - r, x + r, y + r, outline);
}

// Script flags 0x1 shapes, 0x2 joints, 0x4 centres of mass, 0x8 bounding boxes, 0x40
// broad-phase pairs, as the library's bits.
uint32_t LibraryFlags(uint32_t script)
{
    // The bits are translated one by one because the two layouts differ: 0x4 means centres of mass
    // to a script but bounding boxes to the library. Other script bits are ignored.
    uint32_t flags = 0;
    if ((script & 0x1) != 0) flags |= b2Draw::e_shapeBit;
    if ((script & 0x2) != 0) flags |= b2Draw::e_jointBit;
    if ((script & 0x4) != 0) flags |= b2Draw::e_centerOfMassBit;
    if ((script & 0x8) != 0) flags |= b2Draw::e_aabbBit;
    if ((script & 0x40) != 0) flags |= b2Draw::e_pairBit;
    return flags;
}

} // namespace

uint32_t PhysicsDebug_Colour(const b2Color& colour)
{
    return Colour_MakeRGB(Component(colour.r), Component(colour.g), Component(colour.b));
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour)
{
    CKeepDrawColour keep;
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    // The world's scale is metres per pixel, so its inverse is pixels per metre: 0.1 gives 10.
    Outline(vertices, count, 1.0f / m_pWorld->m_scale);
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour)
{
    CKeepDrawColour keep;
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    const float ppm = 1.0f / m_pWorld->m_scale;
    // A fan of triangles around vertex 0, which fills the outline exactly because Box2D's polygons
    // are convex. Four vertices give (0, 1, 2) and (0, 2, 3).
    for (int32_t i = 1; i + 1 < count; ++i)
        GR_Draw_Triangle(vertices[0].x * ppm, vertices[0].y * ppm, vertices[i].x * ppm, vertices[i].y * ppm,
                         vertices[i + 1].x * ppm, vertices[i + 1].y * ppm, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour)
{
    CKeepDrawColour keep;
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    Ellipse(centre, radius, 1.0f / m_pWorld->m_scale, true);
}

// The axis argument is ignored, so a filled circle does not show its rotation.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2&, const b2Color& colour)
{
    CKeepDrawColour keep;
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    Ellipse(centre, radius, 1.0f / m_pWorld->m_scale, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour)
{
    CKeepDrawColour keep;
    GR_Draw_SetColour(PhysicsDebug_Colour(colour));
    Line(p1, p2, 1.0f / m_pWorld->m_scale);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf)
{
    // One guard covers both colour changes below.
    CKeepDrawColour keep;
    const float ppm = 1.0f / m_pWorld->m_scale;
    GR_Draw_SetColour(kRed);
    Line(xf.p, xf.p + kAxisLength * xf.q.GetXAxis(), ppm);
    GR_Draw_SetColour(kBlue);
    Line(xf.p, xf.p + kAxisLength * xf.q.GetYAxis(), ppm);
}

void CPhysicsWorld::DrawDebug(uint32_t scriptFlags)
{
    m_debugRender->SetFlags(LibraryFlags(scriptFlags));
    m_pWorld->DebugDraw();
    // With the flags back at 0, a library debug draw started elsewhere shows nothing through this
    // renderer.
    m_debugRender->SetFlags(0);
}

void CPhysicsObject::DebugDraw(float ppm) const
{
    const b2Transform& xf = m_pBody->GetTransform();
    for (const b2Fixture* f = m_pBody->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        // Only circles and polygons are drawn; edges and chains fall through without output.
        if (shape->GetType() == b2Shape::e_circle) {
            Ellipse(xf.p, shape->m_radius, ppm, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            // Box2D never builds a polygon with more vertices than this, so the buffer holds any
            // fixture's outline. Vertices are stored relative to the body and are rotated and
            // moved into the world first.
            b2Vec2 vertices[b2_maxPolygonVertices];
            for (int32_t i = 0; i < polygon->m_count; ++i)
                vertices[i] = b2Mul(xf, polygon->m_vertices[i]);
            Outline(vertices, polygon->m_count, ppm);
        }
    }
    DebugDrawJoints(ppm);
}

void CPhysicsObject::DebugDrawJoints(float ppm) const
{
    // A joint hangs in the lists of both its bodies, so drawing both bodies draws it twice.
    for (b2JointEdge* edge = m_pBody->GetJointList(); edge != nullptr; edge = edge->next) {
        b2Joint* joint = edge->joint;
        const CPhysicsJoint* wrapper = PhysicsJoint_FindByLibraryJoint(joint);
        // The wrapper's kind decides where there is a wrapper; otherwise the library's type number
        // is compared with the same constants.
        switch (wrapper != nullptr ? wrapper->m_kind : int32_t(joint->GetType())) {
        case kJointRevolute: {
            // The anchor is scaled before the arms are added, so the cross keeps its pixel size at
            // any world scale.
            const b2Vec2 a = ppm * joint->GetAnchorA();
            GR_Draw_Line(a.x - kCross, a.y - kCross, a.x + kCross, a.y + kCross);
            GR_Draw_Line(a.x - kCross, a.y + kCross, a.x + kCross, a.y - kCross);
            break;
        }
        case kJointPrismatic:
            Line(joint->GetAnchorA(), m_pBody->GetPosition(), ppm);
            break;
        case kJointDistance:
            Line(joint->GetAnchorA(), joint->GetAnchorB(), ppm);
            break;
        case kJointPulley: {
            const auto* pulley = static_cast<const b2PulleyJoint*>(joint);
            // Each body draws the rope on its own side, then the line between the two ground
            // anchors.
            if (joint->GetBodyA() == m_pBody)
                Line(joint->GetAnchorA(), pulley->GetGroundAnchorA(), ppm);
            else
                Line(joint->GetAnchorB(), pulley->GetGroundAnchorB(), ppm);
            Line(pulley->GetGroundAnchorA(), pulley->GetGroundAnchorB(), ppm);
            break;
        }
        // The remaining kinds of joint draw nothing.
        default:
            break;
        }
    }
}
