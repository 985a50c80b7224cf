// Curve and track evaluation on data that does not change between calls.
// BM_ChannelEvaluate/0..2: CAnimCurveChannel::Evaluate on a 64-point linear, a 16-point
// smooth and a 16-point bezier channel at 4,096 positions, timed beside a binary search and
// a linear interpolation over a copy of the same samples in one plain array (the baseline);
// the "vs_array" counter is ours over that. Target: at most 1.5.
// BM_EvaluateChannel/0..1: 4,000 CSequenceParameterTrack::EvaluateChannel calls, two channels
// on each of 2,000 real tracks of 32 curve keyframes, their tables built before timing and
// their stores unchanged; the keyframes' curves are two-point linear (/0, 64 samples a row)
// or three-point smooth (/1, 1,056 samples a row, 34 MB of tables in all). Target: at most
// 0.5 ms CPU an iteration.
#include "../thread_clock.h"
#include "sequence/anim_curve.h"
#include "sequence/parameter_track.h"
#include "value/gc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kPositions = 4096;

std::vector<float> Positions(uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> positions(kPositions);
    for (float& x : positions)
        x = unit(random);
    return positions;
}

CAnimCurveChannel* NewChannel(int32_t type, int points)
{
    auto* channel = new CAnimCurveChannel();
    channel->m_type = type;
    std::vector<CCurvePoint*> made;
    for (int i = 0; i < points; ++i) {
        auto* p = new CCurvePoint();
        p->m_posx = float(i) / float(points - 1);
        p->m_value = std::sin(float(i) * 0.7f) * 10.0f;
        p->m_outX = 0.02f;
        p->m_inX = -0.02f;
        made.push_back(p);
    }
    channel->SetPoints(made.data(), points);
    GC_AddRoot(channel);
    return channel;
}

// The baseline: the last sample at or before x by binary search, then a lerp to the next; a
// call like Evaluate.
[[gnu::noinline]] float ArrayEvaluate(const std::vector<SCurveSample>& s, float x)
{
    x = std::clamp(x, 0.0f, 1.0f);
    auto next = std::upper_bound(s.begin() + 1, s.end() - 1, x, [](float v, const SCurveSample& a) { return v < a.x; });
    const SCurveSample& a = *(next - 1);
    const SCurveSample& b = *next;
    return a.x == b.x ? a.y : (x - a.x) / (b.x - a.x) * (b.y - a.y) + a.y;
}

void BM_ChannelEvaluate(benchmark::State& state)
{
    static const int32_t kTypes[] = {ANIMCURVE_LINEAR, ANIMCURVE_SMOOTH, ANIMCURVE_BEZIER};
    static const int kPoints[] = {64, 16, 16};
    CAnimCurveChannel* channel = NewChannel(kTypes[state.range(0)], kPoints[state.range(0)]);
    channel->Evaluate(0.5f); // samples made once
    const std::vector<SCurveSample> copy(channel->m_samples, channel->m_samples + channel->m_sampleCount);
    const std::vector<float> positions = Positions(7);
    double ours = 0.0, array = 0.0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        float sum = 0.0f;
        for (float x : positions)
            sum += channel->Evaluate(x);
        const double t1 = ThreadCpuSeconds();
        float check = 0.0f;
        for (float x : positions)
            check += ArrayEvaluate(copy, x);
        const double t2 = ThreadCpuSeconds();
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(check);
        ours += t1 - t0;
        array += t2 - t1;
    }
    state.counters["samples"] = channel->m_sampleCount;
    state.counters["vs_array"] = array > 0.0 ? ours / array : 0.0;
    GC_RemoveRoot(channel);
}
BENCHMARK(BM_ChannelEvaluate)->Arg(0)->Arg(1)->Arg(2);

constexpr int kTracks = 2000;
constexpr int kKeyframes = 32;
constexpr int kCurves = 8;
// /0: two-point linear curves (2 samples a keyframe); /1: three-point smooth ones (33).
constexpr int32_t kCurveTypes[] = {ANIMCURVE_LINEAR, ANIMCURVE_SMOOTH};
constexpr int kCurvePoints[] = {2, 3};

void BM_EvaluateChannel(benchmark::State& state)
{
    std::vector<CAnimCurve*> curves;
    for (int c = 0; c < kCurves; ++c) {
        CAnimCurve* curve = g_AnimCurveManager.CreateCurve();
        CAnimCurveChannel* channels[2] = {NewChannel(kCurveTypes[state.range(0)], kCurvePoints[state.range(0)]),
                                          NewChannel(kCurveTypes[state.range(0)], kCurvePoints[state.range(0)])};
        curve->SetChannels(channels, 2);
        curves.push_back(curve);
    }
    std::vector<CSequenceRealTrack*> tracks;
    for (int t = 0; t < kTracks; ++t) {
        auto* track = static_cast<CSequenceRealTrack*>(SequenceTrack_New(TRACK_REAL, true));
        track->m_interpolation = 1;
        GC_AddRoot(track);
        auto* store = KeyframeStore_As<CRealTrackKey>(track->m_keyframeStore);
        for (int k = 0; k < kKeyframes; ++k) {
            auto* map = new Keyframe<CRealTrackKey*>::ChannelMap(1);
            for (int32_t channel = 0; channel < 2; ++channel) {
                auto* key = new CRealTrackKey();
                key->m_channel = channel;
                key->m_curve = curves[size_t((t + k + channel) % kCurves)]->m_id;
                map->Insert(channel, key);
            }
            store->AddKeyframe(float(k * 10), 10.0f, false, false, map);
        }
        tracks.push_back(track);
    }
    const std::vector<float> positions = Positions(11);
    float value = 0.0f;
    for (CSequenceRealTrack* track : tracks)
        for (int32_t channel = 0; channel < 2; ++channel)
            track->EvaluateChannel(channel, 0.0, 320.0, &value); // tables built before timing
    size_t next = 0;
    for (auto _ : state) {
        float sum = 0.0f;
        for (CSequenceRealTrack* track : tracks) {
            const double position = double(positions[next++ % positions.size()]) * 320.0;
            for (int32_t channel = 0; channel < 2; ++channel) {
                track->EvaluateChannel(channel, position, 320.0, &value);
                sum += value;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["samples_per_row"] = tracks[0]->SampleCount(0);
    for (CSequenceRealTrack* track : tracks)
        GC_RemoveRoot(track);
    g_AnimCurveManager.Clear();
}
BENCHMARK(BM_EvaluateChannel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
