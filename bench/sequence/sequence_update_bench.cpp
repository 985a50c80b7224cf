// The per-step sequence update on a room of 100 sequence elements, each playing a looping
// sequence of 20 graphic tracks with "position", "rotation", "scale" and "blend_multiply"
// tracks of 8 linear keyframes.
// BM_SequenceUpdateAll: CPU time of one Sequence_UpdateAll with the heads moving ("moving_ms",
// target at most 1 ms) and, in the same run, with speed scale 0 so that the heads stand still
// ("still_ms"); "still_vs_moving" is their ratio, target at most 0.6.
#include "../room/bench_room.h"
#include "../thread_clock.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_lifecycle.h"
#include "sequence/sequence_manager.h"
#include "value/gc.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

namespace {

constexpr int kElements = 100;
constexpr int kTracks = 20;
constexpr int kKeyframes = 8;
constexpr float kLength = 120.0f;

// A parameter track of 8 keyframes over the sequence, one key per channel.
SSequenceTrack Parameter(const char* type, const char* name, int32_t subType, int channels, int track)
{
    SSequenceTrack t{.type = type, .name = name, .subType = subType, .interpolation = 1};
    for (int k = 0; k < kKeyframes; ++k) {
        SSequenceKeyframe keyframe{.frame = float(k) * kLength / kKeyframes, .length = 1};
        for (int c = 0; c < channels; ++c)
            keyframe.keys.push_back({.channel = c,
                                     .value = int32_t(0xFF000000u | uint32_t(k * 30)),
                                     .real = float((k * 7 + c * 3 + track) % 50)});
        t.keyframes.push_back(keyframe);
    }
    return t;
}

TestGame UpdateGame()
{
    SSequence sequence{.loopmode = 1, .playbackSpeed = 60, .length = kLength};
    for (int i = 0; i < kTracks; ++i) {
        SSequenceTrack graphic{.type = "GraphicTrack",
                               .keyframes = {{.frame = 0, .length = kLength, .keys = {{.value = 0}}}}};
        graphic.subTracks = {
            Parameter("RealTrack", "position", 14, 2, i), Parameter("RealTrack", "rotation", 8, 1, i),
            Parameter("RealTrack", "scale", 15, 2, i), Parameter("ColourTrack", "blend_multiply", 10, 1, i)};
        sequence.tracks.push_back(graphic);
    }
    SRoomLayer layer{.name = "Seq", .depth = 0, .type = ELayerType::Assets};
    for (int e = 0; e < kElements; ++e)
        layer.sequences.push_back({.index = 0, .x = e * 6, .y = e * 4, .frame = float(e)});
    TestGame game;
    game.Sprite(BenchRoom_BoxSprite());
    game.Sequence(sequence);
    game.Room("r", {}, {.layers = {layer}});
    return game;
}

void SetSpeedScales(CRoom* room, float scale)
{
    for (int32_t id : room->m_sequenceElementIds) {
        auto* element = static_cast<CLayerSequenceElement*>(Layer_FindElement(room, id, nullptr));
        if (CSequenceInstance* instance = g_SequenceManager.GetInstance(element->m_instanceIndex))
            instance->m_speedScale = scale;
    }
}

void BM_SequenceUpdateAll(benchmark::State& state)
{
    static CRoom room;
    static const bool started = [] {
        BenchRoom_Start(UpdateGame(), &room);
        room.StartLayerElements();
        return room.m_sequenceElementIds.size() == size_t(kElements);
    }();
    if (!started) {
        state.SkipWithError("the room did not start its sequence elements");
        return;
    }
    GC_SetEnabled(false);
    Sequence_UpdateAll(); // the evaluation trees are made once
    double moving = 0.0, still = 0.0;
    for (auto _ : state) {
        SetSpeedScales(&room, 1.0f);
        const double t0 = ThreadCpuSeconds();
        Sequence_UpdateAll();
        const double t1 = ThreadCpuSeconds();
        SetSpeedScales(&room, 0.0f);
        Sequence_UpdateAll();
        const double t2 = ThreadCpuSeconds();
        moving += t1 - t0;
        still += t2 - t1;
    }
    const double n = double(state.iterations());
    state.counters["moving_ms"] = moving / n * 1e3;
    state.counters["still_ms"] = still / n * 1e3;
    state.counters["still_vs_moving"] = moving > 0.0 ? still / moving : 0.0;
}
BENCHMARK(BM_SequenceUpdateAll)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
