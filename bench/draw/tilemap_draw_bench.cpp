// Tilemap drawing through the vertex builder, without a device (the engine's own share):
// a 1000 x 1000 map under a view of 40 x 23 cells against a 40 x 23 map under the same view.
// Culling keeps the big map to at most 41 x 24 quads, so its "vs_small" counter (its CPU
// time over the small map's, timed in the same run) should stay within 2.
#include "draw_bench.h"
#include "draw/background.h"
#include "draw/tileset.h"
#include "platform/memory_manager.h"
#include "room/layer.h"
#include "runtime/game_file.h"
#include "runtime/run_settings.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace {

constexpr int kTile = 16, kViewColumns = 40, kViewRows = 23;
constexpr int kDrawsPerFrame = 200;

// A data image holding one BGND chunk payload: a 16 x 16 tileset whose page entry is a
// 64 x 64 page made without a device; tile 1 shows image cell 1, tile 2 image cell 2.
struct SBenchTileset
{
    SBenchTileset()
    {
        std::vector<uint8_t> pixels(64 * 64 * 4, 255);
        const int texture = Texture_CreateFromPixels(64, 64, pixels.data(), int(pixels.size()));
        constexpr uint32_t kEntry = 8, kPage = kEntry + 64 + 12, kSize = kPage + 24;
        auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(kSize, __FILE__, __LINE__, true));
        const uint32_t words[] = {1, kEntry,                            // one slot
                                  0, 0, 0, 1, kPage, 2,                 // no name, preload, page
                                  kTile, kTile, 0, 0, 4, 1, 3, 0, 0, 0, // metrics, frame time 0
                                  0, 1, 2};                             // tile ids
        for (size_t i = 0; i < std::size(words); i++)
            GameFile_PutU32(image + 4 * i, words[i]);
        const int16_t page[11] = {0, 0, 64, 64, 0, 0, 64, 64, 64, 64, int16_t(texture)};
        std::memcpy(image + kPage, page, sizeof page);
        GameFile_SetImage(image, kSize);
        g_HeaderMajor2OrLater = true;
        BGND_Load(image, kEntry, image);
    }
};

struct SBenchMap
{
    SBenchMap(int32_t width, int32_t height) : cells(size_t(width) * size_t(height))
    {
        for (size_t i = 0; i < cells.size(); i++)
            cells[i] = 1 + uint32_t(i % 2);
        map.m_mapWidth = width;
        map.m_mapHeight = height;
        map.m_pTiles = cells.data();
    }
    ~SBenchMap() { map.m_pTiles = nullptr; }

    std::vector<uint32_t> cells;
    CLayerTilemapElement map;
};

// Frames of kDrawsPerFrame draws of the map under the view; CPU seconds per frame.
double DrawFrames(CLayerTilemapElement* map, int frames)
{
    const SViewBounds view{0, 0, float(kViewColumns * kTile), float(kViewRows * kTile)};
    const double start = ThreadCpuSeconds();
    for (int f = 0; f < frames; f++)
        Frame(false, [&] {
            for (int i = 0; i < kDrawsPerFrame; i++)
                Tilemap_Draw(view, nullptr, map, 0.0f, 0.0f, 0.0f);
        });
    return (ThreadCpuSeconds() - start) / frames;
}

void BM_TilemapCulledBuilderOnly(benchmark::State& state)
{
    static SBenchTileset tileset;
    static SBenchMap small(kViewColumns, kViewRows), big(1000, 1000);
    small.map.m_backgroundIndex = big.map.m_backgroundIndex = 0;
    VertexBuilder_ResetCounters();
    DrawFrames(&big.map, 1);
    if (VertexBuilder_GetStats().allocCalls == 0) {
        state.SkipWithError("the tileset cannot be drawn");
        return;
    }
    const double smallFrame = DrawFrames(&small.map, 20);
    double spent = 0.0;
    for (auto _ : state)
        spent += DrawFrames(&big.map, 1);
    state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
    state.counters["small_ms"] = smallFrame * 1e3;
    state.counters["vs_small"] = state.iterations() > 0 ? spent / double(state.iterations()) / smallFrame : 0.0;
}

BENCHMARK(BM_TilemapCulledBuilderOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
