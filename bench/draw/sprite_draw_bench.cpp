// Sprites and shapes per frame through the vertex builder.
// The *BuilderOnly benchmarks run before any device exists, so batches are formed and dropped
// at flush: the engine's own share. The *PerFrame ones submit to a real device; under a
// software renderer their CPU time includes the driver's vertex work.
// Sprite benchmarks: 100,000 CSprite::Draw calls of one 2 x 2 sprite on one page, half of
// them outside the view (culled). Their "vs_bare" counter is their CPU time over that of the
// bare vertex-builder loop of 100,000 quads, timed in the same run under the same conditions.
// Circle benchmarks: 10,000 filled circles at precision 64, reported as vertices per second.
#include "draw_bench.h"
#include "draw/draw_state.h"
#include "draw/primitives.h"
#include "draw/sprite.h"
#include "gfx/vertex_builder.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kSize = 256;
constexpr int kSprites = 100000;
constexpr int kCircles = 10000;

// Any non-null texture: without a device nothing is bound, only compared.
D3DTexture* BareTexture(bool device)
{
    return device ? GR_D3D_GetWhiteTexture() : reinterpret_cast<D3DTexture*>(uintptr_t(0x100));
}

void DrawSprites(CSprite& sprite)
{
    for (int i = 0; i < kSprites; i++) {
        // Odd calls land far outside the 256 x 256 view.
        const float x = (i & 1) != 0 ? 4000.0f : float((i >> 1) & 255);
        sprite.Draw(0.0f, x, float((i >> 9) & 255), 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    }
}

void RunSprites(benchmark::State& state, bool device)
{
    static SBenchSprite bench;
    VertexBuilder_ResetCounters();
    Frame(device, [] { DrawSprites(bench.sprite); });
    if (VertexBuilder_GetStats().allocCalls == 0) {
        state.SkipWithError("the sprite's page cannot be drawn");
        return;
    }
    constexpr int kBareFrames = 20;
    double bare = ThreadCpuSeconds();
    for (int frame = 0; frame < kBareFrames; frame++)
        Frame(device, [device] { Bench_BareQuads(BareTexture(device), kSprites); });
    bare = (ThreadCpuSeconds() - bare) / kBareFrames;
    double spent = 0.0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        Frame(device, [] { DrawSprites(bench.sprite); });
        spent += ThreadCpuSeconds() - start;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSprites));
    state.counters["bare_ms"] = bare * 1e3;
    state.counters["vs_bare"] = state.iterations() > 0 ? spent / double(state.iterations()) / bare : 0.0;
}

void RunCircles(benchmark::State& state, bool device)
{
    GR_Draw_SetCirclePrecision(64);
    for (auto _ : state) {
        Frame(device, [] {
            for (int i = 0; i < kCircles; i++)
                GR_Draw_Circle(float(i & 255), float((i >> 8) & 255), 4.0f, false);
        });
    }
    state.counters["vertices/s"] =
        benchmark::Counter(double(state.iterations()) * kCircles * 3 * 64, benchmark::Counter::kIsRate);
}

void BM_SpriteDrawBuilderOnly(benchmark::State& state)
{
    RunSprites(state, false);
}

void BM_FilledCirclesBuilderOnly(benchmark::State& state)
{
    RunCircles(state, false);
}

bool StartDevice(benchmark::State& state)
{
    if (Bench_StartDevice(kSize, "draw bench")) return true;
    state.SkipWithError("no window or graphics device (is DISPLAY set?)");
    return false;
}

void BM_SpriteDrawPerFrame(benchmark::State& state)
{
    if (StartDevice(state)) RunSprites(state, true);
}

void BM_FilledCirclesPerFrame(benchmark::State& state)
{
    if (StartDevice(state)) RunCircles(state, true);
}

// Device-less benchmarks first: once the device starts it stays for the program.
BENCHMARK(BM_SpriteDrawBuilderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilledCirclesBuilderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpriteDrawPerFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilledCirclesPerFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
