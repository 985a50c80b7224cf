// physics_particle_step.cpp: one sub-step of the particle system, after the library world's
// own step by the same dt: destroyed particles leave; gravity (times the gravity scale)
// speeds every particle up and each moves by its velocity; particles closer than a diameter
// are pushed apart by their overlap and one that overlaps a non-sensor fixture moves out to
// touch it; the velocity is then what the particle moved by in the step, touching pairs
// losing damping times their closing speed and particles on a fixture their speed into it.
// Velocities taken from the moves are what lets a pile rest: a push that only moved places
// would leave a resting particle the speed gravity gave it, to grow step by step. A pair
// already overlapping as the step begins is kept from closing further and its overlap undone
// at a rate a second, so an overlap left by a crowd turns into little speed.
// Pushes go from the deepest pair up, in passes with the fixtures after each; in the last a
// pair standing along gravity moves only its upper particle, so a support's place reaches
// the top of a pile within the step.
// Neighbours are found on a grid of cells a pair reach wide: proxies sorted by cell (row, then
// column), so a particle's neighbours lie in its own row's next cells and the next row's
// three, and a fixture's particles in the rows its box covers.
// Nothing here allocates once the scratch arrays have grown to the particle count.
#include "physics/physics_particles.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kCellLimit = 1073741824.0f; // 2^30: cells beyond share the outermost one
constexpr int kPositionPasses = 3;
// Particles this close (metres) to touching count as touching for their speeds, though only
// an overlap pushes: a particle resting on another, or on a fixture, must lose its speed
// into it whether or not it sank into its support.
constexpr float kContactMargin = b2_linearSlop;
// The part of an overlap from before a step that a second undoes (a fifth in a step of 1/60
// s): a share of each step, whatever its length, would turn into speeds of overlap over dt,
// which a short last sub-step makes boundless.
constexpr float kRelaxRate = 12.0f;
constexpr float kStacked = 0.5f; // a pair within 60 degrees of gravity stands one above the other

// A cell coordinate in 0 .. 2^32 - 1, for any position (NaN lands on the lowest).
uint32_t Cell(float coordinate, float inverseCell)
{
    const float c = std::fmax(std::fmin(std::floor(coordinate * inverseCell), kCellLimit), -kCellLimit);
    return uint32_t(int64_t(c) + 0x80000000ll);
}

uint64_t Tag(uint32_t row, uint32_t column)
{
    return uint64_t(row) << 32 | column;
}

uint32_t RowOf(uint64_t tag)
{
    return uint32_t(tag >> 32);
}

uint32_t ColumnOf(uint64_t tag)
{
    return uint32_t(tag);
}

} // namespace

void CPhysicsParticleSystem::RemoveDestroyed()
{
    const size_t n = m_flags.size();
    m_remap.resize(n + 1);
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        m_remap[i] = int32_t(kept);
        if (m_destroyed[i] != 0) continue;
        if (kept != i) {
            m_flags[kept] = m_flags[i];
            m_position[kept] = m_position[i];
            m_velocity[kept] = m_velocity[i];
            m_colour[kept] = m_colour[i];
            m_category[kept] = m_category[i];
            m_group[kept] = m_group[i];
            m_destroyed[kept] = 0;
            m_previous[kept] = m_previous[i];
        }
        ++kept;
    }
    m_remap[n] = int32_t(kept);
    m_proxiesValid = false;
    m_flags.resize(kept);
    m_position.resize(kept);
    m_velocity.resize(kept);
    m_colour.resize(kept);
    m_category.resize(kept);
    m_group.resize(kept);
    m_destroyed.resize(kept);
    m_previous.resize(kept);
    for (auto& group : m_groups) {
        if (group == nullptr) continue;
        group->first = m_remap[size_t(group->first)];
        group->last = m_remap[size_t(group->last)];
    }
    m_pendingDestroyed = 0;
}

