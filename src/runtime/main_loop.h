// main_loop.h: the frame loop between start-up and shutdown, the frame tick that paces
// and runs one frame, and the pieces of a frame that a rollback session drives itself.
// Main thread only.
#pragma once

#include <cstdint>

// Runs frame ticks while the run state is running: stop request, touch copy, tick, message
// pump.
void Run_MainLoop();

// A stop request from outside (the process was asked to terminate) ends the game as a window
// close does: "###game_end###254" and the quit message. True when one was taken; the request
// is then cleared, so the game's own ending runs its scripts.
bool Run_TakeStopRequest();
// Whether a stop request was taken during this process (the run then does not restart).
bool Run_StopTaken();

// One pass of the loop's work: pacing wait, then the frame under "g_pBufferMutex", its
// present and the pending room change. Answers the target frame rate.
int Run_Tick();

// One frame of game work, or the frame hook when one is set.
void Run_Frame();

// The pieces of Run_Frame for a frame driver of its own.
void Run_BeginFrame();
void Run_PollInput();
void Run_DoStep();
void Run_DrawFrame();      // nothing while a room change is pending
void Run_CollectGarbage(); // nothing while a room change is pending
bool Run_DoRoomChange();   // true when the game is ending

// A hook that replaces the whole of Run_Frame; null for none. It gets the address of a
// one-byte context that its owner keeps.
using RunFrameHook = void (*)(uint8_t* context);
void Run_SetFrameHook(RunFrameHook hook);
uint8_t* Run_GetFrameHookContext();

// Rollback session state that instance destruction and the rollback layer read.
void Run_SetRollbackActive(bool active);
bool Run_IsRollbackActive();
void Run_SetCurrentFrame(int64_t frame);
int64_t Run_GetCurrentFrame();
void Run_SetConfirmedFrame(int64_t frame);
int64_t Run_GetConfirmedFrame();
