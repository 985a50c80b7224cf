// make_demo.cpp: writes the demo game that `make run` plays. It grows with the player:
// for now its global-init code works with global variables, a script and a loop and
// prints on the debug console; the first room's instance greets once rooms run.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "gamewriter/game_writer.h"

namespace {

// Global variables, a script call and a loop: sums 1..10 through scr_add and prints
// "Lumeno demo: sum of 1..10 is 55".
constexpr const char* kGreet = R"(
    push.s "Lumeno demo: global init ran"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.i 0
    pop.v.i global.frames
    push.i 0
    pop.v.i global.sum
    push.i 1
    pop.v.i global.n
loop:
    push.v global.n
    push.i 10
    set.i.v le
    bf done
    push.v global.n
    push.v global.sum
    call.i scr_add 2
    pop.v.v global.sum
    push.v global.n
    push.e 1
    add.i.v
    pop.v.v global.n
    b loop
done:
    push.s "Lumeno demo: sum of 1..10 is "
    push.v global.sum
    call.i string 1
    add.v.s
    call.i show_debug_message 1
    popz.v
)";

constexpr const char* kAdd = R"(
    .args 2
    push.v argscope.#0
    push.v argscope.#1
    add.v.v
    ret.v
)";

constexpr const char* kGreeterCreate = R"(
    push.s "Lumeno demo: hello from o_greeter"
    conv.s.v
    call.i show_debug_message 1
    popz.v
)";

constexpr const char* kGreeterStep = R"(
    push.v global.frames
    push.e 1
    add.i.v
    pop.v.v global.frames
)";

TestGame DemoGame()
{
    TestGame game;
    game.Header().fileName = "lumeno_demo";
    game.Header().projectName = "lumeno_demo";
    game.Header().displayName = "Lumeno demo";
    SRoomOptions room;
    room.colour = 0x402010;
    room.caption = "Lumeno demo";
    game.Script("scr_add", kAdd)
        .GlobalInit(kGreet)
        .Object("o_greeter", {{EEvent::Create, kGreeterCreate}, {EEvent::Step, kGreeterStep}})
        .Room("r_demo", {{"o_greeter", 320, 240}}, room);
    return game;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo <output data file>\n");
        return 2;
    }
    try {
        const std::filesystem::path out(argv[1]);
        if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
        DemoGame().Write(out.string());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
