// game_step.cpp: seams; see game_step.h.
#include "runtime/game_step.h"

void Run_Update()
{
}

void UpdateActiveLists()
{
}
