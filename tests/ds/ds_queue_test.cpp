// Queues: head movement, compaction and the storage that the text form exposes.
#include "ds/ds_queue.h"

#include <gtest/gtest.h>

namespace {

// Follows the head and tail indices of CDS_Queue through its storage. Dequeue returns a pointer
// into that storage and moves the head on; when the head passes half the tail, the live entries
// shift down to index 0.
TEST(DsQueue, CompactsOnceTheHeadPassesHalfTheTail)
{
    CDS_Queue q;
    for (int i = 1; i <= 40; ++i)
        q.Enqueue(RValue_MakeReal(i));
    for (int i = 1; i <= 17; ++i)
        EXPECT_EQ(q.Dequeue()->real, i);
    EXPECT_EQ(q.m_head, 17) << "17 is not above 20: no compaction";
    for (int i = 18; i <= 20; ++i)
        q.Dequeue();
    // The 21st dequeue takes the head to 21, above 40 / 2 = 20. The 19 live values, 22 to 40, move
    // to slots 0 to 18, and the returned pointer still shows 21 because slot 20 is not
    // overwritten.
    RValue* taken = q.Dequeue();
    EXPECT_EQ(taken->real, 21);
    EXPECT_EQ(q.m_head, 0);
    EXPECT_EQ(q.m_tail, 19);
    EXPECT_EQ(q.m_capacity, 48);
    EXPECT_EQ(q.m_elements[19].real, 20);
    EXPECT_EQ(q.m_elements[20].real, 21);
    // Slots the live values moved out of are left as real 0.
    for (int i = 21; i < 40; ++i)
        EXPECT_EQ(q.m_elements[i].real, 0) << i;
    EXPECT_EQ(q.Head()->real, 22);
    EXPECT_EQ(q.Tail()->real, 40);
    EXPECT_EQ(q.Size(), 19);
}

TEST(DsQueue, ClearedQueueRegrowsWithUndefinedSlots)
{
    CDS_Queue q;
    for (int i = 0; i < 40; ++i)
        q.Enqueue(RValue_MakeReal(i));
    q.Clear();
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(q.Dequeue(), nullptr);
    q.Enqueue(RValue_MakeReal(5));
    // Clear gave up the larger storage: growth starts over at 16 slots.
    EXPECT_EQ(q.m_capacity, 16);
    EXPECT_EQ(q.m_elements[0].real, 5);
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(q.m_elements[i].kind, VALUE_UNDEFINED) << i;
}

TEST(DsQueue, CopyTakesHeadTailAndStorage)
{
    CDS_Queue a, b;
    for (int i = 0; i < 3; ++i)
        a.Enqueue(RValue_MakeReal(i));
    a.Dequeue();
    b.Copy(&a);
    // The head is copied too, so the slot already dequeued stays in front: 3 written minus 1 taken
    // leaves 2.
    EXPECT_EQ(b.m_head, 1);
    EXPECT_EQ(b.Size(), 2);
    EXPECT_EQ(b.Head()->real, 1);
}

} // namespace
