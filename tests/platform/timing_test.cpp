/*
 * Checks CFrameTimer and the clock and sleep functions, with times in microseconds. The timer
 * either advances by a fixed frame length, whose values can be checked exactly, or measures the
 * clock, where the test sets m_duration itself. Timing_Init runs before the clock is read.
 */
#include "platform/timing.h"

#include "runtime/run_settings.h"

#include <gtest/gtest.h>

namespace {

class FrameTimerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Timing_Init();
        m_timer = {};
        m_timer.Reset();
    }
    CFrameTimer m_timer;
};

TEST_F(FrameTimerTest, FixedRateAdvancesWholeFramesWithoutTheClock)
{
    m_timer.SetFPS(60.0);
    const int64_t start = m_timer.m_last;
    for (int i = 1; i <= 3; ++i) {
        m_timer.Tick();
        // A frame at 60 FPS is 1000000 / 60 = 16666 after truncation, and the lost fraction is not
        // made up: three frames give 49998.
        EXPECT_EQ(m_timer.m_last - start, 16666 * i);
        EXPECT_EQ(m_timer.m_duration, 16666);
    }
    EXPECT_EQ(m_timer.m_total, 3 * 16666);
    // The set rate is returned as it is; working it out from 16666 would give slightly more than
    // 60.
    EXPECT_DOUBLE_EQ(m_timer.GetFPS(), 60.0);
}

TEST_F(FrameTimerTest, PausedTicksKeepTheTotal)
{
    m_timer.SetFPS(50.0);
    m_timer.Tick();
    m_timer.m_paused = true;
    m_timer.Tick();
    EXPECT_EQ(m_timer.m_total, 20000);
    EXPECT_EQ(m_timer.m_duration, 20000);
}

TEST_F(FrameTimerTest, MeasuredRateAnswers30BeforeAFrameAndFollowsTheClock)
{
    EXPECT_DOUBLE_EQ(m_timer.GetFPS(), 30.0);
    EXPECT_EQ(m_timer.m_last, 0);
    m_timer.Tick();
    m_timer.m_duration = 20000; // a measured frame of 20 ms
    // The rate comes from the last frame: 1000000 / 20000 = 50.
    EXPECT_DOUBLE_EQ(m_timer.GetFPS(), 50.0);
}

TEST_F(FrameTimerTest, SetFPSResetsTheCounters)
{
    m_timer.SetFPS(30.0);
    m_timer.Tick();
    m_timer.m_paused = true;
    // A rate of 0 selects measuring and also ends the pause.
    m_timer.SetFPS(0.0);
    EXPECT_EQ(m_timer.m_total, 0);
    EXPECT_EQ(m_timer.m_duration, 0);
    EXPECT_EQ(m_timer.m_last, 0);
    EXPECT_FALSE(m_timer.m_paused);
}

TEST(Timing, ClockIsMonotonicFromInit)
{
    Timing_Init();
    const int64_t a = Timing_GetTime();
    const int64_t b = Timing_GetTime();
    EXPECT_GE(a, 0);
    EXPECT_GE(b, a);
}

TEST(Timing, SleepsLastAtLeastTheRequestedTime)
{
    Timing_Init();
    struct SCase
    {
        int64_t micros;
        bool precise;
        int margin;
    };
    // A margin larger than the sleep spins all of it; a negative one must not oversleep
    // the timer part (checked only from below: tests don't time the upper bound).
    const SCase cases[] = {{2000, false, 10}, {2000, true, 10}, {3000, true, 1}, {1500, true, -5}};
    // The margin is a global that other code reads too, so it is put back after the loop.
    const int saved = g_SleepMargin;
    for (const SCase& c : cases) {
        g_SleepMargin = c.margin;
        const int64_t start = Timing_GetTime();
        Timing_Sleep(c.micros, c.precise);
        EXPECT_GE(Timing_GetTime() - start, c.micros) << c.micros << " precise " << c.precise;
    }
    g_SleepMargin = saved;
}

TEST(Timing, ZeroAndNegativeSleepsReturn)
{
    Timing_Sleep(0, true);
    Timing_Sleep(-100, false);
    Timing_Wait(-1, true);
    // There is no value to compare; the test passes once all three calls have returned.
    SUCCEED();
}

} // namespace
