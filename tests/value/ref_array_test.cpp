/*
 * Exercises the shared array behind an RValue: which owner it records, and how Resize treats
 * elements and storage. The tests work on a fresh m_array from the fixture and choose the owner
 * through the global g_CurrentArrayOwner. A count of zero does not end the array's life; the
 * fixture's Collect does.
 */
#include "value/ref_array.h"

#include <gtest/gtest.h>

#include "value/ref_string.h"

namespace {

class ArrayTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        // The owner is shared by the whole process, and a value left here would be claimed by the
        // next test's array.
        g_CurrentArrayOwner = 0;
        m_array->Collect();
    }
    RefDynamicArrayOfRValue* m_array = new RefDynamicArrayOfRValue();
};

} // namespace

TEST_F(ArrayTest, FirstClaimSetsTheOwnerAndLaterClaimsKeepIt)
{
    g_CurrentArrayOwner = 0x1111;
    RValue a = RValue_MakeArray(m_array);
    EXPECT_EQ(m_array->m_owner, 0x1111);
    // The copy and both releases below run under 0x2222, and none of them may replace the 0x1111
    // already recorded.
    g_CurrentArrayOwner = 0x2222;
    RValue b = RValue_MakeUndefined();
    RValue_Copy(&b, &a);
    RValue_Free(&a);
    EXPECT_EQ(m_array->m_owner, 0x1111);
    RValue_Free(&b);
    EXPECT_EQ(m_array->m_owner, 0x1111);
}

TEST_F(ArrayTest, ReleaseClaimsAnUnownedArray)
{
    RValue a = RValue_MakeArray(m_array); // no current owner: stays unowned
    EXPECT_EQ(m_array->m_owner, 0);
    g_CurrentArrayOwner = 0x3333;
    RValue_Free(&a);
    EXPECT_EQ(m_array->m_owner, 0x3333);
}

TEST_F(ArrayTest, ShrinkingReleasesDroppedElementsAndGrowingAddsUndefined)
{
    RValue s;
    s.str = RefString_Create("element");
    s.flags = 0;
    s.kind = VALUE_STRING;
    m_array->Resize(3);
    RValue_Copy(m_array->Element(2), &s);
    EXPECT_EQ(s.str->m_refCount, 2);
    // Cutting the length to 2 drops index 2, which held the second reference to the string, so the
    // count falls from 2 to 1.
    m_array->Resize(2);
    EXPECT_EQ(s.str->m_refCount, 1);
    m_array->Resize(4);
    EXPECT_EQ(RValue_Kind(*m_array->Element(3)), uint32_t(VALUE_UNDEFINED));
    EXPECT_TRUE(m_array->InRange(3));
    EXPECT_FALSE(m_array->InRange(4));
    EXPECT_FALSE(m_array->InRange(-1));
    RValue_Free(&s);
}

// Growing one element at a time moves the storage only a logarithmic number of times; the
// room beyond the length never shows: elements that a shrink dropped come back undefined.
TEST_F(ArrayTest, CapacityGrowsGeometricallyAndStaysBehindTheLength)
{
    int moves = 0;
    const RValue* last = nullptr;
    for (int32_t n = 1; n <= 100000; ++n) {
        m_array->Resize(n);
        *m_array->Element(n - 1) = RValue_MakeReal(n);
        if (m_array->m_items != last) ++moves;
        last = m_array->m_items;
        ASSERT_GE(m_array->m_capacity, m_array->m_length);
    }
    // Doubling needs about 17 moves to reach 100000 and a factor of 1.5 about 29, so 40 admits
    // either, while fixed steps would exceed it.
    EXPECT_LT(moves, 40);
    EXPECT_EQ(m_array->Element(99999)->real, 100000.0);

    m_array->Resize(10);
    m_array->Resize(20);
    EXPECT_EQ(m_array->Element(9)->real, 10.0);
    for (int32_t i = 10; i < 20; ++i)
        EXPECT_EQ(RValue_Kind(*m_array->Element(i)), uint32_t(VALUE_UNDEFINED)) << i;
    EXPECT_LT(m_array->m_capacity, 1000); // the big shrink gave the memory back
    m_array->Resize(0);
    EXPECT_EQ(m_array->m_items, nullptr);
    EXPECT_EQ(m_array->m_capacity, 0);
}
