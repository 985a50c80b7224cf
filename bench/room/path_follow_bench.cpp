// Path following: the motion pass over 10,000 instances that follow closed paths (restarting
// at the end), against the same pass over 10,000 instances of the same object moving by
// speed and direction without paths, timed side by side in each iteration. The game is
// written with the game writer and loaded through the normal start-up; half of its room's
// instances take a path, the other half a speed and direction.
// BM_PathFollowing/0 uses a straight square, /1 a smooth eight-point loop at precision 4 (a
// few hundred interpolated points), /2 an open zigzag of 400 points with their own speed
// factors, run back and forth (end action reverse). On those every instance starts at the
// path's start at one speed, so all of them change pieces in the same step; /3 spreads them
// over a smooth ten-point star with point speeds, each at its own place, speed and way round,
// so that each changes pieces and axes at steps of its own. The time is the path half's
// pass; the "vs_motion" counter is that over the plain half's. Target: at most 2.
#include "../thread_clock.h"
#include "bench_room.h"
#include "room/instance.h"
#include "room/path.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kInstances = 10000;
constexpr int kRoomSize = 4096;

SPathDef Square()
{
    return {.name = "p_square", .closed = true, .points = {{0, 0}, {200, 0}, {200, 200}, {0, 200}}};
}

SPathDef Loop()
{
    return {.name = "p_loop",
            .kind = 1,
            .closed = true,
            .points = {{0, 0}, {150, -40}, {300, 0}, {340, 150}, {300, 300}, {150, 340}, {0, 300}, {-40, 150}}};
}

SPathDef Zigzag()
{
    SPathDef path{.name = "p_zigzag", .closed = false, .points = {}};
    for (int k = 0; k < 400; ++k)
        path.points.push_back({float(k) * 5.0f, float(k % 2) * 30.0f + float(k % 7), float(40 + k % 9 * 20)});
    return path;
}

SPathDef Star()
{
    SPathDef path{.name = "p_star", .kind = 1, .closed = true, .points = {}};
    for (int k = 0; k < 10; ++k) {
        const float angle = float(k) * 0.62831853f, radius = k % 2 == 0 ? 160.0f : 90.0f;
        path.points.push_back({radius * std::cos(angle), radius * std::sin(angle), float(60 + k * 9)});
    }
    return path;
}

// Restart on the closed paths, reverse on the open one.
constexpr int32_t kEndActions[] = {1, 1, 3, 1};
constexpr int32_t kSpread = 3; // the path whose instances start spread along it

class CPathRoom
{
  public:
    CPathRoom()
    {
        std::mt19937 random(7);
        BenchRoom_Start(TestGame()
                            .Sprite(BenchRoom_BoxSprite())
                            .Path(Square())
                            .Path(Loop())
                            .Path(Zigzag())
                            .Path(Star())
                            .Object("o_mover", {}, {.sprite = 0})
                            .Room("r0", BenchRoom_Scatter("o_mover", 2 * kInstances, kRoomSize - 400, random),
                                  {.width = kRoomSize, .height = kRoomSize}),
                        &m_room);
        for (CInstance* i = m_room.m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
            (m_onPath.size() < kInstances ? m_onPath : m_plain).push_back(i);
        std::uniform_real_distribution<float> direction(0.0f, 360.0f);
        for (CInstance* i : m_plain) {
            i->SetSpeed(3.0f);
            i->SetDirection(direction(random));
        }
    }

    // Every instance on the path, at speed 3 from the path's start relative to its own place,
    // or on the spread path anywhere along it at 1.5 to 4.5 either way.
    void StartPaths(int32_t path)
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> place(0.0f, 1.0f), speed(1.5f, 4.5f);
        for (CInstance* i : m_onPath) {
            i->StartPath(path, 3.0f, 1.0f, 0.0f, true, kEndActions[path]);
            if (path != kSpread) continue;
            i->SetPathPosition(place(random));
            i->SetPathSpeed(random() % 2 == 0 ? speed(random) : -speed(random));
        }
    }

    // The step's motion pass over some of the instances.
    static void Motion(const std::vector<CInstance*>& instances)
    {
        for (CInstance* i : instances) {
            i->ApplyFrictionGravity();
            i->FollowPath();
            i->SetPosition(i->m_x + i->m_hspeed, i->m_y + i->m_vspeed);
        }
    }

    CRoom m_room;
    std::vector<CInstance*> m_onPath, m_plain;
};

CPathRoom& Room()
{
    static CPathRoom room;
    return room;
}

void BM_PathFollowing(benchmark::State& state)
{
    CPathRoom& room = Room();
    room.StartPaths(int32_t(state.range(0)));
    double paths = 0, plain = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        CPathRoom::Motion(room.m_onPath);
        const double t1 = ThreadCpuSeconds();
        CPathRoom::Motion(room.m_plain);
        const double t2 = ThreadCpuSeconds();
        paths += t1 - t0;
        plain += t2 - t1;
        state.SetIterationTime(t1 - t0);
    }
    state.counters["vs_motion"] = paths / plain;
    state.counters["points"] = double(Path_Find(int32_t(state.range(0)))->Interpolated().size());
}
BENCHMARK(BM_PathFollowing)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
