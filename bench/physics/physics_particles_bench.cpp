// Physics particles: 5,000 particles of radius 4 pixels at scale 0.1 m per pixel poured into
// a static box of four wall bodies and left to settle for 600 frames (10 s) first.
// BM_ParticleUpdate: one PhysicsWorldUpdate of one sub-step (update speed 60 at 60 frames a
// second) of the settled pool; "heap_growth" is what the engine's heap gained over the timed
// updates, "fastest_m_per_s" the fastest particle's speed after them (near 0: the pool is at
// rest). Its "bodies_only" counter is the same update of the same world with the particle
// system emptied, timed in the same run.
// BM_ParticleDraw: physics_particle_draw's work for the 5,000 (CPhysicsWorld::DrawParticles
// with a 2 x 2 sprite frame, every particle selected), batches formed and dropped without a
// device; "vs_bare" is its time over that of the bare vertex-builder loop of the same quads.
#include "../draw/draw_bench.h"
#include "../room/bench_room.h"
#include "physics/physics_world.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kParticles = 5000;
constexpr int kSettleFrames = 600;

TestGame BenchGame()
{
    TestGame game;
    game.Sprite(BenchRoom_BoxSprite());
    SObjectPhysics wall;
    wall.enabled = true;
    wall.density = 0.0f;
    wall.vertices = {{0.0f, 0.0f}, {16.0f, 0.0f}, {16.0f, 16.0f}, {0.0f, 16.0f}};
    game.Object("o_wall", {}, {.sprite = 0, .physics = wall});
    std::vector<SRoomInstance> walls;
    auto add = [&walls](int32_t x, int32_t y, float xscale, float yscale) {
        SRoomInstance w("o_wall", x, y);
        w.scaleX = xscale;
        w.scaleY = yscale;
        walls.push_back(w);
    };
    add(84, 900, 52.0f, 1.0f); // the floor, 832 pixels wide
    add(84, 0, 1.0f, 56.25f);  // the side walls, 900 pixels high
    add(900, 0, 1.0f, 56.25f);
    SRoomOptions options;
    options.width = options.height = 1000;
    options.physics = true;
    game.Room("r_pool", walls, options);
    return game;
}

// The settled pool, made once.
CPhysicsWorld* Pool()
{
    static CRoom room;
    static CPhysicsWorld* world = nullptr;
    if (world != nullptr) return world;
    BenchRoom_Start(BenchGame(), &room);
    world = room.m_pPhysicsWorld;
    world->m_updateSpeed = 60;
    world->m_particles.m_radius = 0.4f;
    world->m_particles.m_maxCount = kParticles;
    world->BeginParticleGroup(1, 0, 500, 600, 0, 0, 0, 0, 0xFFFFFF, 1, 1, 0);
    world->SetParticleGroupBox(380, 260);
    world->EndParticleGroup();
    for (int frame = 0; frame < kSettleFrames; ++frame)
        PhysicsWorldUpdate(world, 60, false);
    return world;
}

void BM_ParticleUpdate(benchmark::State& state)
{
    CPhysicsWorld* world = Pool();
    if (world->m_particles.Count() != kParticles) state.SkipWithError("the pool is not full");
    const int64_t heap = MemoryManager::GetStats().bytesInUse;
    double ours = 0;
    int64_t updates = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        PhysicsWorldUpdate(world, 60, false);
        const double t1 = ThreadCpuSeconds();
        ours += t1 - t0;
        ++updates;
        state.SetIterationTime(t1 - t0);
    }
    state.counters["heap_growth"] = double(MemoryManager::GetStats().bytesInUse - heap);
    float fastest = 0.0f;
    for (const b2Vec2& v : world->m_particles.m_velocity)
        fastest = std::max(fastest, v.Length());
    state.counters["fastest_m_per_s"] = fastest;

    // The same world's bodies alone, from a copy of the room without particles.
    CRoom bodies;
    bodies.CopyFrom(Room_Find(0), false, true);
    CPhysicsWorld* alone = bodies.m_pPhysicsWorld;
    alone->m_updateSpeed = 60;
    const double t0 = ThreadCpuSeconds();
    for (int64_t i = 0; i < updates; ++i)
        PhysicsWorldUpdate(alone, 60, false);
    state.counters["bodies_only_us"] = 1e6 * (ThreadCpuSeconds() - t0) / double(std::max<int64_t>(updates, 1));
    state.counters["ms_per_update"] = 1e3 * ours / double(std::max<int64_t>(updates, 1));
}
BENCHMARK(BM_ParticleUpdate)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ParticleDraw(benchmark::State& state)
{
    const CPhysicsWorld* world = Pool();
    SBenchSprite sprite;
    D3DTexture* texture = Texture_GetForDraw(sprite.entry.textureId, false, false, false, true)->device;
    Frame(false, [&] { world->DrawParticles(0xFFFFFFFF, 0, &sprite.sprite, 0); }); // the batch grows once
    double ours = 0, bare = 0;
    const int64_t heap = MemoryManager::GetStats().bytesInUse;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        Frame(false, [&] { world->DrawParticles(0xFFFFFFFF, 0, &sprite.sprite, 0); });
        const double t1 = ThreadCpuSeconds();
        Frame(false, [&] { Bench_BareQuads(texture, kParticles); });
        const double t2 = ThreadCpuSeconds();
        ours += t1 - t0;
        bare += t2 - t1;
        state.SetIterationTime(t1 - t0);
    }
    state.counters["vs_bare"] = ours / bare;
    state.counters["heap_growth"] = double(MemoryManager::GetStats().bytesInUse - heap);
}
BENCHMARK(BM_ParticleDraw)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
