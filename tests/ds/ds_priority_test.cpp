// Priority queues: ties go to the lowest index, deletions move the last entry down.
#include "ds/ds_priority.h"

#include <gtest/gtest.h>

namespace {

// Covers how CDS_Priority picks and removes entries, with values and priorities held in parallel
// arrays in no sorted order. A deletion fills the gap with the last entry, so which of two equal
// priorities wins can change after one.
RValue R(double d)
{
    return RValue_MakeReal(d);
}

TEST(DsPriority, TiesGoToTheLowestIndex)
{
    CDS_Priority p;
    p.Add(R(1), R(5)); // a
    p.Add(R(2), R(5)); // b
    p.Add(R(3), R(1)); // c
    RValue out = RValue_MakeUndefined();
    // Priorities are 5, 5, 1, so a wins at index 0. c then moves into index 0, and b is the only 5
    // left.
    p.DeleteMax(&out);
    EXPECT_EQ(out.real, 1);
    p.DeleteMax(&out);
    EXPECT_EQ(out.real, 2);

    CDS_Priority q;
    q.Add(R(10), R(1)); // x
    q.Add(R(20), R(5)); // y
    q.Add(R(30), R(5)); // z
    q.DeleteMin(&out);
    EXPECT_EQ(out.real, 10);
    // Deleting x at index 0 left the order z, y. Both have priority 5, so z wins although y was
    // added first.
    q.DeleteMax(&out);
    EXPECT_EQ(out.real, 30) << "z moved to index 0";
}

TEST(DsPriority, EmptyQueueAndMissingValues)
{
    CDS_Priority p;
    RValue out = RValue_MakeUndefined();
    p.DeleteMax(&out);
    EXPECT_EQ(out.kind, VALUE_REAL);
    EXPECT_EQ(out.real, 0);
    EXPECT_EQ(p.FindMin(), nullptr);
    p.Add(R(2.000000001), R(4));
    p.Add(R(2), R(6));
    ASSERT_NE(p.FindPriority(R(2)), nullptr);
    // 2.000000001 equals 2 within the comparison's tolerance, so the first entry matches and gives
    // 4 rather than 6.
    EXPECT_EQ(p.FindPriority(R(2))->real, 4);
    // 7 is not in the queue, so this changes nothing.
    p.ChangePriority(R(7), R(9));
    p.ChangePriority(R(2), R(1));
    EXPECT_EQ(p.m_priorities[0].real, 1);
    EXPECT_EQ(p.m_priorities[1].real, 6);
    p.DeleteValue(R(2));
    EXPECT_EQ(p.Size(), 1);
    EXPECT_EQ(p.FindMax()->real, 2);
}

TEST(DsPriority, CopyTakesBothArrays)
{
    CDS_Priority a, b;
    RValue text = DsValue_MakeString("v");
    a.Add(text, R(3));
    b.Copy(&a);
    EXPECT_STREQ(DsValue_Text(*b.FindMax()), "v");
    EXPECT_EQ(b.FindPriority(text)->real, 3);
    RValue_Free(&text);
}

} // namespace
