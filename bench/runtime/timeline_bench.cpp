// The step's timeline pass (Run_HandleTimelines) over 1,000 instances that each play a
// timeline of N moments, none of them due: every instance's position lies between two
// moments, so each step only searches and moves the position. The game is written with the
// game writer and loaded through the normal chunk pass. BM_TimelinePass/10000 is the target
// (at most 0.25 ms per step); /10 beside it shows what the searches over the long timeline
// add. Positions go back to their start outside the timed part before they reach a moment.
#include "../room/bench_room.h"
#include "../thread_clock.h"
#include "room/instance.h"
#include "runtime/game_step.h"
#include "sequence/timeline.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kInstances = 1000;
constexpr int32_t kSpacing = 1000;       // steps between moments
constexpr int kStepsBetweenResets = 500; // fewer than the gap left before the next moment

STimeline Timeline(const char* name, int32_t moments)
{
    STimeline timeline{.name = name};
    for (int32_t m = 0; m < moments; ++m)
        timeline.moments.push_back({m * kSpacing, "exit.i"});
    return timeline;
}

// Timeline 0 has 10 moments, timeline 1 10,000.
class CTimelineRoom
{
  public:
    CTimelineRoom()
    {
        std::mt19937 random(11);
        BenchRoom_Start(TestGame()
                            .Timeline(Timeline("tl_short", 10))
                            .Timeline(Timeline("tl_long", 10000))
                            .Object("o_player")
                            .Room("r0", BenchRoom_Scatter("o_player", kInstances, 1000, random)),
                        &m_room);
        for (CInstance* i = m_room.m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
            i->m_instanceFlags |= INSTF_TIMELINE_RUNNING;
    }

    // Every instance plays the timeline, each a few steps after a moment of its own.
    void Start(int32_t timeline)
    {
        std::mt19937 random(5);
        std::uniform_int_distribution<int32_t> moment(0, TimeLine_Get(timeline)->GetMomentCount() - 1),
            offset(1, 20);
        m_starts.clear();
        for (CInstance* i = m_room.m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext) {
            i->SetTimelineIndex(timeline);
            m_starts.push_back(float(moment(random) * kSpacing + offset(random)));
        }
        Reset();
    }

    void Reset()
    {
        size_t k = 0;
        for (CInstance* i = m_room.m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext, ++k) {
            i->SetTimelinePosition(m_starts[k]);
            i->SetTimelinePositionPrevious(m_starts[k]);
        }
    }

    CRoom m_room;
    std::vector<float> m_starts;
};

void BM_TimelinePass(benchmark::State& state)
{
    static CTimelineRoom room;
    const int32_t timeline = state.range(0) == 10 ? 0 : 1;
    room.Start(timeline);
    int steps = 0;
    for (auto _ : state) {
        if (++steps == kStepsBetweenResets) {
            room.Reset();
            steps = 0;
        }
        const double t0 = ThreadCpuSeconds();
        Run_HandleTimelines();
        state.SetIterationTime(ThreadCpuSeconds() - t0);
    }
    state.counters["moments"] = double(TimeLine_Get(timeline)->GetMomentCount());
}
BENCHMARK(BM_TimelinePass)->Arg(10)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
