// room_flow.cpp: seams until the room-flow module exists; see room_flow.h. Run_Start only
// marks the game as running, which is all start-up relies on.
#include "runtime/room_flow.h"

#include "runtime/startup.h"

void Run_Start()
{
    g_RunState = 1;
}

void Run_GameEnd() {}

void Run_ResetGameState() {}

void Run_FreePersistentList() {}
