// physics_checks.cpp: see physics_checks.h. The polygon and mass checks redo the library's
// own float sums in its order, so they fail exactly where the library's checks would.
#include "physics/physics_checks.h"

#include <box2d/box2d.h>

#include <cmath>
#include <cstdio>

#include "physics/physics_lifecycle.h"
#include "vm/vm_error.h"

namespace {

constexpr int32_t kContextSize = 512;
// Bounds the finished text: snprintf cuts a longer one at 1023 characters and still ends it with a
// null.
constexpr int32_t kMessageSize = 1024;

char g_AssertContext[kContextSize]; // appended to every assertion's text; empty once installed

// The limit itself passes, on both sides of 0, and an infinity fails against a finite limit.
bool InRange(float value, float limit)
{
    return std::fabs(value) <= limit; // false for a NaN
}

// Returns false so that a check can be written as a condition or Fail: one expression that raises
// the error and gives the caller its answer.
bool Fail(const wchar_t* expression)
{
    Physics_AssertHandler(false, expression);
    return false;
}

// The library's welding: a point within half the linear slop of a kept one is dropped.
int32_t Weld(const b2Vec2* points, int32_t count, b2Vec2* out)
{
    // Squared, to be compared with squared distances without a root. With a slop of 0.005 the
    // limit is 0.0025 squared.
    constexpr float kWeld = (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        bool unique = true;
        // Compares with kept points only, so the order matters: at x = 0, 0.002 and 0.004 the
        // second is dropped, and the third stays because it is 0.004 from the first.
        for (int32_t j = 0; j < kept && unique; ++j)
            unique = b2DistanceSquared(points[i], out[j]) >= kWeld;
        if (unique) out[kept++] = points[i];
    }
    return kept;
}

// The library's gift-wrapped hull of the welded points; 0 when it would not close within
// the vertex limit (the library's check inside the wrap).
int32_t Hull(const b2Vec2* ps, int32_t n, b2Vec2* hull)
{
    // Starts at the rightmost point, the lower one on a tie, which is certain to be a corner of
    // the hull.
    int32_t i0 = 0;
    float x0 = ps[0].x;
    for (int32_t i = 1; i < n; ++i) {
        const float x = ps[i].x;
        if (x > x0 || (x == x0 && ps[i].y < ps[i0].y)) {
            i0 = i;
            x0 = x;
        }
    }
    int32_t m = 0;
    for (int32_t ih = i0;;) {
        // Rounding could keep the wrap from returning to its start; without this limit the next
        // line would write past the end of the array.
        if (m >= b2_maxPolygonVertices) return 0;
        hull[m] = ps[ih];
        int32_t ie = 0;
        for (int32_t j = 1; j < n; ++j) {
            // A candidate equal to the current corner gives a zero vector, whose cross product
            // says nothing, so the next point replaces it.
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - hull[m];
            const b2Vec2 v = ps[j] - hull[m];
            const float c = b2Cross(r, v);
            // A negative product puts j clockwise of the candidate. Taking it each time leaves all
            // points on the left, so the hull runs counter-clockwise.
            if (c < 0.0f) ie = j;
            // On a straight line the farther point wins: from (0, 0), (2, 0) replaces (1, 0), and
            // points in the middle of an edge do not become corners.
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) return m;
    }
}

// The area of the polygon as the library's centroid and mass sums form it (triangles from
// the first vertex).
float Area(const b2Vec2* vs, int32_t count)
{
    // The sum is signed, positive for counter-clockwise points. The unit square gives 0 + 0.5 +
    // 0.5 + 0 = 1; the first and last triangles are empty.
    const b2Vec2 s = vs[0];
    float area = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const b2Vec2 e1 = vs[i] - s;
        const b2Vec2 e2 = i + 1 < count ? vs[i + 1] - s : vs[0] - s;
        area += 0.5f * b2Cross(e1, e2);
    }
    return area;
}

