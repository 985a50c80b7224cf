// The section profiler's records and the overlay's frame-rate measure.
#include "vm/debug_overlay.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DebugOverlay, SceneWithoutStagesHasOnlyTheTotalRecord)
{
    SectionProfiler_Reset();
    DebugOverlay_Draw(0);
    ASSERT_EQ(SectionProfiler_Count(), 1);
    const SSectionRecord& total = SectionProfiler_Records()[0];
    EXPECT_STREQ(total.name, "Total");
    EXPECT_EQ(total.colour, kSectionTotalColour);
    EXPECT_GE(total.end, total.start);
    // fps_real is one million over the scene's length.
    const int64_t length = std::max<int64_t>(total.end - total.start, 1);
    EXPECT_FLOAT_EQ(DebugOverlay_FrameRate(), 1000000.0f / float(length));
}

TEST(DebugOverlay, SectionsNestAndStopAtTheRecordLimit)
{
    // A section begun outside a scene opens the scene's root first.
    DebugOverlay_Draw(0);
    SectionProfiler_Begin(0xFF0000FF, "Update");
    SectionProfiler_Begin(0xFF00FFFF, "Draw");
    SectionProfiler_End();
    SectionProfiler_End();
    ASSERT_EQ(SectionProfiler_Count(), 3);
    const SSectionRecord* r = SectionProfiler_Records();
    EXPECT_STREQ(r[1].name, "Update");
    EXPECT_STREQ(r[2].name, "Draw");
    EXPECT_LE(r[1].start, r[2].start);
    EXPECT_GE(r[1].end, r[2].end);

    for (int i = 0; i < 2 * kSectionRecords; ++i) {
        SectionProfiler_Begin(0xFF008080, "Scroll");
        SectionProfiler_End();
    }
    EXPECT_EQ(SectionProfiler_Count(), kSectionRecords);
    // Ends without an open section and nesting past the stack change nothing.
    for (int i = 0; i < 2 * kSectionStack; ++i)
        SectionProfiler_End();
    DebugOverlay_Draw(0);
    SectionProfiler_Reset();
    for (int i = 0; i < 2 * kSectionStack; ++i)
        SectionProfiler_Begin(0xFF804040, "TimingWait");
    EXPECT_EQ(SectionProfiler_Count(), kSectionStack);
    DebugOverlay_Draw(0);
}

} // namespace
