// physics_particles.cpp: see physics_particles.h. The particles, their groups and the ways
// they are made and destroyed; the step is in physics_particle_step.cpp.
#include "physics/physics_particles.h"

#include <algorithm>
#include <cmath>

namespace {

// Rows a group's fill walks at most: with the particle limit reached long before on any
// shape of some width, it only bounds the walk over a sliver of a shape.
constexpr double kMaxFillRows = 4.0 * CPhysicsParticleSystem::kParticleLimit;

b2Transform Identity()
{
    b2Transform xf;
    xf.SetIdentity();
    return xf;
}

// The x interval of the convex shape at height y in its own frame; false when the row
// misses it. Points are still tested one by one, so the interval only has to hold them.
bool RowInterval(const b2Shape& shape, float y, float* low, float* high)
{
    // A circle overwrites both bounds, while a polygon only narrows what the caller put there, so
    // low and high must come in holding a wide enough interval.
    if (shape.GetType() == b2Shape::e_circle) {
        const auto& circle = static_cast<const b2CircleShape&>(shape);
        const float dy = y - circle.m_p.y;
        const float h2 = circle.m_radius * circle.m_radius - dy * dy;
        // Written as a negated test so that a NaN also counts as a miss. With radius 1 and dy 0.6,
        // h2 is 0.64 and the row spans 0.8 either side of the centre.
        if (!(h2 >= 0.0f)) return false;
        const float h = std::sqrt(h2);
        *low = circle.m_p.x - h;
        *high = circle.m_p.x + h;
        return true;
    }
    // Whatever is not a circle is taken for a polygon, so no other shape type may reach this cast.
    const auto& polygon = static_cast<const b2PolygonShape&>(shape);
    constexpr float kSlack = 1e-4f; // keeps the points on an edge that is nearly vertical
    for (int32_t i = 0; i < polygon.m_count; ++i) {
        const b2Vec2& n = polygon.m_normals[i];
        // Inside the face n.x * x + n.y * y <= n . v, so at this row n.x * x <= limit. Dividing by
        // a positive n.x gives an upper bound on x, by a negative one a lower bound; a nearly
        // horizontal face bounds nothing here and is left to the point test.
        const float limit = b2Dot(n, polygon.m_vertices[i]) - n.y * y;
        if (n.x > kSlack)
            *high = std::min(*high, limit / n.x);
        else if (n.x < -kSlack)
            *low = std::max(*low, limit / n.x);
    }
    return *low <= *high;
}

} // namespace

int32_t CPhysicsParticleSystem::Capacity() const
{
    const int32_t limit = m_maxCount > 0 ? std::min(m_maxCount, kParticleLimit) : kParticleLimit;
    // The maximum can be lowered below the present count: with 120 particles and a maximum of 100
    // this gives 0, not -20. Particles marked destroyed still take up room.
    return std::max(limit - Count(), 0);
}

// Every per-particle array grows by one here, so that one index serves them all. Room is not
// checked; callers ask Capacity first.
void CPhysicsParticleSystem::Append(uint32_t flags, const b2Vec2& position, const b2Vec2& velocity,
                                    const SParticleColour& colour, int32_t category, int32_t group)
{
    m_flags.push_back(flags);
    m_position.push_back(position);
    m_velocity.push_back(velocity);
    m_colour.push_back(colour);
    m_category.push_back(category);
    m_group.push_back(group);
    m_destroyed.push_back(0);
    m_previous.push_back(position);
    m_proxiesValid = false;
}

int32_t CPhysicsParticleSystem::CreateParticle(uint32_t flags, const b2Vec2& position, const b2Vec2& velocity,
                                               const SParticleColour& colour, int32_t category)
{
    if (Capacity() == 0) return -1;
    Append(flags, position, velocity, colour, category, -1);
    return Count() - 1;
}

void CPhysicsParticleSystem::DestroyParticle(int32_t index)
{
    // The unsigned cast turns a negative index into a huge one, so one comparison covers both
    // ends. Skipping a particle already marked keeps m_pendingDestroyed equal to the number of
    // marks.
    if (uint32_t(index) >= uint32_t(Count()) || m_destroyed[size_t(index)] != 0) return;
    m_destroyed[size_t(index)] = 1;
    ++m_pendingDestroyed;
}