bool PointsInRange(const b2Vec2* points, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (!InRange(points[i].x, kPhysicsMaxCoordinate) || !InRange(points[i].y, kPhysicsMaxCoordinate))
            return false;
    return true;
}

bool ShapeInRange(const b2Shape& shape)
{
    if (!InRange(shape.m_radius, kPhysicsMaxCoordinate)) return false;
    switch (shape.GetType()) {
    case b2Shape::e_circle:
        return PointsInRange(&static_cast<const b2CircleShape&>(shape).m_p, 1);
    case b2Shape::e_polygon: {
        const auto& polygon = static_cast<const b2PolygonShape&>(shape);
        return PointsInRange(polygon.m_vertices, polygon.m_count) && PointsInRange(&polygon.m_centroid, 1);
    }
    case b2Shape::e_edge: {
        const auto& edge = static_cast<const b2EdgeShape&>(shape);
        // Includes the two neighbour vertices, 0 and 3, along with the ends of the edge itself.
        const b2Vec2 points[] = {edge.m_vertex0, edge.m_vertex1, edge.m_vertex2, edge.m_vertex3};
        return PointsInRange(points, 4);
    }
    case b2Shape::e_chain: {
        const auto& chain = static_cast<const b2ChainShape&>(shape);
        const b2Vec2 ghosts[] = {chain.m_prevVertex, chain.m_nextVertex};
        return PointsInRange(chain.m_vertices, chain.m_count) && PointsInRange(ghosts, 2);
    }
    default:
        return false;
    }
}

bool Finite(const b2MassData& data)
{
    return std::isfinite(data.mass) && std::isfinite(data.center.x) && std::isfinite(data.center.y) &&
           std::isfinite(data.I);
}

} // namespace

void Physics_InstallAssertHandler()
{
    g_AssertContext[0] = '\0';
}

void Physics_AssertHandler(bool condition, const wchar_t* expression)
{
    if (condition) return;
    char message[kMessageSize];
    std::snprintf(message, sizeof message, "%ls %s", expression, g_AssertContext);
    // Passed through a format of its own, so a percent sign in the text is not read as a
    // conversion.
    KVError("%s", message);
}

bool PhysicsCheck_Value(float value, float limit, const wchar_t* expression)
{
    return InRange(value, limit) || Fail(expression);
}

// A NaN fails both comparisons and is refused like a negative value.
bool PhysicsCheck_NonNegative(float value, float limit, const wchar_t* expression)
{
    return (value >= 0.0f && value <= limit) || Fail(expression);
}

bool PhysicsCheck_Point(const b2Vec2& point, float limit, const wchar_t* expression)
{
    return (InRange(point.x, limit) && InRange(point.y, limit)) || Fail(expression);
}

bool PhysicsCheck_Polygon(const b2Vec2* points, int32_t count)
{
    // Comes first because the arrays below hold just b2_maxPolygonVertices points.
    if (count < 3 || count > b2_maxPolygonVertices) return Fail(L"3 <= count && count <= b2_maxPolygonVertices");
    if (!PointsInRange(points, count)) return Fail(L"polygon points within the world's range");
    b2Vec2 welded[b2_maxPolygonVertices];
    b2Vec2 hull[b2_maxPolygonVertices];
    const int32_t n = Weld(points, count, welded);
    const int32_t m = n >= 3 ? Hull(welded, n, hull) : 0;
    // Points on one line give a hull of 2 corners and end here, as do points that weld to fewer
    // than 3.
    if (m < 3) return Fail(L"polygon points that span an area");
    for (int32_t i = 0; i < m; ++i) {
        const b2Vec2 edge = hull[i + 1 < m ? i + 1 : 0] - hull[i];
        if (!(edge.LengthSquared() > b2_epsilon * b2_epsilon))
            return Fail(L"edge.LengthSquared() > b2_epsilon * b2_epsilon");
    }
    return Area(hull, m) > b2_epsilon || Fail(L"area > b2_epsilon");
}