// The proxies of the last step are kept while the particles keep their indexes and the
// cells their size: the particles have moved little since, so an insertion sort puts them
// back in order in about one pass; one that has to move too much gives way to a full sort.
void CPhysicsParticleSystem::SortProxies(float inverseCell)
{
    const size_t n = m_flags.size();
    const bool kept = m_proxiesValid && m_proxies.size() == n && inverseCell == m_inverseCell;
    if (!kept) {
        m_proxies.resize(n);
        for (size_t i = 0; i < n; ++i)
            m_proxies[i].index = int32_t(i);
    }
    for (SProxy& proxy : m_proxies) {
        const b2Vec2& p = m_position[size_t(proxy.index)];
        proxy.tag = Tag(Cell(p.y, inverseCell), Cell(p.x, inverseCell));
    }
    m_inverseCell = inverseCell;
    m_proxiesValid = true;
    auto less = [](const SProxy& a, const SProxy& b) { return a.tag < b.tag || (a.tag == b.tag && a.index < b.index); };
    SProxy* proxies = m_proxies.data();
    if (kept) {
        size_t budget = 8 * n + 64;
        for (size_t i = 1; i < n; ++i) {
            const SProxy moving = proxies[i];
            size_t j = i;
            for (; j > 0 && less(moving, proxies[j - 1]) && budget > 0; --j, --budget)
                proxies[j] = proxies[j - 1];
            proxies[j] = moving;
            if (budget == 0) break;
        }
        if (budget > 0) return;
    }
    std::sort(m_proxies.begin(), m_proxies.end(), less);
}

// The pairs closer than a diameter and the margin, in proxy order (rows from the top), each
// with the distance its pushes keep: a diameter, or for a pair already overlapping as the
// step began, its distance then and the part of its overlap the step's length undoes.
void CPhysicsParticleSystem::FindPairs(float dt)
{
    const float reach = 2.0f * m_radius + kContactMargin;
    const float d2 = reach * reach;
    const b2Vec2* position = m_position.data();
    m_pairs.clear();
    const b2Vec2* previous = m_previous.data();
    const float diameter = 2.0f * m_radius;
    const float relax = std::fmin(kRelaxRate * dt, 1.0f);
    auto pair = [&](int32_t i, int32_t j) __attribute__((always_inline)) {
        const b2Vec2 d = position[j] - position[i];
        if (b2Dot(d, d) < d2) {
            const float start = (previous[j] - previous[i]).Length();
            const float rest = start < diameter ? start + relax * (diameter - start) : diameter;
            m_pairs.push_back({i, j, b2Vec2_zero, rest});
        }
    };
    const size_t n = m_proxies.size();
    const SProxy* proxies = m_proxies.data();
    size_t below = 0;
    for (size_t a = 0; a < n; ++a) {
        const uint64_t tag = proxies[a].tag;
        const int32_t i = proxies[a].index;
        for (size_t b = a + 1; b < n && proxies[b].tag <= tag + 1; ++b)
            pair(i, proxies[b].index);
        const uint64_t next = tag + (uint64_t(1) << 32);
        while (below < n && proxies[below].tag < next - 1)
            ++below;
        for (size_t b = below; b < n && proxies[b].tag <= next + 1; ++b)
            pair(i, proxies[b].index);
    }
}

// Each pair pushed apart by its overlap as it is now, from the deepest up. In the last pass a
// pair that stands nearly along gravity pushes only its upper particle: the support's place
// then reaches the top of a pile within the step, which a pile of halves would not.
void CPhysicsParticleSystem::PushPairs(const b2Vec2& down, bool last)
{
    b2Vec2* position = m_position.data();
    for (auto it = m_pairs.rbegin(); it != m_pairs.rend(); ++it) {
        const b2Vec2 d = position[it->j] - position[it->i];
        const float dist = d.Length();
        it->normal = dist > b2_epsilon ? (1.0f / dist) * d : b2Vec2(1.0f, 0.0f);
        if (!(dist < it->rest)) continue;
        const b2Vec2 push = (it->rest - dist) * it->normal;
        const float along = b2Dot(it->normal, down); // > 0: j lies below i
        if (last && along > kStacked) {
            position[it->i] -= push;
        } else if (last && along < -kStacked) {
            position[it->j] += push;
        } else {
            position[it->i] -= 0.5f * push;
            position[it->j] += 0.5f * push;
        }
    }
}

