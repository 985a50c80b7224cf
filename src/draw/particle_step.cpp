// particle_step.cpp: one step of a particle system: age and spawn, motion, appearance, then
// the streams; and the pass over every system at the end of each game step.
// Pass 1 walks the particles it appends too, so a chain of spawns that comes back to a
// type it came from could grow without end within the pass: a particle whose type already
// occurs among the particles that made it (back to one the pass found) spawns nothing in
// that pass. Whatever way pass 1 ends, its dead particles are removed before it returns.
#include "draw/draw_lifecycle.h"
#include "draw/particle_system.h"
#include "platform/console.h"
#include "platform/random.h"
#include "vm/profiler.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

// For each particle pass 1 appended: the index of the particle that made it.
std::vector<int32_t> g_SpawnParents;

// The type looked up once per run of particles of one type.
class CTypeCache
{
  public:
    const CParticleType* Get(int32_t index)
    {
        if (index != m_index || !m_valid) {
            m_type = ParticleType_Get(index);
            m_index = index;
            m_valid = true;
        }
        return m_type;
    }

  private:
    const CParticleType* m_type = nullptr;
    int32_t m_index = 0;
    bool m_valid = false;
};

// True when `type` occurs among the makers of appended particle `i`.
bool RepeatsInChain(const std::vector<CParticle>& particles, size_t found, size_t i, int32_t type)
{
    while (i >= found) {
        i = size_t(g_SpawnParents[i - found]);
        if (particles[i].m_type == type) return true;
    }
    return false;
}

// The chance of 1 in |n| that a negative spawn number means one particle.
bool OneInN(int32_t n)
{
    return int64_t(Random_Real(1.0) * std::fabs(double(n))) == 0;
}

void Spawn(int32_t index, CParticleSystem& system, size_t maker, int32_t type, int32_t count)
{
    const size_t before = system.m_particles.size();
    const CParticle& p = system.m_particles[maker];
    ParticleSystem_CreateParticles(index, p.m_x, p.m_y, type, count);
    g_SpawnParents.resize(g_SpawnParents.size() + (system.m_particles.size() - before), int32_t(maker));
}

void RemoveDead(CParticleSystem& system)
{
    std::vector<CParticle>& particles = system.m_particles;
    particles.erase(
        std::remove_if(particles.begin(), particles.end(), [](const CParticle& p) { return !p.m_alive; }),
        particles.end());
}

// Spawns unless particle i was appended by this pass and its type already occurs among its
// makers; the first such cut of a type says so once.
void SpawnUnlessRepeated(int32_t index, CParticleSystem& system, size_t found, size_t i, CParticleType& own,
                         int32_t type, int32_t count)
{
    const int32_t ownIndex = system.m_particles[i].m_type;
    if (i >= found && RepeatsInChain(system.m_particles, found, i, ownIndex)) {
        if (!own.m_chainReported) {
            own.m_chainReported = true;
            g_DebugConsole->Output("Particle type %d comes back in its own spawn chain within one step: "
                                   "particles of it made there spawn nothing further in that step\n",
                                   ownIndex);
        }
        return;
    }
    Spawn(index, system, i, type, count);
}

void AgeAndSpawn(int32_t index, CParticleSystem& system, size_t found, size_t i)
{
    CParticle& p = system.m_particles[i];
    p.m_age++;
    if (p.m_age >= p.m_life) p.m_alive = false;
    CParticleType* type = ParticleType_Get(p.m_type);
    if (type == nullptr) return;
    if (!p.m_alive) {
        int32_t n = type->m_deathNumber;
        if (n < 0) n = OneInN(n) ? 1 : 0;
        if (n > 0) SpawnUnlessRepeated(index, system, found, i, *type, type->m_deathType, n);
        return;
    }
    int32_t n = type->m_stepNumber;
    if (n < 0) n = OneInN(n) ? 1 : 0;
    if (n == 0) return;
    if (type->m_stepType == p.m_type) {
        KVError("Error: a particle cannot spawn another of the same type");
        return;
    }
    SpawnUnlessRepeated(index, system, found, i, *type, type->m_stepType, n);
}

