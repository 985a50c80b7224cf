// make_demo.cpp: writes the demo game that `make run` plays (demo_game.cpp).
#include <cstdio>
#include <exception>
#include <filesystem>

#include "demo/demo_game.h"

// Writes the demo game to the path given as the one argument, making its directory first; returns
// 2 on a wrong argument count, 1 on an exception, 0 on success.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo <output data file>\n");
        return 2;
    }
    try {
        const std::filesystem::path out(argv[1]);
        // A bare file name has an empty parent path, and there is no directory to make.
        if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
        Demo_Game().Write(out.string());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