// The velocities are what the step moved the particles by; touching pairs then lose damping
// times their closing speed, and particles on a fixture their speed into it.
void CPhysicsParticleSystem::SolveVelocities(float dt)
{
    b2Vec2* velocity = m_velocity.data();
    const float inverse = 1.0f / dt;
    for (size_t i = 0; i < m_position.size(); ++i)
        velocity[i] = inverse * (m_position[i] - m_previous[i]);
    const float damping = m_damping;
    const float reach = 2.0f * m_radius + kContactMargin;
    for (auto it = m_pairs.rbegin(); it != m_pairs.rend(); ++it) {
        const b2Vec2 d = m_position[size_t(it->j)] - m_position[size_t(it->i)];
        if (!(b2Dot(d, d) < reach * reach)) continue;
        const float closing = b2Dot(velocity[it->j] - velocity[it->i], it->normal);
        if (closing >= 0.0f) continue;
        const b2Vec2 change = (0.5f * damping * closing) * it->normal;
        velocity[it->i] += change;
        velocity[it->j] -= change;
    }
    for (const SBodyContact& c : m_bodyContacts) {
        const float into = b2Dot(velocity[c.i] - c.velocity, c.normal);
        if (into < 0.0f) velocity[c.i] -= into * c.normal;
    }
}

void CPhysicsParticleSystem::FindBodyContacts(b2World* world)
{
    m_bodyContacts.clear();
    b2AABB box;
    box.lowerBound = box.upperBound = m_position[0];
    for (const b2Vec2& p : m_position) {
        box.lowerBound = b2Min(box.lowerBound, p);
        box.upperBound = b2Max(box.upperBound, p);
    }
    const b2Vec2 margin(2.0f * m_radius, 2.0f * m_radius);
    box.lowerBound -= margin;
    box.upperBound += margin;
    for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        if (!body->IsEnabled()) continue;
        for (b2Fixture* fixture = body->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext()) {
            if (fixture->IsSensor()) continue;
            for (int32_t child = 0; child < fixture->GetShape()->GetChildCount(); ++child)
                if (b2TestOverlap(box, fixture->GetAABB(child))) CollideFixture(fixture, child);
        }
    }
}

