// The collision pass and the tree queries over a room of 10,000 moving instances: 16 x 16
// boxes at random places of a 4096 x 4096 room, random speeds, wrapping at the edges, their
// object with a collision event against itself; and the pass over a room ten times as big
// (100,000 instances in 12,800 x 12,800, as crowded). The game is written with the game
// writer and loaded through the normal start-up.
// BM_CollisionPass/<instances>: the time is one step's refresh of boxes and tree plus
// HandleCollision; its "vs_motion" counter is that over the same step's motion pass alone
// (friction, gravity, path, new position), timed in the same run, and "us_per_1k" the time
// per thousand instances, equal for both rooms when the pass scales linearly.
// BM_RectangleQuery: collision_rectangle over those instances, 64 x 64 rectangles at random
// places, through the tree; its "vs_walk" counter is the cost of the same queries answered
// by testing every instance, over the tree's.
#include "../thread_clock.h"
#include "bench_room.h"
#include "room/collision_queries.h"
#include "room/collision_tree.h"
#include "room/instance.h"
#include "room/movement.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kInstances = 10000;
constexpr int kRoomSize = 4096;
constexpr int kCrowdInstances = 100000;
constexpr int kCrowdRoomSize = 12800;
constexpr int kQueries = 1000;

// The game loaded once with both rooms; `Room` starts one of them.
class CMovingRoom
{
  public:
    explicit CMovingRoom(int32_t roomIndex)
    {
        std::mt19937 random(7);
        if (roomIndex == 0) {
            std::mt19937 crowd(13);
            BenchRoom_Start(
                TestGame()
                    .Sprite(BenchRoom_BoxSprite())
                    .Object("o_mover", {SEventCode::Collision("o_mover", "")}, {.sprite = 0})
                    .Room("r0", BenchRoom_Scatter("o_mover", kInstances, kRoomSize - 16, random),
                          {.width = kRoomSize, .height = kRoomSize})
                    .Room("r1", BenchRoom_Scatter("o_mover", kCrowdInstances, kCrowdRoomSize - 16, crowd),
                          {.width = kCrowdRoomSize, .height = kCrowdRoomSize}),
                &m_room);
        } else {
            m_room.CopyFrom(Room_Find(roomIndex), false, true);
        }
        Activate();
        std::uniform_real_distribution<float> speed(-3.0f, 3.0f);
        for (CInstance* i = m_room.m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext) {
            i->SetHSpeed(speed(random));
            i->SetVSpeed(speed(random));
        }
        HandleCollision();
    }

    // Makes this room the current one, its instances alone filling a new tree.
    void Activate()
    {
        if (g_Run.currentRoom == &m_room) return;
        CollisionTree_Reset();
        Run_SetCurrentRoom(&m_room);
        CollisionTree_Rebuild(false);
        HandleCollision();
    }

    // The step's motion pass.
    void Motion()
    {
        for (CInstance* i = m_room.m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext) {
            i->m_xPrevious = i->m_x;
            i->m_yPrevious = i->m_y;
            i->ApplyFrictionGravity();
            i->FollowPath();
            i->SetPosition(i->m_x + i->m_hspeed, i->m_y + i->m_vspeed);
        }
    }

    // What the game's own step code does to keep them in the room.
    void Wrap()
    {
        for (CInstance* i = m_room.m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
            Command_MoveWrap(i, true, true, 0.0f);
    }

    CRoom m_room;
};

CMovingRoom& Room(int32_t instances)
{
    static CMovingRoom room(0); // loads the game
    if (instances == kCrowdInstances) {
        static CMovingRoom crowd(1);
        crowd.Activate();
        return crowd;
    }
    room.Activate();
    return room;
}

void BM_CollisionPass(benchmark::State& state)
{
    CMovingRoom& room = Room(int32_t(state.range(0)));
    double motion = 0, collision = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        room.Motion();
        const double t1 = ThreadCpuSeconds();
        HandleCollision();
        const double t2 = ThreadCpuSeconds();
        room.Wrap();
        motion += t1 - t0;
        collision += t2 - t1;
        state.SetIterationTime(t2 - t1);
    }
    state.counters["vs_motion"] = collision / motion;
    state.counters["us_per_1k"] = collision / double(std::max<int64_t>(state.iterations(), 1)) * 1e6 /
                                  (double(state.range(0)) / 1000.0);
}
BENCHMARK(BM_CollisionPass)->Arg(kInstances)->Arg(kCrowdInstances)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RectangleQuery(benchmark::State& state)
{
    CMovingRoom& room = Room(kInstances);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(0.0f, float(kRoomSize - 64));
    std::vector<std::pair<float, float>> corners(kQueries);
    for (auto& c : corners)
        c = {place(random), place(random)};
    const int32_t object = room.m_room.m_active.m_pFirst->m_objectIndex;
    std::vector<CInstance*> hits;
    hits.reserve(256);
    CollisionTree_RefreshDirty();
    double tree = 0, walk = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        size_t treeHits = 0;
        for (auto [x, y] : corners) {
            hits.clear();
            Command_CollisionRectangle(nullptr, x, y, x + 64, y + 64, object, false, false, &hits);
            treeHits += hits.size();
        }
        const double t1 = ThreadCpuSeconds();
        size_t walkHits = 0;
        for (auto [x, y] : corners) {
            hits.clear();
            for (CInstance* i = room.m_room.m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
                if (i->CollisionRectangle(x, y, x + 64, y + 64, false)) hits.push_back(i);
            walkHits += hits.size();
        }
        const double t2 = ThreadCpuSeconds();
        if (treeHits != walkHits) state.SkipWithError("the tree and the walk found different instances");
        tree += t1 - t0;
        walk += t2 - t1;
        state.SetIterationTime(t1 - t0);
    }
    state.counters["vs_walk"] = walk / tree;
}
BENCHMARK(BM_RectangleQuery)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
