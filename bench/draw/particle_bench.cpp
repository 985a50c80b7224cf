// Particle systems: one step and one draw per frame (ParticleSystem_Update, then
// ParticleSystem_DrawIt) of particles of a type that uses every term: size, speed, direction
// and orientation increments and wiggles, gravity 0.1 towards 270, three colours over the
// life, three alphas, orientation relative to the direction.
// BM_ParticlesBuilderOnly/N: N long-lived particles. Its "vs_bare" counter is its CPU time
// over that of a bare loop doing the same arithmetic and writing the same vertices over a
// plain array of the same records, timed in the same run; "vs_10k" compares N with 10,000.
// BM_ParticleStreamBuilderOnly: an emitter streaming 167 a step at life 60 keeps about
// 10,000 alive; "vs_burst" is its time over that of 10,000 long-lived ones in the same run.
// "heap_bytes" is what the memory manager's heap grew by over the timed steps (0: nothing
// allocated per step once warm). The *PerFrame forms submit to a real device.
#include "draw/draw_lifecycle.h"
#include "draw/particle_draw.h"
#include "draw/particle_system.h"
#include "draw_bench.h"
#include "platform/colour.h"
#include "platform/embedded_images.h"
#include "platform/memory_manager.h"
#include "platform/random.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kSize = 256;
constexpr int kLongLife = 100000000;
constexpr float kPi = 3.1415927f;
// Frames before any timing: a stream reaches its steady count, storage its size, and every
// form has spread its particles as far.
constexpr int kWarmFrames = 120;

struct SBench
{
    int32_t type = -1, system = -1;
};

int32_t MakeType(int32_t life)
{
    const int32_t t = ParticleType_Create();
    ParticleType_SetShape(t, 1);
    ParticleType_SetSize(t, 0.1f, 0.2f, 0.0001f, 0.05f);
    ParticleType_SetSpeed(t, 0.5f, 1.5f, -0.0001f, 0.2f);
    ParticleType_SetDirection(t, 0.0f, 360.0f, 0.5f, 10.0f);
    ParticleType_SetOrientation(t, 0.0f, 360.0f, 1.0f, 5.0f, true);
    ParticleType_SetGravity(t, 0.1f, 270.0f);
    ParticleType_SetColour3(t, 0x0000FF, 0x00FF00, 0xFF0000);
    ParticleType_SetAlpha3(t, 1.0f, 0.6f, 0.2f);
    ParticleType_SetLife(t, life, life);
    return t;
}

// The engine's tables afresh, with the shape textures (records only without a device).
void Reset()
{
    static bool shapes = false;
    if (!shapes) {
        EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
        Particle_CreateDefaultShapes();
        shapes = true;
    }
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
    Random_SetSeed(1);
}

SBench Burst(int count)
{
    Reset();
    SBench b;
    b.type = MakeType(kLongLife);
    b.system = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(b.system, 128.0f, 128.0f, b.type, count);
    return b;
}

SBench Stream()
{
    Reset();
    SBench b;
    b.type = MakeType(60);
    b.system = ParticleSystem_Create(-1, true);
    const int32_t e = ParticleEmitter_Create(b.system);
    ParticleEmitter_SetRegion(b.system, e, 0.0f, 256.0f, 0.0f, 256.0f, 0, 0);
    ParticleEmitter_SetStream(b.system, e, b.type, 167);
    return b;
}

void StepAndDraw(bool device, const SBench& b)
{
    Frame(device, [&b] {
        ParticleSystem_Update(b.system);
        ParticleSystem_DrawIt(b.system);
    });
}

// The same arithmetic as one step and one draw, in one loop over a plain array.
void BareFrame(std::vector<CParticle>& particles, const CParticleType& t, D3DTexture* texture)
{
    const float z = 0.0f;
    for (CParticle& p : particles) {
        p.m_age++;
        p.m_xPrevious = p.m_x;
        p.m_yPrevious = p.m_y;
        p.m_speed = std::max(0.0f, p.m_speed + t.m_speedIncrement);
        p.m_direction += t.m_directionIncrement;
        p.m_angle += t.m_angleIncrement;
        const float d = p.m_direction * kPi / 180.0f, g = t.m_gravityDirection * kPi / 180.0f;
        const float vx = std::cos(d) * p.m_speed + std::cos(g) * t.m_gravity;
        const float vy = -std::sin(d) * p.m_speed - std::sin(g) * t.m_gravity;
        const float a = std::atan2(vy, vx) * 180.0f / kPi;
        p.m_direction = a <= 0.0f ? -a : 360.0f - a;
        p.m_direction -= std::floor(p.m_direction / 360.0f) * 360.0f;
        p.m_speed = std::sqrt(vx * vx + vy * vy);
        const auto random = uint32_t(p.m_random), age = uint32_t(p.m_age);
        const float pd = float((age + 3 * random) % 24) / 6.0f, ps = float((age + 4 * random) % 20) / 5.0f;
        const float D = (Particle_Wiggle(pd) * t.m_directionWiggle + p.m_direction) * kPi / 180.0f;
        const float S = Particle_Wiggle(ps) * t.m_speedWiggle + p.m_speed;
        p.m_x += std::cos(D) * S;
        p.m_y -= std::sin(D) * S;
        p.m_size = std::max(0.0f, p.m_size + t.m_sizeIncrement);
        const float lived = std::min(2.0f, 2.0f * float(p.m_age) / float(p.m_life));
        p.m_colour = lived < 1.0f
                         ? Colour_Merge(uint32_t(t.m_colour[0]), uint32_t(t.m_colour[1]), lived)
                         : Colour_Merge(uint32_t(t.m_colour[1]), uint32_t(t.m_colour[2]), lived - 1.0f);
        const float f = 2.0f * float(p.m_age) / float(p.m_life);
        p.m_alpha = f < 1.0f ? (1.0f - f) * t.m_alpha1 + f * t.m_alpha2
                             : (f - 1.0f) * t.m_alpha3 + (2.0f - f) * t.m_alpha2;

        const float po = float((age + 2 * random) % 16) / 4.0f, pz = float((age + random) % 16) / 4.0f;
        const float angle = p.m_angle + p.m_direction + Particle_Wiggle(po) * t.m_angleWiggle;
        const float size = Particle_Wiggle(pz) * t.m_sizeWiggle + p.m_size;
        const auto X = float(int32_t(p.m_x)), Y = float(int32_t(p.m_y));
        const float hx = 32.0f * size * t.m_xScale, hy = 32.0f * size * t.m_yScale;
        const uint32_t colour = uint32_t(std::clamp(int32_t(p.m_alpha * 255.0f), 0, 255)) << 24 | p.m_colour;
        const float theta = angle * kPi / 180.0f, c = std::cos(theta), s = std::sin(theta);
        const float dx[4] = {-hx, hx, hx, -hx}, dy[4] = {-hy, -hy, hy, hy};
        float xs[4], ys[4];
        for (int k = 0; k < 4; ++k) {
            xs[k] = X + c * dx[k] + s * dy[k];
            ys[k] = Y - s * dx[k] + c * dy[k];
        }
        auto* v =
            static_cast<SVertexTextured*>(VertexBuilder_AllocVertices(kPrimTriangleList, texture, 24, 6));
        v[0] = {0.0f, 0.0f, colour, xs[0], ys[0], z};
        v[1] = {1.0f, 0.0f, colour, xs[1], ys[1], z};
        v[2] = {1.0f, 1.0f, colour, xs[2], ys[2], z};
        v[3] = v[2];
        v[4] = {0.0f, 1.0f, colour, xs[3], ys[3], z};
        v[5] = v[0];
    }
}