void CPhysicsParticleSystem::DestroyParticlesInShape(const b2Shape& shape)
{
    const b2Transform identity = Identity();
    // Marking moves no particle, so the indexes hold through the loop.
    for (int32_t i = 0; i < Count(); ++i)
        if (shape.TestPoint(identity, m_position[size_t(i)])) DestroyParticle(i);
}

void CPhysicsParticleSystem::SetFlags(int32_t index, uint32_t flags)
{
    if (uint32_t(index) < uint32_t(Count())) m_flags[size_t(index)] = flags;
}

void CPhysicsParticleSystem::SetCategoryFlags(int32_t category, uint32_t flags)
{
    for (size_t i = 0; i < m_flags.size(); ++i)
        if (category == 0 || m_category[i] == category) m_flags[i] = flags;
}

// ---------------------------------------------------------------------------------------------
// Groups

SParticleGroup* CPhysicsParticleSystem::Group(int32_t id)
{
    // The table owns the group. The pointer survives growth of the table, but not the group's join
    // into another or its destruction.
    return uint32_t(id) < uint32_t(m_groups.size()) ? m_groups[size_t(id)].get() : nullptr;
}

const SParticleGroup* CPhysicsParticleSystem::Group(int32_t id) const
{
    return uint32_t(id) < uint32_t(m_groups.size()) ? m_groups[size_t(id)].get() : nullptr;
}

int32_t CPhysicsParticleSystem::FreeGroupId()
{
    for (size_t i = 0; i < m_groups.size(); ++i)
        if (m_groups[i] == nullptr) return int32_t(i);
    const size_t n = m_groups.size();
    // The new entries are null, and the first of them is the id returned: the length goes 0, 1, 3,
    // 6, 10. The id is not reserved until CreateGroup stores a group in it.
    m_groups.resize((n * 3 + 3) / 2);
    return int32_t(n);
}

// Grid points one diameter apart in the group's frame, from the multiple of the diameter
// below the shape's lowest point, each one the shape holds; each particle moves with the
// group's linear velocity plus its angular velocity about the group's position.
void CPhysicsParticleSystem::Fill(const SParticleGroupDef& def, int32_t group)
{
    const b2Shape& shape = *def.shape;
    const double d = 2.0 * double(m_radius);
    b2AABB box;
    shape.ComputeAABB(&box, Identity(), 0);
    const b2Transform xf(def.position, b2Rot(def.angle));
    // Rows and columns are whole multiples of d in the group's frame. A circle of radius 1.3 about
    // the origin with d = 1 starts at row -2 and has ceil(3.3) = 4 rows, -2 to 1; the first
    // misses, the others hold 1, 3 and 1 points.
    const double firstRow = std::floor(double(box.lowerBound.y) / d);
    const double firstColumn = std::floor(double(box.lowerBound.x) / d);
    const double rows = std::min(std::ceil((double(box.upperBound.y) - firstRow * d) / d), kMaxFillRows);
    for (double r = 0; r < rows && Capacity() > 0; ++r) {
        const auto y = float((firstRow + r) * d);
        if (!(y < box.upperBound.y)) break;
        float low = box.lowerBound.x, high = box.upperBound.x;
        if (!RowInterval(shape, y, &low, &high)) continue;
        // Starts a column early, and the loop below runs up to a diameter past high, so rounding
        // in the interval cannot lose a point on the edge; TestPoint decides.
        const double from = std::max(std::floor(double(low) / d) - 1.0, firstColumn);
        for (double c = from; Capacity() > 0; ++c) {
            const auto x = float(c * d);
            if (!(x < box.upperBound.x) || double(x) > double(high) + d) break;
            const b2Vec2 local(x, y);
            if (!shape.TestPoint(Identity(), local)) continue;
            const b2Vec2 p = b2Mul(xf, local);
            // The angular part is taken about def.position: 2 rad/s at an offset of (3, 0) adds
            // (0, 6).
            const b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, p - def.position);
            Append(def.flags, p, v, def.colour, def.category, group);
        }
    }
}

int32_t CPhysicsParticleSystem::CreateGroup(const SParticleGroupDef& def)
{
    // The id comes before the fill because each particle is stamped with it. A full system or a
    // missing shape still yields a valid, empty group.
    const int32_t id = FreeGroupId();
    auto group = std::make_unique<SParticleGroup>();
    group->first = Count();
    if (def.shape != nullptr) Fill(def, id);
    group->last = Count();
    group->groupFlags = def.groupFlags;
    group->strength = def.strength;
    group->category = def.category;
    group->position = def.position;
    group->angle = def.angle;
    group->lastCentre = GroupStats(*group).centre;
    m_groups[size_t(id)] = std::move(group);
    return id;
}

