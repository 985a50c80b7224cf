// The physics world's update against a bare Box2D world, and the binding of a room's bodies.
// BM_WorldUpdate/<sub-steps>: 1,000 dynamic 16 x 16 boxes dropped into a static container
// (scale 0.1 m per pixel, all in physics group 1, so they collide without collision events
// and no script runs), 360 frames of PhysicsWorldUpdate at 60 frames per second with the
// update speed 60 x sub-steps and 10 iterations. Its "vs_bare" counter is that time over
// the same bodies stepped by a bare b2World (copied from the room's world before its first
// step, in the same order) over the same simulated time, timed in the same run;
// "heap_growth" the bytes the engine's heap gained between frame 240 (the pile has settled and
// the contact records have grown to it) and frame 360.
// BM_BindRoom: starting a room of 2,000 instances of four objects that all have collision
// events with each other, each instance's body bound as the room is made.
#include "../room/bench_room.h"
#include "../thread_clock.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "room/instance.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 360;
constexpr int kColumns = 40;
constexpr int kRows = 25;
constexpr int kBindInstances = 2000;

SObjectPhysics Box(float density, int16_t group)
{
    SObjectPhysics p;
    p.enabled = true;
    p.shape = 1;
    p.density = density;
    p.group = group;
    p.vertices = {{0.0f, 0.0f}, {16.0f, 0.0f}, {16.0f, 16.0f}, {0.0f, 16.0f}};
    return p;
}

// Room 0: the container and its boxes. Room 1: the binding room.
TestGame BenchGame()
{
    TestGame game;
    game.Sprite(BenchRoom_BoxSprite());
    game.Object("o_box", {}, {.sprite = 0, .physics = Box(1.0f, 1)});
    game.Object("o_wall", {}, {.sprite = 0, .physics = Box(0.0f, 1)});
    std::vector<SRoomInstance> drop;
    auto wall = [&drop](int32_t x, int32_t y, float xscale, float yscale) {
        SRoomInstance w("o_wall", x, y);
        w.scaleX = xscale;
        w.scaleY = yscale;
        drop.push_back(w);
    };
    wall(84, 900, 52.0f, 1.0f); // the floor, 832 pixels wide
    wall(84, 0, 1.0f, 56.25f);  // the side walls, 900 pixels high
    wall(900, 0, 1.0f, 56.25f);
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
            drop.emplace_back("o_box", 110 + 19 * column, 100 + 19 * row);
    SRoomOptions options;
    options.width = options.height = 1000;
    options.physics = true;
    game.Room("r_drop", drop, options);

    std::vector<SRoomInstance> bind;
    const char* kinds[] = {"o_a", "o_b", "o_c", "o_d"};
    for (const char* kind : kinds) {
        std::vector<SEventCode> events;
        for (const char* other : kinds)
            events.push_back(SEventCode::Collision(other, ""));
        game.Object(kind, events, {.sprite = 0, .physics = Box(1.0f, 0)});
    }
    for (int i = 0; i < kBindInstances; ++i)
        bind.emplace_back(kinds[i % 4], 20 * (i % 100), 20 * (i / 100));
    options.width = options.height = 2000;
    game.Room("r_bind", bind, options);
    return game;
}

void LoadOnce()
{
    static bool loaded = false;
    if (loaded) return;
    static CRoom first; // the first room the start-up makes current
    BenchRoom_Start(BenchGame(), &first);
    loaded = true;
}

// A bare world with copies of the world's bodies, made in the order the world made them.
std::unique_ptr<b2World> BareCopy(const b2World& world)
{
    auto bare = std::make_unique<b2World>(world.GetGravity());
    std::vector<const b2Body*> bodies;
    for (const b2Body* b = world.GetBodyList(); b != nullptr; b = b->GetNext())
        bodies.insert(bodies.begin(), b); // the list holds the newest first
    for (const b2Body* b : bodies) {
        b2BodyDef def;
        def.type = b->GetType();
        def.position = b->GetPosition();
        def.angle = b->GetAngle();
        def.linearDamping = b->GetLinearDamping();
        def.angularDamping = b->GetAngularDamping();
        def.awake = b->IsAwake();
        b2Body* copy = bare->CreateBody(&def);
        for (const b2Fixture* f = b->GetFixtureList(); f != nullptr; f = f->GetNext()) {
            b2FixtureDef fixture;
            fixture.shape = f->GetShape();
            fixture.density = f->GetDensity();
            fixture.friction = f->GetFriction();
            fixture.restitution = f->GetRestitution();
            fixture.filter.groupIndex = f->GetFilterData().groupIndex;
            copy->CreateFixture(&fixture);
        }
    }
    return bare;
}

void BM_WorldUpdate(benchmark::State& state)
{
    LoadOnce();
    const int32_t subSteps = int32_t(state.range(0));
    double ours = 0, bare = 0;
    int64_t growth = 0;
    for (auto _ : state) {
        auto room = std::make_unique<CRoom>();
        room->CopyFrom(Room_Find(0), false, true);
        Run_SetCurrentRoom(room.get());
        CPhysicsWorld* world = room->m_pPhysicsWorld;
        world->m_updateSpeed = 60 * subSteps;
        std::unique_ptr<b2World> reference = BareCopy(*world->m_pWorld);

        const double t0 = ThreadCpuSeconds();
        int64_t settledHeap = 0;
        for (int frame = 1; frame <= kFrames; ++frame) {
            PhysicsWorldUpdate(world, 60, false);
            if (frame == 240) settledHeap = MemoryManager::GetStats().bytesInUse;
        }
        const double t1 = ThreadCpuSeconds();
        growth += MemoryManager::GetStats().bytesInUse - settledHeap;
        const float dt = 1.0f / float(60 * subSteps);
        for (int frame = 0; frame < kFrames * subSteps; ++frame)
            reference->Step(dt, 10, 10);
        const double t2 = ThreadCpuSeconds();

        ours += t1 - t0;
        bare += t2 - t1;
        state.SetIterationTime(t1 - t0);
        Run_SetCurrentRoom(nullptr);
    }
    state.counters["vs_bare"] = ours / bare;
    state.counters["heap_growth"] = double(growth) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_WorldUpdate)->Arg(1)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BindRoom(benchmark::State& state)
{
    LoadOnce();
    for (auto _ : state) {
        auto room = std::make_unique<CRoom>();
        const double t0 = ThreadCpuSeconds();
        room->CopyFrom(Room_Find(1), false, true);
        const double t1 = ThreadCpuSeconds();
        state.SetIterationTime(t1 - t0);
        if (room->m_pPhysicsWorld->m_pWorld->GetBodyCount() != kBindInstances)
            state.SkipWithError("not every instance got its body");
    }
}
BENCHMARK(BM_BindRoom)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
