// startup.h: the process entry's outer loop, module initialisation, the start-up sequence
// that loads and starts a game, and the shutdown that frees every module in fixed order.
// Everything here runs on the main thread; a run is init, start-up, (main loop), game end,
// shutdown, and a further run follows only when "-exit" named another game.
#pragma once

#include <cstdint>

class tagIConsole;

// The program: '@' move, then runs until no restart is asked for; returns the exit code.
int Lumeno_Main(int argc, char** argv);

bool Lumeno_Init();
void Lumeno_StartUp();
// Marks the calling thread as the main one (Lumeno_StartUp does it; Lumeno_Shutdown forgets
// it): a failed allocation on it raises a script error.
void Lumeno_MarkMainThread();
void Lumeno_RegisterBuiltins();
void Lumeno_EndRun();
void Lumeno_Shutdown();
void Lumeno_PrepareRestart();
// Keeps the validating flag (true at start) and binds the validating handler sets when it
// is true, the fast sets when it is false (vxl_release_mode).
void Lumeno_SetReleaseMode(bool validating);
extern bool g_ReleaseValidating;

// The scheduler's timer period in milliseconds for the precise sleeps of frame pacing;
// setting one lowers the sleep margin to it, and setting 0 or less undoes it.
void Platform_SetSchedulerResolution(int milliseconds);
int Platform_GetSchedulerResolution();

void Run_InitState();
void Run_FreeState();

// Process values kept across the run.
extern int32_t g_ExitCode;
extern uint8_t g_RunState; // 0 stopped, 1 running
extern bool g_RestartRequested;

// The start-up log: discarded unless "-debugoutput" was given.
extern tagIConsole* g_StartupConsole;

// Ends start-up early with `code`: the load cannot go on (missing file, broken data file,
// link error). Start-up skips what is left and the run goes to shutdown.
void Startup_Fail(int32_t code);
bool Startup_Failed();
