// main.cpp: the player's process entry. Start-up itself lives in the runtime core;
// this file only hands over the command line.
#include "runtime/startup.h"

int main(int argc, char** argv)
{
    return Lumeno_Main(argc, argv);
}
