// physics_world_particles.cpp: the world's particle calls: room pixels, degrees and script
// colours turned into the particle system's metres, radians and bytes, and the group
// definition that the group built-ins fill step by step. Numbers are checked as the
// library's are (physics_checks.h), so a NaN or an overflowing value raises instead of
// entering the system.
#include "physics/physics_world.h"

#include <algorithm>
#include <vector>

#include "physics/physics_checks.h"

namespace {

constexpr float kPi = 3.1415927f;
// The fixed vertices array in DeleteParticlesInPolygon and the fill limit in AddParticleGroupPoint
// both rest on this count, so it must not exceed b2_maxPolygonVertices, the capacity of m_vertices
// in a b2PolygonShape.
constexpr int32_t kMaxPolygonPoints = 8;

// Red the lowest byte of the colour, then green and blue; alpha x 255 truncated into 0..255.
SParticleColour ScriptColour(uint32_t colour, float alpha)
{
    // The range tests come before the cast because converting an out-of-range float to uint8_t is
    // undefined. Alpha 0.5 gives 127.5 and is stored as 127; 1.0 or more gives 255; negative
    // values and NaN fail both tests and give 0.
    const float a = alpha * 255.0f;
    SParticleColour c;
    // The casts keep the low eight bits of each shift, so 0x336699 gives red 0x99, green 0x66 and
    // blue 0x33, and the top byte of the colour is dropped.
    c.r = uint8_t(colour);
    c.g = uint8_t(colour >> 8);
    c.b = uint8_t(colour >> 16);
    c.a = a >= 255.0f ? uint8_t(255) : a > 0.0f ? uint8_t(a) : uint8_t(0);
    return c;
}

bool CheckPosition(const b2Vec2& p)
{
    return PhysicsCheck_Point(p, kPhysicsMaxCoordinate, L"b2IsValid(position)");
}

bool CheckVelocity(const b2Vec2& v)
{
    return PhysicsCheck_Point(v, kPhysicsMaxMotion, L"b2IsValid(velocity)");
}

// The definition's shape as the library would take it: a circle of a radius in range, a
// polygon that b2PolygonShape::Set accepts (rebuilt from its own vertices).
bool FinishShape(b2Shape* shape)
{
    if (shape->GetType() == b2Shape::e_circle) {
        const auto* circle = static_cast<b2CircleShape*>(shape);
        return PhysicsCheck_Value(circle->m_radius, kPhysicsMaxCoordinate, L"b2IsValid(radius)");
    }
    // The group setters in this file store only circles and polygons, so whatever is not a circle
    // is treated as a polygon.
    auto* polygon = static_cast<b2PolygonShape*>(shape);
    // Works on a copy because Set rewrites the polygon's own vertex array. The rebuild is needed
    // since AddParticleGroupPoint only appends raw vertices; Set derives the hull, normals and
    // centroid from them.
    const std::vector<b2Vec2> points(polygon->m_vertices, polygon->m_vertices + polygon->m_count);
    if (!PhysicsCheck_Polygon(points.data(), int32_t(points.size()))) return false;
    polygon->Set(points.data(), int32_t(points.size()));
    return true;
}

} // namespace

int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, uint32_t colour,
                                      float alpha, int32_t category)
{
    const b2Vec2 position(x * m_scale, y * m_scale);
    const b2Vec2 velocity(vx * m_scale, vy * m_scale);
    // The velocity is tested only once the position has passed, so one call reports at most one of
    // the two.
    if (!CheckPosition(position) || !CheckVelocity(velocity)) return -1;
    return m_particles.CreateParticle(flags, position, velocity, ScriptColour(colour, alpha), category);
}

void CPhysicsWorld::DeleteParticle(int32_t index)
{
    m_particles.DestroyParticle(index);
}

void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius)
{
    b2CircleShape circle;
    circle.m_p.Set(x * m_scale, y * m_scale);
    circle.m_radius = radius * m_scale;
    if (!CheckPosition(circle.m_p) ||
        !PhysicsCheck_Value(circle.m_radius, kPhysicsMaxCoordinate, L"b2IsValid(radius)"))
        return;
    m_particles.DestroyParticlesInShape(circle);
}

void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight)
{
    const b2Vec2 centre(x * m_scale, y * m_scale);
    const b2Vec2 half(halfWidth * m_scale, halfHeight * m_scale);
    if (!CheckPosition(centre) || !PhysicsCheck_Point(half, kPhysicsMaxCoordinate, L"b2IsValid(extents)")) return;
    b2PolygonShape box;
    // The extents are half sizes around the centre and the box is never turned: x 100 with
    // halfWidth 20 spans 80 to 120 in room pixels.
    box.SetAsBox(half.x, half.y, centre, 0.0f);
    m_particles.DestroyParticlesInShape(box);
}

