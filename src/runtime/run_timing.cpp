// run_timing.cpp: starting values of the frame-timing globals.
#include "runtime/run_timing.h"

int g_RunFrameRate = 60;
float g_CompositionRefreshRate = 60.0f;
float g_DisplayRefreshRate = 60.0f;
bool g_VsyncRequested = true;
bool g_SleepTiming = false;
int g_SwapInterval = 1;
int g_DisplayResetCountdown = 0;

int64_t Run_DeleteFreedObjects(int64_t budget)
{
    return budget;
}
