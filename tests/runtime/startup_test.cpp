// In-process tests of start-up services: the scheduler resolution and restart preparation.
// The whole sequence runs end to end in startup_display_test.cpp.
#include "runtime/startup.h"

#include "../platform/capture_console.h"
#include "chunk_image.h"
#include "runtime/command_line.h"
#include "runtime/run_settings.h"

#include <gtest/gtest.h>

namespace {

TEST(Startup, SchedulerResolutionLowersAndRestoresTheSleepMargin)
{
    CCaptureConsole capture(g_DebugConsole);
    g_SleepMargin = 10;
    Platform_SetSchedulerResolution(4);
    EXPECT_EQ(Platform_GetSchedulerResolution(), 4);
    EXPECT_EQ(g_SleepMargin, 4);
    Platform_SetSchedulerResolution(20); // undoes the first, then keeps the smaller margin
    EXPECT_EQ(g_SleepMargin, 10);
    Platform_SetSchedulerResolution(0);
    EXPECT_EQ(Platform_GetSchedulerResolution(), -1);
    EXPECT_EQ(g_SleepMargin, 10);
    EXPECT_EQ(capture.m_text,
              "Setting scheduler resolution to 4\nUnsetting previous scheduler resolution of 4\n"
              "Setting scheduler resolution to 20\nUnsetting previous scheduler resolution of 20\n");
}

TEST(Startup, RestartOnlyWhenExitNamedAGame)
{
    g_CommandLine = SCommandLine{};
    g_RestartRequested = false;
    Lumeno_PrepareRestart();
    EXPECT_FALSE(g_RestartRequested);

    g_CommandLine.exitGiven = true;
    g_CommandLine.exitFile = "/tmp/next game.win";
    Lumeno_PrepareRestart();
    EXPECT_TRUE(g_RestartRequested);
    EXPECT_FALSE(g_CommandLine.exitGiven); // the next run has no -exit of its own
    g_RestartRequested = false;
    g_CommandLine = SCommandLine{};
}

} // namespace
