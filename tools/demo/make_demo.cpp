// make_demo.cpp: writes the demo game that `make run` plays. It grows with the player:
// for now global-init code and the first room's instance greet on the debug console.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "gamewriter/game_writer.h"

namespace {

constexpr const char* kGreet = R"(
    push.s "Lumeno demo: global init ran"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.i 0
    pop.v.i global.frames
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
    game.GlobalInit(kGreet)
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
