// physics_particles.h: the particle system of a physics world, our own small layer beside
// the library: liquid-like particles that fall, push each other apart and pool on the
// bodies' fixtures, but push no bodies. Everything here is metres, radians and seconds.
// Particles are arrays indexed 0 to count - 1 (flags, position, velocity, colour, category,
// group, and where each was as the last step began); a group is a contiguous index range of
// them, kept so when groups join and when destroyed particles leave. A destroyed particle
// keeps its index (and counts) until the next step, which removes it and closes the gap, so
// indexes change only there and in joins.
// Flags are kept as given and act only in selection (drawing, category flag changes).
// Invariants: first <= last <= count for every group, no two groups overlap, and every
// particle in a group's range names that group; a particle outside every group names -1.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

// Bytes red, green, blue, alpha.
struct SParticleColour
{
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// A group being described, kept from one group to the next, its shape included: a circle,
// or a polygon whose vertices are appended one by one (a box is a polygon of four).
struct SParticleGroupDef
{
    uint32_t flags = 0;      // given to each particle
    uint32_t groupFlags = 0; // the group's own
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f; // radians
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f; // radians per second
    SParticleColour colour;
    float strength = 1.0f; // kept, not used by the layer
    int32_t category = 0;
    std::unique_ptr<b2Shape> shape; // null: none yet
};

struct SParticleGroup
{
    int32_t first = 0;
    int32_t last = 0; // one past the last index
    uint32_t groupFlags = 0;
    float strength = 1.0f;
    int32_t category = 0;
    b2Vec2 position{0.0f, 0.0f}; // follows the centre as the particles move
    float angle = 0.0f;          // follows the angular velocity
    b2Vec2 lastCentre{0.0f, 0.0f};
};

// A group's mass-weighted values: mass density x diameter^2 per particle, centre and linear
// velocity the means, inertia the sum of m |r|^2 about the centre, angular velocity the sum
// of m (r x v) over the inertia.
struct SParticleGroupStats
{
    float mass = 0.0f;
    float inertia = 0.0f;
    b2Vec2 centre{0.0f, 0.0f};
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
};

class CPhysicsParticleSystem
{
  public:
    // The most particles a system holds whatever its maximum: past it a create gives -1
    // and a group takes what fits, as past a maximum that a script sets.
    static constexpr int32_t kParticleLimit = 1 << 20;

    int32_t Count() const { return int32_t(m_flags.size()); }
    // -1 when the system is full.
    int32_t CreateParticle(uint32_t flags, const b2Vec2& position, const b2Vec2& velocity,
                           const SParticleColour& colour, int32_t category);
    // Indexes outside 0 to count - 1 do nothing.
    void DestroyParticle(int32_t index);
    // Destroys every particle the shape (placed in the world) holds.
    void DestroyParticlesInShape(const b2Shape& shape);
    void SetFlags(int32_t index, uint32_t flags);
    // Category 0 changes every particle.
    void SetCategoryFlags(int32_t category, uint32_t flags);

    // Fills the definition's shape on a one-diameter grid in the group's frame (what fits;
    // without a shape the group is empty); the group takes the lowest free id, the table
    // growing from n to (3n + 3) / 2 ids when full. The shape must be one the library
    // accepts.
    int32_t CreateGroup(const SParticleGroupDef& def);
    // b joins a, whose id stays; b's id becomes free. Ids that name no group do nothing.
    void JoinGroups(int32_t a, int32_t b);
    // The group's particles are destroyed and its id becomes free.
    void DestroyGroup(int32_t id);
    // Null for an id that names no group.
    SParticleGroup* Group(int32_t id);
    const SParticleGroup* Group(int32_t id) const;
    int32_t GroupTableLength() const { return int32_t(m_groups.size()); }
    SParticleGroupStats GroupStats(const SParticleGroup& group) const;

    // One sub-step after the library world stepped by dt: destroyed particles leave,
    // gravity, particle pairs, the world's fixtures, motion; groups follow (physics_particle_step.cpp).
    void Step(b2World* world, float dt);

    // Settings: maximum count (0 or less: no maximum), radius (metres), density, damping of
    // the closing speed of touching particles, gravity scale.
    int32_t m_maxCount = 0;
    float m_radius = 1.0f;
    float m_density = 1.0f;
    float m_damping = 1.0f;
    float m_gravityScale = 1.0f;

    std::vector<uint32_t> m_flags;
    std::vector<b2Vec2> m_position;
    std::vector<b2Vec2> m_velocity;
    std::vector<SParticleColour> m_colour;
    std::vector<int32_t> m_category;
    std::vector<int32_t> m_group; // group id, -1 for none
    std::vector<uint8_t> m_destroyed;
    std::vector<b2Vec2> m_previous; // as the last step began: outside every fixture it met

  private:
    // Particles still allowed under the maximum and the limit.
    int32_t Capacity() const;
    void Fill(const SParticleGroupDef& def, int32_t group);
    void Append(uint32_t flags, const b2Vec2& position, const b2Vec2& velocity, const SParticleColour& colour,
                int32_t category, int32_t group);
    // Moves the particles [start, end) so that those from mid come first, groups with them.
    void Rotate(int32_t start, int32_t mid, int32_t end);
    int32_t FreeGroupId();
    void RemoveDestroyed();
    void SortProxies(float inverseCell);
    void FindPairs(float dt);
    void PushPairs(const b2Vec2& down, bool last);
    void FindBodyContacts(b2World* world);
    void CollideFixture(b2Fixture* fixture, int32_t child);
    void SolveVelocities(float dt);
    void FollowGroups(float dt);

    std::vector<std::unique_ptr<SParticleGroup>> m_groups; // by id; null: a free id
    int32_t m_pendingDestroyed = 0;

    // Scratch of the step, kept between steps for its capacity.
    struct SProxy
    {
        uint64_t tag; // cell row in the high word, column in the low
        int32_t index;
    };
    // Touching particles found once a step and pushed apart over several passes; the
    // particles touching a fixture after the last.
    struct SPairContact
    {
        int32_t i, j;
        b2Vec2 normal; // from i to j
        float rest;    // the distance pushes keep them at
    };
    struct SBodyContact
    {
        int32_t i;
        b2Vec2 normal;   // out of the fixture
        b2Vec2 velocity; // the body's at the particle
    };
    std::vector<SProxy> m_proxies;
    std::vector<SPairContact> m_pairs;
    std::vector<SBodyContact> m_bodyContacts;
    std::vector<int32_t> m_remap;
    float m_inverseCell = 0.5f;
    bool m_proxiesValid = false; // the proxies name the particles by their indexes as they are
};
