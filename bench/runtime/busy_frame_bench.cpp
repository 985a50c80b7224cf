// Whole frames of a busy game, the "bunnymark": N instances of one object with a 32 x 32
// sprite (origin at its centre) in an 800 x 600 room at 30 steps a second. Each one's step
// event moves it by its own speeds, pulls it down by a constant and bounces it off the
// room's edges (its centre compared with constants half a sprite inside them, the speed
// negated); it has no draw event, so the default draw draws its sprite. No collision events.
// BM_BusyFrame keeps the speeds in the instance's own variables (hsp, vsp: the step does
// every move); BM_BusyFrameBuiltin is the same scene written with the built-in hspeed and
// vspeed, so the motion pass moves the instances and the step only pulls and bounces.
// One iteration is one whole frame: the step, the drawing (vertices submitted, not waited
// for) and the collection, timed in the calling thread's processor time; "step_ms" and
// "draw_ms" split it and "us_each" is the whole frame's time per instance. Each size has a
// room of its own, entered (and run for a few frames) before its frames are timed. The GL
// driver's work on this thread is counted; bench/runtime/busy_frame_driver.sh measures how
// much of it there is. Run it with two processors (taskset -c A,B): see PinGameThread.
#include "../bench_game.h"
#include "gamewriter/game_writer.h"
#include "gamewriter/image_writer.h"
#include "runtime/main_loop.h"
#include "runtime/room_flow.h"
#include "runtime/run_state.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRoomWidth = 800;
constexpr int kRoomHeight = 600;
constexpr int kSizes[] = {10000, 30000, 100000};

// hsp = random(8) - 4; vsp = random(5) - 2.5
constexpr const char* kCreate = R"(
    push.i.e 8
    conv.i.v
    call.i random 1
    push.i.e 4
    sub.i.v
    pop.v.v self.hsp
    push.i.e 5
    conv.i.v
    call.i random 1
    push.d 2.5
    sub.d.v
    pop.v.v self.vsp
)";

// x += hsp; y += vsp; vsp += 0.5;
// if (x > 784) { hsp = -hsp; x = 784 } if (x < 16) { hsp = -hsp; x = 16 }
// if (y > 584) { vsp = -vsp; y = 584 } if (y < 16) { vsp = 0; y = 16 }
// `h` and `v` name the speeds; `move` is the part that moves by them.
std::string StepCode(const std::string& h, const std::string& v, const std::string& move)
{
    return move + " push.v self." + v + "\n push.d 0.5\n add.d.v\n pop.v.v self." + v +
           "\n"
           " push.v self.x\n push.i.e 784\n set.i.v gt\n bf right\n"
           " push.v self." + h + "\n neg.v.v\n pop.v.v self." + h + "\n push.i.e 784\n pop.v.i self.x\n"
           "right:\n push.v self.x\n push.i.e 16\n set.i.v lt\n bf left\n"
           " push.v self." + h + "\n neg.v.v\n pop.v.v self." + h + "\n push.i.e 16\n pop.v.i self.x\n"
           "left:\n push.v self.y\n push.i.e 584\n set.i.v gt\n bf bottom\n"
           " push.v self." + v + "\n neg.v.v\n pop.v.v self." + v + "\n push.i.e 584\n pop.v.i self.y\n"
           "bottom:\n push.v self.y\n push.i.e 16\n set.i.v lt\n bf top\n"
           " push.i.e 0\n pop.v.i self." + v + "\n push.i.e 16\n pop.v.i self.y\n"
           "top:\n";
}

const std::string kMoveOwn = " push.v self.x\n push.v self.hsp\n add.v.v\n pop.v.v self.x\n"
                             " push.v self.y\n push.v self.vsp\n add.v.v\n pop.v.v self.y\n";

std::string RoomName(bool builtin, int n)
{
    return std::string(builtin ? "r_builtin_" : "r_own_") + std::to_string(n);
}

