// run_timing.cpp: the frame-timing values and the pacing rules of the frame tick.
#include "runtime/run_timing.h"

#include <cmath>

int g_RunFrameRate = 60;
float g_CompositionRefreshRate = 60.0f;
float g_DisplayRefreshRate = 60.0f;
bool g_VsyncRequested = true;
bool g_SleepTiming = false;
int g_SwapInterval = 1;
int g_DisplayResetCountdown = 0;

bool g_FramePacing = true;
int64_t g_LastTickTime = 0;
int64_t g_FrameStart = 0;
int64_t g_FrameDelta = 0;
int64_t g_LastFrameStart = 0;
int64_t g_LastSecondMark = 0;
int32_t g_FramesThisSecond = 0;
int32_t g_FPS = 0;
float g_FPSReal = 0.0f;
int64_t g_FrameCounter = 0;

namespace {

constexpr int64_t kMaxWait = 1000000; // microseconds: a frame never waits a second or more

} // namespace

void Run_ResetFrameTiming(int64_t now)
{
    g_LastSecondMark = now;
    g_FrameStart = now;
    g_LastFrameStart = now;
    g_FramesThisSecond = 0;
    g_FPS = 0;
}

int64_t Run_FrameWait(int targetRate, int64_t elapsed)
{
    if (targetRate <= 0) return 0;
    // Single precision, as the frame period has always been computed.
    float wait = 1000000.0f / float(targetRate) - float(elapsed);
    if (wait < 0.0f) wait = 0.0f;
    const int64_t micros = int64_t(wait);
    return micros >= kMaxWait ? kMaxWait : micros;
}

bool Run_DisplayPacesFrame(float refreshRate, int targetRate, int* multiple)
{
    if (targetRate <= 0 || refreshRate <= 0.0f) return false;
    const float ratio = refreshRate / float(targetRate);
    int n = int(std::floor(ratio));
    float f = ratio - float(n);
    if (1.0f - f < f) {
        n = int(std::ceil(ratio));
        f = 1.0f - f;
    }
    if (f >= 0.1f || n >= 5) return false;
    *multiple = n;
    return true;
}

int64_t Run_DeleteFreedObjects(int64_t budget)
{
    // The value module parks freed objects for reuse and offers no budgeted delete yet;
    // GC_FreeAll empties the lists at the end of the run.
    return budget;
}
