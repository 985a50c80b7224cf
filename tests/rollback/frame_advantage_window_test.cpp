// frame_advantage_window_test.cpp: the wait a peer endpoint recommends from the frame
// advantages of the last 40 frames.
#include "rollback_fakes.h"

#include "rollback/frame_advantage_window.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fills a window with 40 frames of known advantages and checks the wait it recommends: the rounded
// average, its limits, the replacement of old frames, and the refusal when recent inputs differ.
// Input makes the one-byte record that goes with each advantage; its value matters only where
// RecommendWait is called with true.
GameInput Input(uint8_t value, int32_t frame)
{
    GameInput input(&value, 1);
    input.frame = frame;
    return input;
}

TEST(FrameAdvantageWindow, RecommendsTheRoundedAverageFromThreeToNine)
{
    struct SCase
    {
        int32_t first_half; // the advantage of frames 0 to 19
        int32_t second_half;
        int32_t want;
    };
    constexpr SCase kCases[] = {
        {5, 0, 3},   // 2.5 rounds up
        {12, 12, 9}, // at most 9
        {2, 2, 0},   // below 3
        {6, -1, 3},  // 2.5 again, with a negative half
        {-20, -20, 0},
    };
    for (const SCase& c : kCases) {
        FrameAdvantageWindow window;
        // The first row sums to 20 * 5 + 20 * 0 = 100, and 100 / 40 = 2.5 becomes 3. The row with
        // a negative half has the same sum: 120 - 20.
        for (int32_t f = 0; f < 40; f++)
            window.Record(Input(1, f), f < 20 ? c.first_half : c.second_half);
        EXPECT_EQ(window.RecommendWait(false), c.want) << c.first_half << " / " << c.second_half;
    }
}

TEST(FrameAdvantageWindow, RecordsRingByFrame)
{
    FrameAdvantageWindow window;
    for (int32_t f = 0; f < 40; f++)
        window.Record(Input(1, f), 9);
    for (int32_t f = 40; f < 70; f++)
        window.Record(Input(1, f), 0); // replaces 30 of 40
    // Ten records of 9 remain: 90 / 40 = 2.25 rounds to 2, which is below 3 and so gives no wait.
    EXPECT_EQ(window.RecommendWait(false), 0);
    for (int32_t f = 70; f < 100; f++)
        window.Record(Input(1, f), 9); // 30 of 9, 10 of 0: 6.75
    EXPECT_EQ(window.RecommendWait(false), 7);
}

TEST(FrameAdvantageWindow, IdleInputTestRefusesWhenRecentInputsChanged)
{
    FrameAdvantageWindow window;
    for (int32_t f = 0; f < 40; f++)
        window.Record(Input(4, f), 5);
    EXPECT_EQ(window.RecommendWait(true), 5);
    // Frame 43 lands in slot 43 - 40 = 3, the position named in the log. Its advantage is again 5,
    // so the average does not move.
    window.Record(Input(6, 43), 5);
    int32_t wait = -1;
    const std::string log = LogOf([&] { wait = window.RecommendWait(true); });
    EXPECT_EQ(wait, 0);
    EXPECT_TRUE(LogHas(log, "iteration 5:  rejecting due to input stuff at position 3...!!!\n")) << log;
    // The same window still gives 5 without the idle test, so the 0 came from the changed input
    // alone.
    EXPECT_EQ(window.RecommendWait(false), 5);
}

} // namespace
