// room_flow.h: game start, end and restart and the first room. Start-up and shutdown call
// these; the room-flow module fills them in.
#pragma once

void Run_Start();
void Run_GameEnd();
void Run_ResetGameState();
void Run_FreePersistentList();