// CPU seconds of one frame of `b`, averaged over `frames` after a warm-up.
double TimeFrames(bool device, const SBench& b, int frames)
{
    for (int i = 0; i < kWarmFrames; i++)
        StepAndDraw(device, b);
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < frames; i++)
        StepAndDraw(device, b);
    return (ThreadCpuSeconds() - start) / frames;
}

double TimeBare(bool device, int count)
{
    const SBench b = Burst(count);
    std::vector<CParticle> particles = ParticleSystem_Get(b.system)->m_particles;
    const CParticleType type = *ParticleType_Get(b.type);
    // Without a device nothing is bound, only compared.
    D3DTexture* texture = device ? GR_D3D_GetWhiteTexture() : reinterpret_cast<D3DTexture*>(uintptr_t(0x100));
    constexpr int kWarm = kWarmFrames, kFrames = 20;
    double start = 0.0;
    for (int i = 0; i < kWarm + kFrames; i++) {
        if (i == kWarm) start = ThreadCpuSeconds();
        Frame(device, [&] { BareFrame(particles, type, texture); });
    }
    return (ThreadCpuSeconds() - start) / kFrames;
}

// Times the benchmark's own frames, reporting the heap's growth over them.
void RunFrames(benchmark::State& state, bool device, const SBench& b)
{
    for (int i = 0; i < kWarmFrames; i++)
        StepAndDraw(device, b);
    const int64_t heap = MemoryManager::GetStats().bytesInUse;
    double spent = 0.0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        StepAndDraw(device, b);
        spent += ThreadCpuSeconds() - start;
    }
    state.counters["heap_bytes"] = double(MemoryManager::GetStats().bytesInUse - heap);
    state.counters["alive"] = ParticleSystem_CountParticles(b.system);
    state.counters["ms"] = state.iterations() > 0 ? spent / double(state.iterations()) * 1e3 : 0.0;
    state.SetItemsProcessed(state.iterations() * int64_t(ParticleSystem_CountParticles(b.system)));
}

void RunBurst(benchmark::State& state, bool device)
{
    const int count = int(state.range(0));
    const double bare = TimeBare(device, count);
    const double tenThousand = TimeFrames(device, Burst(10000), 20);
    const SBench b = Burst(count);
    RunFrames(state, device, b);
    const double mine = state.counters["ms"] / 1e3;
    state.counters["bare_ms"] = bare * 1e3;
    state.counters["vs_bare"] = mine / bare;
    state.counters["vs_10k"] = mine / tenThousand;
}

void RunStream(benchmark::State& state, bool device)
{
    const double burst = TimeFrames(device, Burst(10000), 20);
    RunFrames(state, device, Stream());
    state.counters["vs_burst"] = state.counters["ms"] / 1e3 / burst;
}

void BM_ParticlesBuilderOnly(benchmark::State& state)
{
    RunBurst(state, false);
}

void BM_ParticleStreamBuilderOnly(benchmark::State& state)
{
    RunStream(state, false);
}

bool StartDevice(benchmark::State& state)
{
    if (Bench_StartDevice(kSize, "particle bench")) return true;
    state.SkipWithError("no window or graphics device (is DISPLAY set?)");
    return false;
}

void BM_ParticlesPerFrame(benchmark::State& state)
{
    if (StartDevice(state)) RunBurst(state, true);
}

void BM_ParticleStreamPerFrame(benchmark::State& state)
{
    if (StartDevice(state)) RunStream(state, true);
}

// Device-less benchmarks first: once the device starts it stays for the program.
BENCHMARK(BM_ParticlesBuilderOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleStreamBuilderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticlesPerFrame)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleStreamPerFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