// The particles in the cells the child's box covers (widened by a diameter, as the pairs may
// have pushed them since they were sorted) against the child.
void CPhysicsParticleSystem::CollideFixture(b2Fixture* fixture, int32_t child)
{
    b2Body* body = fixture->GetBody();
    const b2Shape* shape = fixture->GetShape();
    const b2Transform& xf = body->GetTransform();
    b2AABB box;
    shape->ComputeAABB(&box, xf, child);
    const float reach = 3.0f * m_radius;
    const uint32_t top = Cell(box.lowerBound.y - reach, m_inverseCell);
    const uint32_t bottom = Cell(box.upperBound.y + reach, m_inverseCell);
    const uint32_t left = Cell(box.lowerBound.x - reach, m_inverseCell);
    const uint32_t right = Cell(box.upperBound.x + reach, m_inverseCell);

    b2CircleShape particle;
    particle.m_radius = m_radius + kContactMargin;
    b2EdgeShape edge;
    if (shape->GetType() == b2Shape::e_chain) static_cast<const b2ChainShape*>(shape)->GetChildEdge(&edge, child);
    auto collide = [&](int32_t i) {
        const b2Transform at(m_position[size_t(i)], b2Rot(0.0f));
        b2Manifold manifold;
        switch (shape->GetType()) {
        case b2Shape::e_circle:
            b2CollideCircles(&manifold, static_cast<const b2CircleShape*>(shape), xf, &particle, at);
            break;
        case b2Shape::e_polygon:
            b2CollidePolygonAndCircle(&manifold, static_cast<const b2PolygonShape*>(shape), xf, &particle, at);
            break;
        case b2Shape::e_edge:
            b2CollideEdgeAndCircle(&manifold, static_cast<const b2EdgeShape*>(shape), xf, &particle, at);
            break;
        case b2Shape::e_chain:
            b2CollideEdgeAndCircle(&manifold, &edge, xf, &particle, at);
            break;
        default:
            return;
        }
        if (manifold.pointCount == 0) return;
        b2WorldManifold world;
        world.Initialize(&manifold, xf, shape->m_radius, at, m_radius);
        b2Vec2 n = world.normal;
        b2Vec2& p = m_position[size_t(i)];
        if (world.separations[0] < -m_radius) {
            // The centre is inside: the face nearest it may be the far one. The particle goes
            // back to where it entered, on the way from its place before it last moved.
            b2RayCastOutput hit;
            const b2RayCastInput ray{m_previous[size_t(i)], p, 1.0f};
            const b2Shape* surface = shape->GetType() == b2Shape::e_chain ? &edge : shape;
            if (surface->RayCast(&hit, ray, xf, shape->GetType() == b2Shape::e_chain ? 0 : child)) {
                n = hit.normal;
                p = ray.p1 + hit.fraction * (ray.p2 - ray.p1) + (m_radius + shape->m_radius) * n;
            } else {
                p -= world.separations[0] * n;
            }
        } else if (world.separations[0] < 0.0f) {
            p -= world.separations[0] * n;
        }
        m_bodyContacts.push_back({i, n, body->GetLinearVelocityFromWorldPoint(p)});
    };

    const size_t n = m_proxies.size();
    const SProxy* proxies = m_proxies.data();
    auto seek = [proxies, n](uint64_t tag) {
        return size_t(std::lower_bound(proxies, proxies + n, tag,
                                       [](const SProxy& p, uint64_t t) { return p.tag < t; }) -
                      proxies);
    };
    for (size_t k = seek(Tag(top, left)); k < n && RowOf(proxies[k].tag) <= bottom;) {
        const uint32_t row = RowOf(proxies[k].tag);
        const uint32_t column = ColumnOf(proxies[k].tag);
        if (column < left) {
            k = seek(Tag(row, left));
        } else if (column > right) {
            if (row == bottom) break;
            k = seek(Tag(row + 1, left));
        } else {
            collide(proxies[k].index);
            ++k;
        }
    }
}

void CPhysicsParticleSystem::FollowGroups(float dt)
{
    for (auto& group : m_groups) {
        if (group == nullptr || group->last <= group->first) continue;
        const SParticleGroupStats stats = GroupStats(*group);
        group->position += stats.centre - group->lastCentre;
        group->angle += stats.angularVelocity * dt;
        group->lastCentre = stats.centre;
    }
}

void CPhysicsParticleSystem::Step(b2World* world, float dt)
{
    if (m_pendingDestroyed > 0) RemoveDestroyed();
    if (m_flags.empty() || !(dt > 0.0f)) return;
    const b2Vec2 gravity = world->GetGravity();
    const b2Vec2 gain = (m_gravityScale * dt) * gravity;
    for (size_t i = 0; i < m_position.size(); ++i) {
        m_velocity[i] += gain;
        m_previous[i] = m_position[i];
        m_position[i] += dt * m_velocity[i];
    }
    const float g = gravity.Length();
    const b2Vec2 down = g > 0.0f ? (1.0f / g) * gravity : b2Vec2_zero;
    // Cells as wide as a pair reaches: a pair within it lies in neighbouring cells, and a
    // tiny radius still spreads the particles over cells instead of into one.
    SortProxies(1.0f / (2.0f * m_radius + kContactMargin));
    FindPairs(dt);
    for (int pass = 0; pass < kPositionPasses; ++pass) {
        PushPairs(down, pass + 1 == kPositionPasses);
        FindBodyContacts(world);
    }
    SolveVelocities(dt);
    FollowGroups(dt);
}
