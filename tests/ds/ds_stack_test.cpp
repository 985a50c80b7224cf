// Stacks: order, leftovers above the count, copies.
#include "ds/ds_stack.h"

#include <gtest/gtest.h>

#include "value/ref_string.h"

namespace {

// Tests CDS_Stack directly. Pop lowers the count and returns a pointer to the slot, whose value
// stays in place until it is released later; on an empty stack Pop and Top return null.
TEST(DsStack, PopsInReverseOrderAndTopShowsTheRest)
{
    CDS_Stack s;
    for (double d : {1.0, 2.0, 3.0})
        s.Push(RValue_MakeReal(d));
    EXPECT_EQ(s.Pop()->real, 3);
    EXPECT_EQ(s.Pop()->real, 2);
    EXPECT_EQ(s.Top()->real, 1);
    EXPECT_EQ(s.Size(), 1);
    s.Pop();
    EXPECT_EQ(s.Pop(), nullptr);
    EXPECT_EQ(s.Top(), nullptr);
}

TEST(DsStack, ClearReleasesWhatPopLeftBehind)
{
    RValue text = DsValue_MakeString("kept");
    {
        CDS_Stack s;
        s.Push(text);
        s.Pop(); // the slot keeps a counted copy
        EXPECT_EQ(text.str->m_refCount, 2);
        // The count is already 0, so Clear has to release slots above it too.
        s.Clear();
        EXPECT_EQ(text.str->m_refCount, 1);
    }
    RValue_Free(&text);
}

TEST(DsStack, CopyTakesEverySlot)
{
    CDS_Stack a, b;
    a.Push(RValue_MakeReal(1));
    a.Push(RValue_MakeReal(2));
    b.Push(RValue_MakeReal(9));
    b.Copy(&a);
    EXPECT_EQ(b.Size(), 2);
    EXPECT_EQ(b.Top()->real, 2);
    // Copying from null leaves the target empty.
    b.Copy(nullptr);
    EXPECT_TRUE(b.Empty());
}

} // namespace
