#include "value/ref_array.h"

#include <gtest/gtest.h>

#include "value/ref_string.h"

namespace {

class ArrayTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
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
    m_array->Resize(2);
    EXPECT_EQ(s.str->m_refCount, 1);
    m_array->Resize(4);
    EXPECT_EQ(RValue_Kind(*m_array->Element(3)), uint32_t(VALUE_UNDEFINED));
    EXPECT_TRUE(m_array->InRange(3));
    EXPECT_FALSE(m_array->InRange(4));
    EXPECT_FALSE(m_array->InRange(-1));
    RValue_Free(&s);
}
