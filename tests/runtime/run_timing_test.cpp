// Frame pacing rules: how long a frame waits, and when the display paces it instead.
#include "runtime/run_timing.h"

#include <gtest/gtest.h>

namespace {

struct SWaitCase
{
    int rate;
    int64_t elapsed;
    int64_t want;
};
constexpr SWaitCase kWaits[] = {
    {60, 0, 16666},    // a whole frame left
    {60, 10000, 6666}, // the rest of it
    {60, 16666, 0},    // on time
    {60, 40000, 0},    // late: no negative wait
    {1, 0, 1000000},   // a second is the ceiling
    {1, 5000, 995000}, // under the ceiling by the elapsed time
    {0, 0, 0},         // no rate, no wait
    {-5, 0, 0},        //
    {1000, 0, 1000},   // a millisecond
};

TEST(RunTiming, FrameWaitIsWhatIsLeftOfThePeriodWithinZeroToOneSecond)
{
    for (const SWaitCase& c : kWaits)
        EXPECT_EQ(Run_FrameWait(c.rate, c.elapsed), c.want) << "rate " << c.rate << ", elapsed " << c.elapsed;
}

struct SPaceCase
{
    float refresh;
    int rate;
    bool paced;
    int multiple;
};
constexpr SPaceCase kPacing[] = {
    {60.0f, 60, true, 1},   // one refresh per frame
    {60.0f, 30, true, 2},   // 30 on 60: no sleep, swap interval 2
    {120.0f, 60, true, 2},  //
    {59.94f, 60, true, 1},  // close enough to a whole multiple
    {60.0f, 25, false, 0},  // ratio 2.4: slept
    {60.0f, 50, false, 0},  // ratio 1.2: slept
    {144.0f, 60, false, 0}, // ratio 2.4
    {60.0f, 12, false, 0},  // ratio 5: too many refreshes to wait for
    {60.0f, 1000, true, 0}, // far above the refresh: nothing to wait for
    {60.0f, 0, false, 0},   // no target
    {0.0f, 60, false, 0},   // refresh unknown
};

TEST(RunTiming, DisplayPacesTargetsNearAWholeMultipleOfItsRefresh)
{
    for (const SPaceCase& c : kPacing) {
        int multiple = -1;
        EXPECT_EQ(Run_DisplayPacesFrame(c.refresh, c.rate, &multiple), c.paced)
            << c.refresh << " Hz, target " << c.rate;
        if (c.paced) {
            EXPECT_EQ(multiple, c.multiple) << c.refresh << " Hz, target " << c.rate;
        }
    }
}

} // namespace
