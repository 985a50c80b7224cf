// The cheap clock: the same time line and the same units as the monotonic clock, and it
// never goes back on one thread.
#include "os/os_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

TEST(OsClock, FastClockKeepsTheMonotonicClocksTimeLineAndUnits)
{
    OsClock_FastMicros(); // the rate is measured on the first call

    // Spans measured between reads of the monotonic clock: the cheap clock's share can
    // only be shorter, and only by the time between neighbouring reads. A busy machine
    // may stall a read, so the best of a few rounds counts.
    int64_t closest = INT64_MAX;
    for (int round = 0; round < 5 && closest > 500; ++round) {
        const int64_t outerStart = OsClock_NowMicros();
        const int64_t innerStart = OsClock_FastMicros();
        OsClock_SleepMicros(20000);
        const int64_t innerEnd = OsClock_FastMicros();
        const int64_t outerEnd = OsClock_NowMicros();
        const int64_t outer = outerEnd - outerStart;
        const int64_t inner = innerEnd - innerStart;
        EXPECT_GE(inner, 19000);
        EXPECT_LE(inner, outer + outer / 100 + 2);
        closest = std::min(closest, outer - inner);
        // One time line: a cheap read lies next to a monotonic one.
        EXPECT_LT(std::llabs(OsClock_FastMicros() - OsClock_NowMicros()), 5000);
    }
    EXPECT_LE(closest, 500);

    int64_t last = OsClock_FastMicros();
    for (int i = 0; i < 100000; ++i) {
        const int64_t now = OsClock_FastMicros();
        ASSERT_GE(now, last);
        last = now;
    }
}
