// main.cpp: the player's process entry. Start-up itself lives in the runtime core;
// this file only hands over the command line.
#include <cstdio>

int main(int argc, char** argv)
{
    std::printf("Lumeno\n");
    return 0;
}
