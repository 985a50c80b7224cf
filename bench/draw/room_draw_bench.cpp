// The room renderer over a room of 100,000 instances on four instance layers, none with a
// draw event, so every one takes the default sprite drawing: a 2 x 2 sprite on one page,
// half of the instances far outside the room (culled), placed as the sprite benchmark
// places its calls. The game is written with the game writer and started the way the
// player starts one, under the display.
// BM_DrawRoom: one frame of DrawRoom (application surface, layers, passes, copy to the
// window). Its "vs_sprites" counter is its CPU time over that of 100,000 CSprite::Draw
// calls of the same sprite at the same places, timed in the same run on the same device.
#include "../bench_game.h"
#include "draw_bench.h"
#include "draw/draw_lifecycle.h"
#include "gamewriter/game_writer.h"
#include "gamewriter/image_writer.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kSize = 256;
constexpr int kInstances = 100000;
constexpr int kLayers = 4;

// Odd ones land far outside the 256 x 256 room.
float PlaceX(int i)
{
    return (i & 1) != 0 ? 4000.0f : float((i >> 1) & 255);
}

float PlaceY(int i)
{
    return float((i >> 9) & 255);
}

TestGame RoomGame()
{
    TestGame game;
    game.Header().windowWidth = kSize;
    game.Header().windowHeight = kSize;
    game.Header().displayName = "room draw bench";
    game.Texture({.width = 64, .height = 64, .image = Image_EncodePNG(std::vector<uint8_t>(64 * 64 * 4, 255), 64, 64)});
    game.PageEntry({0, 0, 2, 2, 0, 0, 2, 2, 2, 2, 0});
    game.Sprite({.name = "spr_dot", .width = 2, .height = 2, .xOrigin = 1, .yOrigin = 1, .frames = {0}});
    game.Object("o_dot", {}, {.sprite = 0});
    SRoomOptions options{.width = kSize, .height = kSize};
    for (int l = 0; l < kLayers; l++)
        options.layers.push_back({.name = "layer" + std::to_string(l), .depth = 100 * l});
    std::vector<SRoomInstance> instances;
    instances.reserve(kInstances);
    for (int i = 0; i < kInstances; i++) {
        SRoomInstance& instance = instances.emplace_back("o_dot", int32_t(PlaceX(i)), int32_t(PlaceY(i)));
        instance.layer = "layer" + std::to_string(i % kLayers);
    }
    game.Room("r0", std::move(instances), std::move(options));
    return game;
}

// The game started once for the program; false without a display.
bool StartGame()
{
    static const bool started = BenchGame_Start(RoomGame(), "room", kInstances);
    return started;
}

void DrawSprites(CSprite& sprite)
{
    for (int i = 0; i < kInstances; i++)
        sprite.Draw(0.0f, PlaceX(i), PlaceY(i), 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
}

void BM_DrawRoom(benchmark::State& state)
{
    if (!StartGame()) {
        state.SkipWithError("the game did not start (is DISPLAY set?)");
        return;
    }
    CSprite* sprite = Sprite_Get(0);
    // The room's frame adds the application surface's copy to the same sprites.
    const int spriteQuads = QuadsOfFrame([sprite] { DrawSprites(*sprite); });
    const int roomQuads = QuadsOfFrame([] { DrawRoom(); });
    if (spriteQuads < kInstances / 2 || roomQuads < spriteQuads) {
        state.SkipWithError("the room does not draw its instances");
        return;
    }
    constexpr int kSpriteFrames = 20;
    Frame(true, [sprite] { DrawSprites(*sprite); });
    double sprites = ThreadCpuSeconds();
    for (int frame = 0; frame < kSpriteFrames; frame++)
        Frame(true, [sprite] { DrawSprites(*sprite); });
    sprites = (ThreadCpuSeconds() - sprites) / kSpriteFrames;
    double spent = 0.0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        Frame(true, [] { DrawRoom(); });
        spent += ThreadCpuSeconds() - start;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kInstances));
    state.counters["room_quads"] = roomQuads;
    state.counters["sprites_ms"] = sprites * 1e3;
    state.counters["vs_sprites"] = state.iterations() > 0 ? spent / double(state.iterations()) / sprites : 0.0;
}

BENCHMARK(BM_DrawRoom)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
