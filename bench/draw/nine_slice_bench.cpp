// Nine-slice sprites through the vertex builder, before any device exists: batches are formed
// and dropped at flush, so the figures are the engine's own share.
// All stretch: 10,000 draws of a 32 x 32 frame with borders 8 at 64 x 48, nine quads each.
// Cached: 10,000 draws at one size of the same frame with a repeated centre, replayed from
// the cache built by the first. "vs_bare" is the CPU time over that of the bare builder loop
// writing the same number of vertices as six-vertex quads, timed in the same run.
#include "draw_bench.h"
#include "draw/nine_slice.h"
#include "value/gc.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kDraws = 10000;

// A 32 x 32 frame on a 64 x 64 page, with borders 8 on every side.
struct SNineSliceBench
{
    SNineSliceBench()
    {
        std::vector<uint8_t> pixels(64 * 64 * 4, 255);
        const int texture = Texture_CreateFromPixels(64, 64, pixels.data(), int(pixels.size()));
        entry = {0, 0, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(texture)};
        sprite.m_frames.push_back(&entry);
        sprite.m_numFrames = 1;
        sprite.m_width = sprite.m_height = 32;
        sprite.m_name = "bench";
        nine = new CNineSliceData();
        GC_AddRoot(nine);
        nine->m_left = nine->m_top = nine->m_right = nine->m_bottom = 8;
        nine->m_enabled = true;
        sprite.SetNineSliceData(nine);
    }
    ~SNineSliceBench() { sprite.m_frames.clear(); }

    TexturePageEntry entry;
    CSprite sprite;
    CNineSliceData* nine;
};

SNineSliceBench& Bench()
{
    static SNineSliceBench bench;
    return bench;
}

void DrawNineSlices(float width, float height)
{
    CSprite& sprite = Bench().sprite;
    for (int i = 0; i < kDraws; i++)
        sprite.DrawStretched(0, float(i & 255), float((i >> 8) & 255), width, height, 0xFFFFFF, 1.0f);
}

void Run(benchmark::State& state, int32_t centreMode, float width, float height)
{
    SNineSliceBench& b = Bench();
    b.nine->m_tileMode[4] = centreMode;
    b.nine->m_dirty = true;
    // One frame first: it builds the cache and tells how many quads a draw writes.
    b.sprite.DrawStretched(0, 0.0f, 0.0f, width, height, 0xFFFFFF, 1.0f);
    const int quadsPerDraw = centreMode == 0 ? 9 : int(b.nine->m_cache.size() / 6);
    VertexBuilder_Flush();
    const int32_t builds = b.nine->m_cacheBuilds;
    constexpr int kBareFrames = 20;
    double bare = ThreadCpuSeconds();
    for (int frame = 0; frame < kBareFrames; frame++)
        Frame(false, [quadsPerDraw] {
            // Any non-null texture: without a device it is compared, never bound.
            Bench_BareQuads(reinterpret_cast<D3DTexture*>(uintptr_t(0x100)), kDraws * quadsPerDraw);
        });
    bare = (ThreadCpuSeconds() - bare) / kBareFrames;
    double spent = 0.0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        Frame(false, [width, height] { DrawNineSlices(width, height); });
        spent += ThreadCpuSeconds() - start;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kDraws));
    state.counters["quads_per_draw"] = quadsPerDraw;
    state.counters["rebuilds"] = b.nine->m_cacheBuilds - builds;
    state.counters["bare_ms"] = bare * 1e3;
    state.counters["vs_bare"] = state.iterations() > 0 ? spent / double(state.iterations()) / bare : 0.0;
}

void BM_NineSliceStretchBuilderOnly(benchmark::State& state)
{
    Run(state, 0, 64.0f, 48.0f);
}

void BM_NineSliceCachedRepeatBuilderOnly(benchmark::State& state)
{
    Run(state, 1, 64.0f, 64.0f);
}

BENCHMARK(BM_NineSliceStretchBuilderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NineSliceCachedRepeatBuilderOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
