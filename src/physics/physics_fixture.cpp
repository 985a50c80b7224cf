// physics_fixture.cpp: see physics_fixture.h.
#include "physics/physics_fixture.h"

#include <algorithm>

#include "physics/physics_checks.h"
#include "platform/hash.h"
#include "room/instance.h"
#include "runtime/object_resource.h"
#include "vm/vm_error.h"

namespace {

// Keeps the fixture definitions that scripts build, in a table by id, and turns them into Box2D
// shapes. A shape setter discards the previous shape and points; polygons and chains then collect
// points through AddPoint and have no geometry until FinalizeShape checks the list and hands it to
// the library. PhysicsShape_Translate makes shifted copies of a finished shape, so one definition
// can be placed repeatedly without changing.
constexpr int32_t kFixtureBuckets = 1024;
constexpr size_t kMaxPolygonPoints = 8;
// Slightly below 0, so points on a straight line, whose result is 0 give or take rounding, still
// pass.
constexpr float kConvexTolerance = -0.00001f;

// Made once and never freed: definitions outlive rooms and game restarts.
CHash<CPhysicsFixture>& Table()
{
    static auto* table = new CHash<CPhysicsFixture>(kFixtureBuckets);
    return *table;
}

// Raised before use, so the first id is 1 and a deleted id is not handed out again.
int32_t g_LastFixtureId = 0;

// The convexity test of every edge against every other point, clockwise on a y-down screen.
bool Convex(const std::vector<b2Vec2>& points)
{
    const size_t n = points.size();
    // For edge (0,0) to (1,0) and point (1,1) the value is 1, which passes; in reverse order, edge
    // (0,0) to (1,1) and point (1,0) give -1, which fails. Testing all other points, not just the
    // next, also catches outlines that cross themselves.
    for (size_t i = 0; i < n; ++i) {
        const b2Vec2& a = points[i];
        const b2Vec2& b = points[(i + 1) % n];
        for (size_t j = 0; j < n; ++j) {
            if (j == i || j == (i + 1) % n) continue;
            const b2Vec2& p = points[j];
            // Written as a negated comparison so that a NaN coordinate is refused too.
            if (!((p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y) > kConvexTolerance)) return false;
        }
    }
    return true;
}

// An open chain's ghost vertices continue its end edges.
void MakeChain(b2ChainShape* chain, const b2Vec2* v, int32_t count, bool loop)
{
    // The library accepts new vertices only into an empty chain, so finalizing a second time
    // depends on this.
    chain->Clear();
    // For an open chain starting (2,0), (3,0) the ghost before it is (1,0). This reads two points
    // at each end, so callers run PhysicsCheck_Chain first.
    if (loop)
        chain->CreateLoop(v, count);
    else
        chain->CreateChain(v, count, v[0] + (v[0] - v[1]), v[count - 1] + (v[count - 1] - v[count - 2]));
}

const char* ObjectName(const CInstance* instance)
{
    return Object_GetName(instance->m_objectIndex);
}

} // namespace

CPhysicsFixture::CPhysicsFixture(int32_t id) : m_id(id)
{
    m_def.friction = 0.2f;
    m_def.restitution = 0.0f;
    // Without density a fixture adds no mass to its body.
    m_def.density = 0.0f;
    m_def.isSensor = false;
    m_def.filter.groupIndex = 0;
}

// Run first by every setter, so points of an earlier shape cannot end up in the new one.
void CPhysicsFixture::DropShape()
{
    m_shape.reset();
    m_points.clear();
    m_hasPointList = false;
}

void CPhysicsFixture::SetCircleShape(float radius)
{
    DropShape();
    auto circle = std::make_unique<b2CircleShape>();
    // The centre stays at the shape's origin; an offset is applied later, on the placed copy.
    circle->m_radius = radius;
    m_shape = std::move(circle);
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight)
{
    DropShape();
    auto box = std::make_unique<b2PolygonShape>();
    box->SetAsBox(halfWidth, halfHeight);
    m_shape = std::move(box);
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    DropShape();
    auto edge = std::make_unique<b2EdgeShape>();
    edge->SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
    m_shape = std::move(edge);
    // The edge is complete already; the points are only a record of it, and FinalizeShape passes
    // it unchanged.
    m_points = {b2Vec2(x1, y1), b2Vec2(x2, y2)};
    m_hasPointList = true;
}

void CPhysicsFixture::SetPolygonShape()
{
    DropShape();
    m_shape = std::make_unique<b2PolygonShape>();
    m_hasPointList = true;
}

