// make_idle_game.cpp: writes the game bench/idle_cpu.sh runs: one empty 640 x 480 room at 60
// steps a second, no objects, nothing drawn but the room's clear.
#include <cstdio>
#include <exception>

#include "gamewriter/game_writer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_idle_game <output data file>\n");
        return 2;
    }
    try {
        TestGame game;
        game.Header().displayName = "Lumeno idle room";
        game.Room("r_empty", {}, {.width = 640, .height = 480, .speed = 60});
        game.Write(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_idle_game: %s\n", e.what());
        return 1;
    }
    return 0;
}
