// Whole frames of a busy game: 100,000 instances of one object with a 16 x 16 sprite, each
// moving at speed 2 in a random direction, wrapping around a 12,800 x 12,800 room from its
// step event (move_wrap), drawn through one view of the whole room onto a 640 x 480 port.
// The game is written with the game writer and started the way the player starts one,
// under the display.
// The object has a collision event with itself, so the collision pass tests every moved box
// (the room is about as crowded as the collision benchmark's).
// One iteration is the frame's step, drawing (submitted, not waited for) and collection,
// timed in the calling thread's processor time; "step_ms" and "draw_ms" split it.
#include "../bench_game.h"
#include "../draw/draw_bench.h"
#include "gamewriter/game_writer.h"
#include "gamewriter/image_writer.h"
#include "runtime/main_loop.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kInstances = 100000;
constexpr int kRoomSize = 12800;

constexpr const char* kCreate = R"(
    push.d 2
    pop.v.d self.speed
    push.i 360
    conv.i.v
    call.i random 1
    pop.v.v self.direction
)";

constexpr const char* kStep = R"(
    push.i 0
    conv.i.v
    push.b true
    conv.b.v
    push.b true
    conv.b.v
    call.i move_wrap 3
    popz.v
)";

constexpr const char* kCollision = R"(
    push.v self.x
    popz.v
)";

TestGame FrameGame()
{
    TestGame game;
    game.Header().windowWidth = 640;
    game.Header().windowHeight = 480;
    game.Header().displayName = "game frame bench";
    game.Texture({.width = 64,
                  .height = 64,
                  .image = Image_EncodePNG(std::vector<uint8_t>(64 * 64 * 4, 255), 64, 64)});
    game.PageEntry({0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0});
    game.Sprite(
        {.name = "spr16", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {0}});
    game.Object(
        "o_mover",
        {{EEvent::Create, kCreate}, {EEvent::Step, 0, kStep}, SEventCode::Collision("o_mover", kCollision)},
        {.sprite = 0});
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> place(0, kRoomSize - 1);
    std::vector<SRoomInstance> instances;
    instances.reserve(kInstances);
    for (int i = 0; i < kInstances; i++)
        instances.emplace_back("o_mover", place(random), place(random));
    SRoomOptions options{.width = kRoomSize, .height = kRoomSize, .viewsEnabled = true};
    options.views.push_back(
        {.viewWidth = kRoomSize, .viewHeight = kRoomSize, .portWidth = 640, .portHeight = 480});
    game.Room("r0", std::move(instances), std::move(options));
    return game;
}

// The game started once for the program; false without a display.
bool StartGame()
{
    static const bool started = BenchGame_Start(FrameGame(), "frame", kInstances);
    return started;
}

void BM_GameFrame(benchmark::State& state)
{
    if (!StartGame()) {
        state.SkipWithError("the game did not start (is DISPLAY set?)");
        return;
    }
    BenchGame_TimeFrames(state, kInstances);
}

BENCHMARK(BM_GameFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