void CPhysicsFixture::SetChainShape(bool loop)
{
    DropShape();
    m_shape = std::make_unique<b2ChainShape>();
    m_chainLoop = loop;
    m_hasPointList = true;
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    if (m_shape == nullptr) {
        KVError("physics_fixture_add_point called without shape having been set");
        return false;
    }
    switch (m_shape->GetType()) {
    case b2Shape::e_polygon:
        // A ninth point is refused without raising an error here.
        if (m_points.size() >= kMaxPolygonPoints) return false;
        m_points.emplace_back(x, y);
        // Any leading run of a convex polygon's points is itself convex, so testing from the third
        // point on does not refuse a good outline early.
        if (m_points.size() >= 3 && !Convex(m_points)) {
            KVError("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", m_id);
            return false;
        }
        return true;
    case b2Shape::e_chain:
        m_points.emplace_back(x, y);
        return true;
    default:
        return false;
    }
}

bool CPhysicsFixture::FinalizeShape(const CInstance* instance)
{
    // Circles and boxes were completed by their setters. The setters that turn this flag on also
    // make a shape, so the type can be read below.
    if (!m_hasPointList) return true;
    const int32_t count = int32_t(m_points.size());
    switch (m_shape->GetType()) {
    case b2Shape::e_polygon:
        if (count <= 2) {
            KVError("Too few vertices in polygon shape fixture for %s", ObjectName(instance));
            return false;
        }
        if (!PhysicsCheck_Polygon(m_points.data(), count)) return false;
        static_cast<b2PolygonShape*>(m_shape.get())->Set(m_points.data(), count);
        return true;
    case b2Shape::e_chain:
        if (!PhysicsCheck_Chain(m_points.data(), count, m_chainLoop)) return false;
        MakeChain(static_cast<b2ChainShape*>(m_shape.get()), m_points.data(), count, m_chainLoop);
        return true;
    default:
        return true;
    }
}

CPhysicsFixture* PhysicsFixture_Create()
{
    // The table's entry is the owning one: the definition lives until PhysicsFixture_Delete.
    auto* fixture = new CPhysicsFixture(++g_LastFixtureId);
    Table().Insert(fixture->m_id, fixture);
    return fixture;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id)
{
    return Table().Find(id);
}

bool PhysicsFixture_Delete(int32_t id)
{
    CPhysicsFixture* fixture = Table().Find(id);
    if (fixture == nullptr) return false;
    // Unlinked before it is freed, so the table does not hold a dangling pointer.
    Table().Delete(id);
    delete fixture;
    return true;
}

bool PhysicsShape_Translate(const CPhysicsFixture& fixture, const b2Vec2& by, SPlacedShape* out)
{
    // The fixture must have a shape by now, and polygons and chains must be finalized.
    const b2Shape& shape = *fixture.Shape();
    switch (shape.GetType()) {
    case b2Shape::e_circle:
        out->circle = static_cast<const b2CircleShape&>(shape);
        out->circle.m_p += by;
        out->shape = &out->circle;
        return true;
    case b2Shape::e_polygon:
        out->polygon = static_cast<const b2PolygonShape&>(shape);
        for (int32_t i = 0; i < out->polygon.m_count; ++i)
            out->polygon.m_vertices[i] += by;
        // The centroid moves with the vertices; the edge normals stay right, as a shift does not
        // turn them.
        out->polygon.m_centroid += by;
        out->shape = &out->polygon;
        return true;
    case b2Shape::e_edge: {
        const auto& edge = static_cast<const b2EdgeShape&>(shape);
        out->edge.SetTwoSided(edge.m_vertex1 + by, edge.m_vertex2 + by);
        out->shape = &out->edge;
        return true;
    }
    case b2Shape::e_chain: {
        std::vector<b2Vec2> points = fixture.Points();
        for (b2Vec2& p : points)
            p += by;
        const int32_t count = int32_t(points.size());
        // Checked again because adding a large offset rounds the floats and can bring close
        // neighbours together.
        if (!PhysicsCheck_Chain(points.data(), count, fixture.m_chainLoop)) return false;
        MakeChain(&out->chain, points.data(), count, fixture.m_chainLoop);
        // A Box2D chain collides on one side only, decided by its point order; the reversed twin
        // covers the other side.
        std::reverse(points.begin(), points.end());
        MakeChain(&out->reversed, points.data(), count, fixture.m_chainLoop);
        out->shape = &out->chain;
        out->twin = &out->reversed;
        return true;
    }
    default:
        return false;
    }
}