void AgeParticles(int32_t index, CParticleSystem& system)
{
    g_SpawnParents.clear();
    const size_t found = system.m_particles.size();
    try {
        for (size_t i = 0; i < system.m_particles.size(); ++i)
            AgeAndSpawn(index, system, found, i);
    } catch (...) {
        RemoveDead(system);
        throw;
    }
    RemoveDead(system);
}

void MoveParticle(CParticle& p, const CParticleType& t)
{
    p.m_xPrevious = p.m_x;
    p.m_yPrevious = p.m_y;
    p.m_speed = std::max(0.0f, p.m_speed + t.m_speedIncrement);
    p.m_direction += t.m_directionIncrement;
    p.m_angle += t.m_angleIncrement;
    if (t.m_gravity != 0.0f) {
        const float d = p.m_direction * kPi / 180.0f, g = t.m_gravityDirection * kPi / 180.0f;
        const float vx = std::cos(d) * p.m_speed + std::cos(g) * t.m_gravity;
        const float vy = -std::sin(d) * p.m_speed - std::sin(g) * t.m_gravity;
        if (vx != 0.0f) {
            const float a = std::atan2(vy, vx) * 180.0f / kPi;
            p.m_direction = a <= 0.0f ? -a : 360.0f - a;
        } else if (vy != 0.0f) {
            p.m_direction = vy > 0.0f ? 270.0f : 90.0f;
        }
        p.m_direction -= std::floor(p.m_direction / 360.0f) * 360.0f;
        p.m_speed = std::sqrt(vx * vx + vy * vy);
    }
    const auto random = uint32_t(p.m_random), age = uint32_t(p.m_age);
    const float pd = float((age + 3 * random) % 24) / 6.0f, ps = float((age + 4 * random) % 20) / 5.0f;
    const float D = (Particle_Wiggle(pd) * t.m_directionWiggle + p.m_direction) * kPi / 180.0f;
    const float S = Particle_Wiggle(ps) * t.m_speedWiggle + p.m_speed;
    p.m_x += std::cos(D) * S;
    p.m_y -= std::sin(D) * S;
}

void UpdateAppearance(CParticle& p, const CParticleType& t)
{
    p.m_size = std::max(0.0f, p.m_size + t.m_sizeIncrement);
    p.m_colour = Particle_ComputeColour(p, t);
    const float f = p.m_life > 0 ? 2.0f * float(p.m_age) / float(p.m_life) : 1.0f;
    p.m_alpha = f < 1.0f ? (1.0f - f) * t.m_alpha1 + f * t.m_alpha2
                         : (f - 1.0f) * t.m_alpha3 + (2.0f - f) * t.m_alpha2;
}

// The motion and appearance passes in one walk: neither reads another particle nor draws a
// random number here, so each particle gets the same values as from two walks, and the
// particles are read from memory once (bench/draw/particle_bench.cpp, 100,000 particles).
void MoveAndChangeParticles(CParticleSystem& system)
{
    CTypeCache types;
    for (CParticle& p : system.m_particles) {
        const CParticleType* t = types.Get(p.m_type);
        if (t == nullptr) continue;
        MoveParticle(p, *t);
        UpdateAppearance(p, *t);
    }
}

void RunStreams(int32_t index, CParticleSystem& system)
{
    for (size_t slot = 0; slot < system.m_emitters.size(); ++slot) {
        const CParticleEmitter& e = system.m_emitters[slot];
        if (e.m_inUse && e.m_number != 0) ParticleEmitter_Burst(index, int32_t(slot), e.m_type, e.m_number);
    }
}

} // namespace

void ParticleSystem_Update(int32_t index)
{
    CParticleSystem* system = ParticleSystem_Get(index);
    if (system == nullptr) return;
    AgeParticles(index, *system);
    MoveAndChangeParticles(*system);
    RunStreams(index, *system);
}

void ParticleSystem_UpdateAll()
{
    CProfilerStage stage(kProfileSectionParticleUpdate);
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        const CParticleSystem* system = ParticleSystem_Get(i);
        if (system != nullptr && system->m_autoUpdate) ParticleSystem_Update(i);
    }
}