// One object and one room per size for each of the two forms; rooms in declaration order
// (own forms first), the first of them the one the game starts in.
TestGame BusyGame()
{
    TestGame game;
    game.Header().windowWidth = kRoomWidth;
    game.Header().windowHeight = kRoomHeight;
    game.Header().gameSpeed = 30.0f;
    game.Header().displayName = "busy frame bench";
    game.Texture({.width = 64,
                  .height = 64,
                  .image = Image_EncodePNG(std::vector<uint8_t>(64 * 64 * 4, 255), 64, 64)});
    game.PageEntry({0, 0, 32, 32, 0, 0, 32, 32, 32, 32, 0});
    game.Sprite({.name = "spr_bunny",
                 .width = 32,
                 .height = 32,
                 .bboxRight = 31,
                 .bboxBottom = 31,
                 .xOrigin = 16,
                 .yOrigin = 16,
                 .frames = {0}});
    std::string builtinCreate = kCreate;
    for (auto [from, to] : {std::pair{"self.hsp", "self.hspeed"}, std::pair{"self.vsp", "self.vspeed"}})
        builtinCreate.replace(builtinCreate.find(from), std::string(from).size(), to);
    game.Object("o_own", {{EEvent::Create, kCreate}, {EEvent::Step, 0, StepCode("hsp", "vsp", kMoveOwn)}},
                {.sprite = 0});
    game.Object("o_builtin",
                {{EEvent::Create, builtinCreate}, {EEvent::Step, 0, StepCode("hspeed", "vspeed", "")}},
                {.sprite = 0});
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> placeX(16, kRoomWidth - 16), placeY(16, kRoomHeight - 16);
    for (bool builtin : {false, true})
        for (int n : kSizes) {
            std::vector<SRoomInstance> instances;
            instances.reserve(size_t(n));
            for (int i = 0; i < n; i++)
                instances.emplace_back(builtin ? "o_builtin" : "o_own", placeX(random), placeY(random));
            game.Room(RoomName(builtin, n), std::move(instances),
                      {.width = kRoomWidth, .height = kRoomHeight, .speed = 30});
        }
    return game;
}

// Given two or more processors (taskset -c A,B), the game thread takes the first for itself
// and every other thread (the GL driver's rasterizer among them) the rest: the driver's
// work then shares neither the game thread's time nor its caches.
void PinGameThread()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
    int first = 0;
    while (!CPU_ISSET(first, &allowed))
        first++;
    cpu_set_t own, rest = allowed;
    CPU_ZERO(&own);
    CPU_SET(first, &own);
    CPU_CLR(first, &rest);
    const pid_t self = gettid();
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t tid = std::stoi(task.path().filename().string());
        sched_setaffinity(tid, sizeof(cpu_set_t), tid == self ? &own : &rest);
    }
}

bool StartGame()
{
    static const bool started = [] {
        if (!BenchGame_Start(BusyGame(), "busy", kSizes[0])) return false;
        PinGameThread();
        return true;
    }();
    return started;
}

// The room of the form and size, entered (with a few frames run) unless it is the one running.
bool EnterRoom(bool builtin, int n)
{
    int index = builtin ? 3 : 0;
    while (kSizes[index % 3] != n)
        index++;
    if (g_RunRoomIndex != index) {
        Run_SwitchRoom(index);
        GR_D3D_EndScene();
        // The first frames make the driver's shaders and grow the buffers.
        for (int i = 0; i < 3; i++) {
            Start_Frame();
            Run_Frame();
            GR_D3D_EndScene();
        }
    }
    return g_Run.currentRoom != nullptr && g_Run.currentRoom->m_active.m_count == n;
}

void BusyFrame(benchmark::State& state, bool builtin)
{
    const int n = int(state.range(0));
    if (!StartGame()) {
        state.SkipWithError("the game did not start (is DISPLAY set?)");
        return;
    }
    if (!EnterRoom(builtin, n)) {
        state.SkipWithError("the room did not start with its instances");
        return;
    }
    state.counters["us_each"] = BenchGame_TimeFrames(state, n) / n * 1e6;
}

void BM_BusyFrame(benchmark::State& state)
{
    BusyFrame(state, false);
}
BENCHMARK(BM_BusyFrame)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BusyFrameBuiltin(benchmark::State& state)
{
    BusyFrame(state, true);
}
BENCHMARK(BM_BusyFrameBuiltin)
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Arg(kSizes[2])
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