void CPhysicsWorld::DeleteParticlesInPolygon(const float* coordinates, int32_t points)
{
    // The count is in points, not floats: 12 points are cut to 8, and only the first 16 floats are
    // read.
    const int32_t count = std::min(points, kMaxPolygonPoints);
    b2Vec2 vertices[kMaxPolygonPoints];
    for (int32_t i = 0; i < count; ++i)
        vertices[i].Set(coordinates[2 * i] * m_scale, coordinates[2 * i + 1] * m_scale);
    // Must precede Set, which asserts on fewer than three points.
    if (!PhysicsCheck_Polygon(vertices, count)) return;
    b2PolygonShape polygon;
    polygon.Set(vertices, count);
    m_particles.DestroyParticlesInShape(polygon);
}

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx,
                                       float vy, float angularVelocity, uint32_t colour, float alpha, float strength,
                                       int32_t category)
{
    const b2Vec2 position(x * m_scale, y * m_scale);
    const b2Vec2 velocity(vx * m_scale, vy * m_scale);
    // The angle changes sign because body angles run opposite to room angles: 90 degrees becomes
    // about -1.571 radians.
    const float radians = -angle * kPi / 180.0f;
    const float omega = angularVelocity * kPi / 180.0f;
    // All checks run before the first write to the definition, so a refused call leaves the
    // previous one whole. The strength is stored unchecked, and the shape is left to the setters
    // below.
    if (!CheckPosition(position) || !CheckVelocity(velocity) ||
        !PhysicsCheck_Value(radians, kPhysicsMaxMotion, L"b2IsValid(angle)") ||
        !PhysicsCheck_Value(omega, kPhysicsMaxMotion, L"b2IsValid(angularVelocity)"))
        return;
    SParticleGroupDef& def = m_groupDef;
    def.flags = flags;
    def.groupFlags = groupFlags;
    def.position = position;
    def.angle = radians;
    def.linearVelocity = velocity;
    def.angularVelocity = omega;
    def.colour = ScriptColour(colour, alpha);
    def.strength = strength;
    def.category = category;
}

void CPhysicsWorld::SetParticleGroupCircle(float radius)
{
    auto circle = std::make_unique<b2CircleShape>();
    // A negative radius counts as its absolute value: -20 pixels at scale 0.1 gives 2 metres. The
    // range is checked later, in EndParticleGroup.
    circle->m_radius = std::fabs(radius * m_scale);
    m_groupDef.shape = std::move(circle);
}

void CPhysicsWorld::SetParticleGroupBox(float halfWidth, float halfHeight)
{
    auto box = std::make_unique<b2PolygonShape>();
    // A half size of exactly 0 becomes one pixel before scaling, so it does not flatten the box.
    box->SetAsBox((halfWidth == 0.0f ? 1.0f : halfWidth) * m_scale, (halfHeight == 0.0f ? 1.0f : halfHeight) * m_scale);
    m_groupDef.shape = std::move(box);
}

void CPhysicsWorld::SetParticleGroupPolygon()
{
    // Starts with no vertices and frees any earlier shape; AddParticleGroupPoint then fills it one
    // point at a time.
    m_groupDef.shape = std::make_unique<b2PolygonShape>();
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y)
{
    b2Shape* shape = m_groupDef.shape.get();
    // Points are silently ignored unless the current shape is a polygon, and so is a ninth point.
    if (shape == nullptr || shape->GetType() != b2Shape::e_polygon) return;
    auto* polygon = static_cast<b2PolygonShape*>(shape);
    if (polygon->m_count >= kMaxPolygonPoints) return;
    polygon->m_vertices[polygon->m_count++].Set(x * m_scale, y * m_scale);
}

int32_t CPhysicsWorld::EndParticleGroup()
{
    // A refused shape returns before CreateGroup and stays in the definition. A definition without
    // a shape skips the check and is passed on as it is.
    if (m_groupDef.shape != nullptr && !FinishShape(m_groupDef.shape.get())) return -1;
    return m_particles.CreateGroup(m_groupDef);
}

void CPhysicsWorld::JoinParticleGroups(int32_t to, int32_t from)
{
    m_particles.JoinGroups(to, from);
}

void CPhysicsWorld::DeleteParticleGroup(int32_t id)
{
    m_particles.DestroyGroup(id);
}
