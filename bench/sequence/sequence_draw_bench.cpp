// Sequence element drawing: one sequence of 500 graphic tracks of a 2 x 2 sprite, each moved
// by its own "position" track to a place in the 256 x 256 room, held at its first frame
// (speed scale 0) and evaluated once before timing. The game is written with the game writer
// and started under the display.
// BM_DrawSequenceElement: Layer_DrawSequenceElement of that element. Its "vs_sprites" counter
// is its CPU time over that of the same 500 sprites each drawn with CSprite::Draw under its
// own world matrix (the track's node matrix, set with GR_D3D_SetMatrix before and the saved
// one restored after), timed in the same run on the same device; target at most 1.3. The
// "allocations_per_frame" counter counts operator new and malloc calls once warm; target 0.
#include "../bench_game.h"
#include "../draw/draw_bench.h"
#include "draw/room_draw.h"
#include "gamewriter/image_writer.h"
#include "gfx/transforms.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_lifecycle.h"
#include "sequence/sequence_manager.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace {

std::atomic<int64_t> g_Allocations{0};

} // namespace

extern "C" void* __real__Znwm(std::size_t size);
extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __wrap__Znwm(std::size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __real__Znwm(size);
}
extern "C" void* __wrap_malloc(std::size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __real_malloc(size);
}

namespace {

constexpr int kSize = 256;
constexpr int kTracks = 500;

TestGame SequenceGame()
{
    TestGame game;
    game.Header().windowWidth = kSize;
    game.Header().windowHeight = kSize;
    game.Header().displayName = "sequence draw bench";
    game.Texture({.width = 64, .height = 64, .image = Image_EncodePNG(std::vector<uint8_t>(64 * 64 * 4, 255), 64, 64)});
    game.PageEntry({0, 0, 2, 2, 0, 0, 2, 2, 2, 2, 0});
    game.Sprite({.name = "spr_dot", .width = 2, .height = 2, .xOrigin = 1, .yOrigin = 1, .frames = {0}});
    SSequence sequence{.name = "many", .length = 60};
    for (int i = 0; i < kTracks; i++) {
        const float x = float((i * 37) % kSize), y = float((i * 11) % kSize);
        SSequenceTrack position{
            .type = "RealTrack",
            .name = "position",
            .subType = 14,
            .keyframes = {{.frame = 0, .length = 60, .keys = {{.channel = 0, .real = x}, {.channel = 1, .real = y}}}}};
        sequence.tracks.push_back({.type = "GraphicTrack",
                                   .name = "dot",
                                   .subTracks = {position},
                                   .keyframes = {{.frame = 0, .length = 60, .keys = {{.value = 0}}}}});
    }
    game.Sequence(std::move(sequence));
    game.Room("r0", {},
              {.width = kSize,
               .height = kSize,
               .layers = {{.name = "Seqs", .type = ELayerType::Assets, .sequences = {{.index = 0, .speed = 0}}}}});
    return game;
}

struct SScene
{
    CLayer* layer = nullptr;
    CLayerSequenceElement* element = nullptr;
    const CSequenceInstance* instance = nullptr;
};

// The game started once for the program and its element evaluated; no element without a
// display.
SScene StartScene()
{
    static const SScene scene = [] {
        SScene s;
        if (!BenchGame_Start(SequenceGame(), "sequence_draw", 0)) return s;
        Sequence_UpdateAll();
        s.layer = Layer_FindByName(g_Run.currentRoom, "Seqs");
        if (s.layer == nullptr || s.layer->m_elements.m_pFirst == nullptr) return s;
        s.element = static_cast<CLayerSequenceElement*>(s.layer->m_elements.m_pFirst);
        s.instance = g_SequenceManager.GetInstance(s.element->m_instanceIndex);
        if (s.instance == nullptr || s.instance->m_activeTracks == nullptr) s.element = nullptr;
        return s;
    }();
    return scene;
}

void DrawSprites(const SScene& scene, CSprite& sprite)
{
    for (const TrackEvalNode* node = scene.instance->m_activeTracks; node != nullptr; node = node->m_next) {
        Matrix saved, local, world;
        GR_D3D_GetMatrix(kMatrixWorld, &saved);
        std::copy(node->m_matrix, node->m_matrix + 16, local.m);
        Matrix_Multiply(&world, local, saved);
        GR_D3D_SetMatrix(kMatrixWorld, world);
        sprite.Draw(0.0f, float(sprite.m_xOrigin), float(sprite.m_yOrigin), 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
        GR_D3D_SetMatrix(kMatrixWorld, saved);
    }
}

void DrawElement(const SScene& scene)
{
    Layer_DrawSequenceElement({0, 0, float(kSize), float(kSize)}, scene.layer, scene.element);
}

void BM_DrawSequenceElement(benchmark::State& state)
{
    const SScene scene = StartScene();
    if (scene.element == nullptr) {
        state.SkipWithError("the game did not start (is DISPLAY set?)");
        return;
    }
    CSprite* sprite = Sprite_Get(0);
    const int spriteQuads = QuadsOfFrame([&] { DrawSprites(scene, *sprite); });
    const int elementQuads = QuadsOfFrame([&] { DrawElement(scene); });
    if (spriteQuads != kTracks || elementQuads != kTracks) {
        state.SkipWithError("the element does not draw its tracks");
        return;
    }
    constexpr int kSpriteFrames = 200;
    Frame(true, [&] { DrawSprites(scene, *sprite); });
    double sprites = ThreadCpuSeconds();
    for (int frame = 0; frame < kSpriteFrames; frame++)
        Frame(true, [&] { DrawSprites(scene, *sprite); });
    sprites = (ThreadCpuSeconds() - sprites) / kSpriteFrames;
    Frame(true, [&] { DrawElement(scene); });
    double spent = 0.0;
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = g_Allocations.load();
        const double start = ThreadCpuSeconds();
        Start_Frame();
        DrawElement(scene);
        spent += ThreadCpuSeconds() - start;
        allocations += g_Allocations.load() - before;
        GR_D3D_EndScene();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kTracks));
    state.counters["sprites_ms"] = sprites * 1e3;
    state.counters["vs_sprites"] = state.iterations() > 0 ? spent / double(state.iterations()) / sprites : 0.0;
    state.counters["allocations_per_frame"] =
        state.iterations() > 0 ? double(allocations) / double(state.iterations()) : 0.0;
}

BENCHMARK(BM_DrawSequenceElement)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
