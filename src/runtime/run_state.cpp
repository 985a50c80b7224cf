// run_state.cpp: see run_state.h; Run_InitState and Run_FreeState live in startup.cpp with
// the rest of the run's order.
#include "runtime/run_state.h"

SRunState g_Run;

void Run_SetCurrentRoom(CRoom* room)
{
    g_Run.currentRoom = room;
}