// No group may straddle start, mid or end, since a group's whole range moves by the one offset
// chosen from its first index.
void CPhysicsParticleSystem::Rotate(int32_t start, int32_t mid, int32_t end)
{
    if (start == mid || mid == end) return;
    auto turn = [start, mid, end](auto& array) {
        std::rotate(array.begin() + start, array.begin() + mid, array.begin() + end);
    };
    turn(m_flags);
    turn(m_position);
    turn(m_velocity);
    turn(m_colour);
    turn(m_category);
    turn(m_group);
    turn(m_destroyed);
    turn(m_previous);
    m_proxiesValid = false;
    for (auto& group : m_groups) {
        if (group == nullptr || group->first < start || group->first >= end) continue;
        const int32_t count = group->last - group->first;
        // With start 2, mid 5, end 9, a group at [2, 5) moves by 4 to [6, 9) and one at [5, 9)
        // moves by -3 to [2, 6).
        group->first += group->first < mid ? end - mid : start - mid;
        group->last = group->first + count;
    }
}

void CPhysicsParticleSystem::JoinGroups(int32_t a, int32_t b)
{
    SParticleGroup* to = Group(a);
    SParticleGroup* from = Group(b);
    if (to == nullptr || from == nullptr || a == b) return;
    if (from->last > from->first) {
        if (to->last == to->first) {
            to->first = from->first; // nothing of a's to move: a takes b's run where it is
        } else {
            // b's run goes to the end, then a's right before it.
            Rotate(from->first, from->last, Count());
            // Rotate has already updated both ranges, so they are read afresh. With a at [0, 3), b
            // at [5, 9) and 12 particles, b goes to [8, 12), then a to [5, 8), and the joined run
            // is [5, 12).
            Rotate(to->first, to->last, from->first);
        }
        to->last = from->last;
        for (int32_t i = from->first; i < from->last; ++i)
            m_group[size_t(i)] = a;
    }
    // The joined mean differs from a's old one though nothing moved, so the reference centre is
    // taken anew.
    to->lastCentre = GroupStats(*to).centre;
    m_groups[size_t(b)].reset();
}

void CPhysicsParticleSystem::DestroyGroup(int32_t id)
{
    SParticleGroup* group = Group(id);
    if (group == nullptr) return;
    for (int32_t i = group->first; i < group->last; ++i) {
        DestroyParticle(i);
        // The particles stay until the next step while the id can be reused at once, so they must
        // stop naming it.
        m_group[size_t(i)] = -1;
    }
    m_groups[size_t(id)].reset();
}

SParticleGroupStats CPhysicsParticleSystem::GroupStats(const SParticleGroup& group) const
{
    SParticleGroupStats stats;
    const int32_t count = group.last - group.first;
    if (count <= 0) return stats;
    const float diameter = 2.0f * m_radius;
    const float m = m_density * diameter * diameter;
    b2Vec2 sumP(0.0f, 0.0f), sumV(0.0f, 0.0f);
    for (int32_t i = group.first; i < group.last; ++i) {
        sumP += m_position[size_t(i)];
        sumV += m_velocity[size_t(i)];
    }
    stats.mass = m * float(count);
    stats.centre = (1.0f / float(count)) * sumP;
    stats.linearVelocity = (1.0f / float(count)) * sumV;
    // A second pass, because offsets and relative velocities need the finished means. Particles at
    // (1, 0) and (-1, 0) with velocities (0, 2) and (0, -2) give inertia 2m and angular sum 4m, so
    // 2 rad/s.
    float angular = 0.0f;
    for (int32_t i = group.first; i < group.last; ++i) {
        const b2Vec2 r = m_position[size_t(i)] - stats.centre;
        stats.inertia += m * b2Dot(r, r);
        angular += m * b2Cross(r, m_velocity[size_t(i)] - stats.linearVelocity);
    }
    // A single particle, or several at one point, has no inertia and reads as not turning.
    stats.angularVelocity = stats.inertia > 0.0f ? angular / stats.inertia : 0.0f;
    return stats;
}
