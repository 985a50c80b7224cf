// Vector sprites per frame through the vertex builder, before any device exists, so batches
// are formed and dropped at flush: the engine's own share.
// BM_VectorSpriteBuilderOnly: 100 CSprite::DrawVector calls of a one-frame sprite whose one
// subshape holds 1,000 fill triangles (a strip of 1,002 vertices) with a 500-edge fringe,
// anti-aliasing on: 600,000 vertices a frame. "frame_ms" is its CPU time per frame; "vs_bare"
// that over the time of a bare loop writing the same vertices into the builder in the same
// batches, timed in the same run.
#include "draw_bench.h"
#include "draw/vector_sprite.h"
#include "gamewriter/vector_sprite_writer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kDraws = 100;
constexpr int kColumns = 501; // two rows: 1,002 vertices, 1,000 triangles, 500 top edges
constexpr size_t kFringeVertices = 500 * 6;

SVectorData StripData()
{
    SVectorSubshape strip;
    for (int row = 0; row < 2; row++) {
        for (int c = 0; c < kColumns; c++) {
            strip.fillVertices.insert(strip.fillVertices.end(), {float(c) * 4.0f, float(row) * 40.0f});
            strip.fillFringeOffsets.insert(strip.fillFringeOffsets.end(), {0.0f, row == 0 ? -1.0f : 1.0f});
        }
    }
    for (int c = 0; c + 1 < kColumns; c++) {
        const int top = c, bottom = kColumns + c;
        strip.fillTriangles.insert(strip.fillTriangles.end(), {top, top + 1, bottom + 1, bottom + 1, bottom, top});
        strip.fillFringeEdges.insert(strip.fillFringeEdges.end(), {top, top + 1});
    }
    return {.items = {{.type = 1, .groups = {{.fills = {{.colour = 0xFF2080FF}}, .subshapes = {strip}}}}},
            .bounds = {0, 2000, 0, 40},
            .frames = {{.objects = {{}}}}};
}

void DrawFrame(CSprite& sprite)
{
    for (int i = 0; i < kDraws; i++)
        sprite.DrawVector(0, 0.0f, 0.0f, float(i & 7), float(i >> 3), 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
}

// One draw's vertices as the builder received them.
std::vector<SVertexPlain> OneDraw(CSprite& sprite)
{
    VertexBuilder_AllocVertices(kPrimTriangleList, nullptr, 16, VertexBuilder_GetMaxVertices());
    VertexBuilder_ReturnVertices(VertexBuilder_GetMaxVertices());
    VertexBuilder_Flush();
    sprite.DrawVector(0, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    const SVertexBuilderBatch b = VertexBuilder_GetOpenBatch();
    const auto* v = static_cast<const SVertexPlain*>(b.vertices);
    std::vector<SVertexPlain> vertices(v, v + (b.kind == -1 ? 0 : b.count));
    VertexBuilder_Flush();
    return vertices;
}

// The same vertices, moved as the draws move them, in the draw's two reservations.
void BareFrame(const std::vector<SVertexPlain>& one, size_t fringe)
{
    for (int i = 0; i < kDraws; i++) {
        const float dx = float(i & 7), dy = float(i >> 3);
        for (const auto& [from, to] : {std::pair{size_t(0), fringe}, std::pair{fringe, one.size()}}) {
            auto* v = static_cast<SVertexPlain*>(VertexBuilder_AllocVertices(kPrimTriangleList, nullptr, 16,
                                                                             int(to - from)));
            for (size_t k = from; k < to; k++, v++)
                *v = {one[k].x + dx, one[k].y + dy, one[k].z, one[k].colour};
        }
    }
}

void BM_VectorSpriteBuilderOnly(benchmark::State& state)
{
    static CSprite sprite;
    static const bool loaded = [] {
        const std::vector<uint8_t> bytes = VectorData_Build(StripData());
        return sprite.LoadVectorData(bytes.data(), bytes.size(), 0, 0);
    }();
    if (!loaded) {
        state.SkipWithError("the vector data does not load");
        return;
    }
    g_SwfAntiAlias = true;
    const std::vector<SVertexPlain> one = OneDraw(sprite);
    if (one.size() != 6000) {
        state.SkipWithError("one draw does not form 6,000 vertices");
        return;
    }
    constexpr int kBareFrames = 20;
    double bare = ThreadCpuSeconds();
    for (int frame = 0; frame < kBareFrames; frame++)
        Frame(false, [&one] { BareFrame(one, kFringeVertices); });
    bare = (ThreadCpuSeconds() - bare) / kBareFrames;
    double spent = 0.0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        Frame(false, [] { DrawFrame(sprite); });
        spent += ThreadCpuSeconds() - start;
    }
    g_SwfAntiAlias = false;
    const double perFrame = state.iterations() > 0 ? spent / double(state.iterations()) : 0.0;
    state.SetItemsProcessed(state.iterations() * int64_t(kDraws) * 6000);
    state.counters["frame_ms"] = perFrame * 1e3;
    state.counters["bare_ms"] = bare * 1e3;
    state.counters["vs_bare"] = bare > 0.0 ? perFrame / bare : 0.0;
}

BENCHMARK(BM_VectorSpriteBuilderOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
