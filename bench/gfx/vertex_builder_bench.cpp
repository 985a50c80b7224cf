// 100,000 textured quads per frame through the vertex builder: reserve, write six vertices,
// and let the builder batch and submit them. Reported as vertices per second.
// BM_TexturedQuadsBuilderOnly runs before any device exists, so batches are formed and
// dropped at flush: the engine's own share. BM_TexturedQuadsPerFrame submits to a real
// device; under a software renderer its CPU time includes the driver's vertex work, which
// a hardware device does on the GPU. The quads are one pixel each to keep rasterising small.
#include "bench_device.h"
#include "gfx/frame.h"
#include "gfx/graphics_device.h"
#include "gfx/texture_backend.h"
#include "gfx/vertex_builder.h"

#include <benchmark/benchmark.h>

namespace {

struct SVertex24
{
    float u, v;
    uint32_t colour;
    float x, y, z;
};

void SubmitQuads(int quads, D3DTexture* texture)
{
    for (int i = 0; i < quads; i++) {
        auto* v = static_cast<SVertex24*>(VertexBuilder_AllocVertices(kPrimTriangleList, texture, 24, 6));
        float x = float(i & 255), y = float((i >> 8) & 255);
        v[0] = {0, 0, 0xFFFFFFFFu, x, y, 0};
        v[1] = {1, 0, 0xFFFFFFFFu, x + 1, y, 0};
        v[2] = {0, 1, 0xFFFFFFFFu, x, y + 1, 0};
        v[3] = v[1];
        v[4] = {1, 1, 0xFFFFFFFFu, x + 1, y + 1, 0};
        v[5] = v[2];
    }
}

void BM_TexturedQuadsBuilderOnly(benchmark::State& state)
{
    const int quads = int(state.range(0));
    // Any non-null texture: without a device nothing is bound, only compared.
    auto* texture = reinterpret_cast<D3DTexture*>(uintptr_t(0x100));
    for (auto _ : state) {
        SubmitQuads(quads, texture);
        VertexBuilder_Flush();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(quads) * 6);
}

void BM_TexturedQuadsPerFrame(benchmark::State& state)
{
    if (!Bench_StartDevice(256, "vertex builder bench")) {
        state.SkipWithError("no window or graphics device (is DISPLAY set?)");
        return;
    }
    const int quads = int(state.range(0));
    D3DTexture* texture = GR_D3D_GetWhiteTexture();
    for (auto _ : state) {
        Start_Frame();
        SubmitQuads(quads, texture);
        GR_D3D_EndScene(); // submits the last batch; no present, no frame pacing
    }
    state.SetItemsProcessed(state.iterations() * int64_t(quads) * 6);
    state.counters["draws/frame"] = double(VertexBuilder_GetStats().draws);
}

BENCHMARK(BM_TexturedQuadsBuilderOnly)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TexturedQuadsPerFrame)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
