// run_timing.h: the frame-timing values of the main loop's frame tick, which the presenter
// and the time built-ins read, and the pacing rules the tick applies.
// All of it belongs to the main thread. Times are microseconds of Timing_GetTime.
#pragma once

#include <cstdint>

extern int g_RunFrameRate;             // target frames per second of the last tick, 60 at load
extern float g_CompositionRefreshRate; // hertz, 60 at load
extern float g_DisplayRefreshRate;     // hertz, 60 at load; the presenter keeps it current
extern bool g_VsyncRequested;          // display_reset's vertical-sync choice, on at load
extern bool g_SleepTiming;             // display_set_timing_method chose sleep-based timing
extern int g_SwapInterval;             // 0 = no vertical sync wanted, else 1-4
extern int g_DisplayResetCountdown;    // frames until the display is rebuilt; 0 = none

extern bool g_FramePacing;         // the remote debugger can switch pacing off
extern int64_t g_LastTickTime;     // clock at the start of the previous frame tick
extern int64_t g_FrameStart;       // when the current frame began (after the wait)
extern int64_t g_FrameDelta;       // between the starts of the last two frames (delta_time)
extern int64_t g_LastFrameStart;   // start of the previous frame, for g_FrameDelta
extern int64_t g_LastSecondMark;   // frame start that began the second being counted
extern int32_t g_FramesThisSecond; // frames counted since g_LastSecondMark
extern int32_t g_FPS;              // frames of the last whole second (fps)
extern float g_FPSReal;            // fps_real: 1000000 / the last presented frame's time; 0 until stored
extern int64_t g_FrameCounter;     // frame ticks completed

// Starts the timing over at `now`: no frames counted, fps 0.
void Run_ResetFrameTiming(int64_t now);

// What is left of one frame at `targetRate` after `elapsed`: never below 0, never a
// second or more (1000000 is the ceiling).
int64_t Run_FrameWait(int targetRate, int64_t elapsed);

// True when a display refreshing at `refreshRate` paces `targetRate` by itself: the
// refresh is within a tenth of a whole multiple (below 5) of the target. `multiple` gets
// that multiple, the swap interval that paces it (0 when the target is over ten times
// the refresh: nothing to wait for).
bool Run_DisplayPacesFrame(float refreshRate, int targetRate, int* multiple);

// Deletes queued freed script objects within `budget` microseconds; answers what is left.
int64_t Run_DeleteFreedObjects(int64_t budget);
