// run_timing.h: the frame-timing values the main loop keeps and the presenter reads and
// updates. The main loop's frame tick owns them; until it exists they hold their starting
// values and Run_DeleteFreedObjects has nothing to delete.
#pragma once

#include <cstdint>

extern int g_RunFrameRate;              // target frames per second (room speed), 60 at load
extern float g_CompositionRefreshRate;  // hertz, 60 at load
extern float g_DisplayRefreshRate;      // hertz, 60 at load; the presenter keeps it current
extern bool g_VsyncRequested;           // display_reset's vertical-sync choice, on at load
extern bool g_SleepTiming;              // display_set_timing_method chose sleep-based timing
extern int g_SwapInterval;              // 0 = no vertical sync wanted, else 1-4
extern int g_DisplayResetCountdown;     // frames until the display is rebuilt; 0 = none

// Deletes queued freed script objects within `budget` microseconds; answers what is left.
int64_t Run_DeleteFreedObjects(int64_t budget);