bool PhysicsCheck_Chain(const b2Vec2* points, int32_t count, bool loop)
{
    if (count < (loop ? 3 : 2)) return Fail(loop ? L"count >= 3" : L"count >= 2");
    if (!PointsInRange(points, count)) return Fail(L"chain points within the world's range");
    // A loop also has the gap from the last point back to the first: 4 points give 4 gaps as a
    // loop and 3 as an open chain.
    for (int32_t i = loop ? 0 : 1; i < count; ++i) {
        const b2Vec2& previous = points[i > 0 ? i - 1 : count - 1];
        if (!(b2DistanceSquared(previous, points[i]) > b2_linearSlop * b2_linearSlop))
            return Fail(L"b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop");
    }
    return true;
}

bool PhysicsCheck_Shape(const b2Shape& shape, float density)
{
    if (!ShapeInRange(shape)) return Fail(L"shape within the world's range");
    // With a density of 0 the shape adds no mass, so its area is not needed.
    if (density == 0.0f || shape.GetType() != b2Shape::e_polygon) return true;
    const auto& polygon = static_cast<const b2PolygonShape&>(shape);
    return (polygon.m_count >= 3 && Area(polygon.m_vertices, polygon.m_count) > b2_epsilon) ||
           Fail(L"area > b2_epsilon");
}

// Works out the mass data the body would get from a new shape or a changed density, before either
// is applied; the body is only read. A null shape or fixture means that there is no such change.
bool PhysicsCheck_MassReset(const b2Body* body, const b2Shape* added, float addedDensity, const b2Fixture* changed,
                            float changedDensity, bool fixedRotation)
{
    // Only dynamic bodies get their mass from their fixtures.
    if (body->GetType() != b2_dynamicBody) return true;
    float mass = 0.0f;
    float inertia = 0.0f;
    b2Vec2 centre = b2Vec2_zero;
    auto add = [&](const b2MassData& data) {
        mass += data.mass;
        centre += data.mass * data.center;
        inertia += data.I;
        return Finite(data);
    };
    bool finite = true;
    // The new shape is summed first because the library puts a new fixture at the head of the
    // list, and the order affects float rounding.
    if (added != nullptr && addedDensity != 0.0f) {
        b2MassData data;
        added->ComputeMass(&data, addedDensity);
        finite = add(data);
    }
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const float density = f == changed ? changedDensity : f->GetDensity();
        if (density == 0.0f) continue;
        b2MassData data;
        f->GetShape()->ComputeMass(&data, density);
        // add stands on the left so that it still runs, and the sums stay complete, after an
        // earlier shape has failed.
        finite = add(data) && finite;
    }
    if (mass > 0.0f) centre *= 1.0f / mass;
    if (!finite || !std::isfinite(mass) || !std::isfinite(inertia) || !std::isfinite(centre.x) ||
        !std::isfinite(centre.y))
        return Fail(L"b2IsValid(massData)");
    // Moves the inertia from the body's origin to its centre of mass. With mass 2 and centre (3,
    // 0), 18 is taken off: an inertia of 19 passes, 18 does not.
    if (inertia > 0.0f && !fixedRotation && !(inertia - mass * b2Dot(centre, centre) > 0.0f))
        return Fail(L"m_I > 0.0f");
    return true;
}

bool PhysicsCheck_MassData(float mass, const b2Vec2& centre, float inertia)
{
    if (!InRange(mass, kPhysicsMaxMaterial * kPhysicsMaxCoordinate * kPhysicsMaxCoordinate) ||
        !InRange(centre.x, kPhysicsMaxCoordinate) || !InRange(centre.y, kPhysicsMaxCoordinate) ||
        !std::isfinite(inertia))
        return Fail(L"b2IsValid(massData)");
    const float m = mass > 0.0f ? mass : 1.0f; // the library takes a mass of 0 or less as 1
    // An inertia of 0 or less skips the test. Mass 0 with centre (1, 0) and inertia 0.5 fails,
    // since 0.5 - 1 is negative.
    return !(inertia > 0.0f) || inertia - m * b2Dot(centre, centre) > 0.0f || Fail(L"m_I > 0.0f");
}
