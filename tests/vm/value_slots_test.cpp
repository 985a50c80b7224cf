// Slot reads and writes with array indices: growth, the out-of-range record, copy-on-write
// between owners, immutable arrays and "Property" objects.
#include "vm/value_slots.h"

#include <gtest/gtest.h>

#include <string>

#include "collect_at_exit.h"
#include "raised_message.h"
#include "value/ref_array.h"
#include "vm/vm_error.h"

namespace {

class ValueSlotsTest : public ::testing::Test
{
  protected:
    // Runs after a failed assertion as well, so tracked arrays are collected either way. The owner
    // is a global and is set back to 0, or the next test would start as the owner this one left
    // behind.
    void TearDown() override
    {
        for (RefDynamicArrayOfRValue* array : m_arrays)
            array->Collect();
        g_CurrentArrayOwner = 0;
    }
    // Arrays die only in the collector, which does not run here: collect them by hand.
    RefDynamicArrayOfRValue* Track(const RValue& v)
    {
        if (RValue_Kind(v) == VALUE_ARRAY && v.arr) m_arrays.push_back(v.arr);
        return v.arr;
    }
    std::vector<RefDynamicArrayOfRValue*> m_arrays;
};

// The handlers are plain functions without a context argument, so they leave what they saw in
// these globals for the test to check.
int32_t g_PropertyIndexSeen;
RValue g_PropertyStored;
int32_t g_PropertyStoredIndex;

// The getter receives the index of the access as args[0]. The fixed answer 11 shows that a read
// came through here.
void PropertyGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_PropertyIndexSeen = int32_t(args[0].v64);
    result = RValue_MakeReal(11);
}

// The setter receives the value first and the index second, the reverse of what the getter's
// args[0] might suggest; -1 records that no index was passed.
void PropertySet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    g_PropertyStored = args[0];
    g_PropertyStoredIndex = argc >= 2 ? int32_t(args[1].v64) : -1;
}

} // namespace

TEST_F(ValueSlotsTest, WritingPastTheEndGrowsWithZeros)
{
    RValue slot = RValue_MakeUndefined();
    RValue seven = RValue_MakeReal(7);
    // Index 5 on an undefined slot turns it into an array of length 6: elements 0 to 4 become real
    // zeros and element 5 takes the value.
    ASSERT_TRUE(RValue_SetIndexed(&slot, &seven, nullptr, 5));
    RefDynamicArrayOfRValue* array = Track(slot);
    ASSERT_EQ(RValue_Kind(slot), VALUE_ARRAY);
    ASSERT_EQ(array->m_length, 6);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(RValue_Kind(*array->Element(i)), VALUE_REAL) << i;
        EXPECT_EQ(array->Element(i)->real, 0.0) << i;
    }
    EXPECT_EQ(array->Element(5)->real, 7.0);
    RValue_Free(&slot);
}

TEST_F(ValueSlotsTest, ReadingOutsideSetsTheRecordWithoutAnError)
{
    RValue slot = RValue_MakeUndefined();
    RValue one = RValue_MakeReal(1);
    RValue_SetIndexed(&slot, &one, nullptr, 1);
    Track(slot);
    RValue result = RValue_MakeUndefined();
    // Cleared first, so that finding it set below proves this read did it. The array has length 2
    // because its only write went to index 1.
    g_VariableOutOfRange.set = false;
    EXPECT_FALSE(RValue_GetIndexed(&result, &slot, nullptr, -1, false, false));
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_EQ(result.real, 0.0);
    EXPECT_TRUE(g_VariableOutOfRange.set);
    EXPECT_EQ(g_VariableOutOfRange.index, -1);
    EXPECT_EQ(g_VariableOutOfRange.length, 2);
    // A negative index cannot be reached by growing, so the write reports false and the length
    // stays 2.
    EXPECT_FALSE(RValue_SetIndexed(&slot, &one, nullptr, -3)); // nothing written
    EXPECT_EQ(slot.arr->m_length, 2);

    // A read outside an array only sets the record, but indexing something that is no array at all
    // raises.
    RValue number = RValue_MakeReal(3);
    EXPECT_EQ(ErrorOf([&] { RValue_GetIndexed(&result, &number, nullptr, 0, false, false); }),
              "trying to index a variable which is not an array");
    RValue_Free(&slot);
}

TEST_F(ValueSlotsTest, ForeignArraysAreCopiedBeforeTheyChange)
{
    g_CurrentArrayOwner = 1;
    RValue mine = RValue_MakeUndefined();
    RValue one = RValue_MakeReal(1);
    RValue_SetIndexed(&mine, &one, nullptr, 0);
    RefDynamicArrayOfRValue* original = Track(mine);
    RValue theirs = RValue_MakeUndefined();
    // Both slots now refer to the same storage. It was created while owner 1 was current, so the
    // write under owner 2 must go to a copy.
    RValue_Copy(&theirs, &mine);

    g_CurrentArrayOwner = 2;
    RValue two = RValue_MakeReal(2);
    ASSERT_TRUE(RValue_SetIndexed(&theirs, &two, nullptr, 0));
    // Tracked only after the write, when the slot holds its new array. Before it, this would have
    // recorded the original a second time.
    Track(theirs);
    EXPECT_NE(theirs.arr, original);
    EXPECT_EQ(original->Element(0)->real, 1.0);
    EXPECT_EQ(theirs.arr->Element(0)->real, 2.0);

    // A growing read for writing copies first, so the other owner's array keeps its length.
    RValue other = RValue_MakeUndefined();
    RValue_Copy(&other, &mine);
    RValue element = RValue_MakeUndefined();
    // Index 4 lies past the single element, so the copy grows to length 5 while the original stays
    // at 1.
    ASSERT_TRUE(RValue_GetIndexed(&element, &other, nullptr, 4, true, true));
    Track(other);
    EXPECT_EQ(original->m_length, 1);
    EXPECT_EQ(other.arr->m_length, 5);
    EXPECT_EQ(RValue_Kind(element), VALUE_PTR); // the element, itself made an array
    // The pointer leads to the element's slot inside the array of `other`. The nested array made
    // there needs collecting too, and the pointer must be used before that array is released.
    Track(*static_cast<RValue*>(element.ptr));
    RValue_Free(&mine);
    RValue_Free(&theirs);
    RValue_Free(&other);
}

TEST_F(ValueSlotsTest, ImmutableArraysRefuseWrites)
{
    RValue slot = RValue_MakeUndefined();
    RValue one = RValue_MakeReal(1);
    RValue_SetIndexed(&slot, &one, nullptr, 0);
    // The flag goes on after the first write, which has to succeed to create the array. The second
    // write uses an index that exists, so only the flag can refuse it.
    Track(slot)->m_arrayFlags |= ARRAYF_IMMUTABLE;
    EXPECT_EQ(ErrorOf([&] { RValue_SetIndexed(&slot, &one, nullptr, 0); }),
              "Unable to write to immutable array");
    RValue_Free(&slot);
}

TEST_F(ValueSlotsTest, PropertyObjectsReadAndWriteThroughTheirHandlers)
{
    // Property handlers run bound to an object, so the accesses below pass this struct; the last
    // check passes null and expects the error.
    KVObjectBase* self = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue slot = RValue_MakeObject(PropertyObject_Create(nullptr, PropertyGet, PropertySet));
    RValue result = RValue_MakeUndefined();
    ASSERT_TRUE(RValue_GetIndexed(&result, &slot, self, 3, false, false));
    EXPECT_EQ(result.real, 11.0);
    EXPECT_EQ(g_PropertyIndexSeen, 3);
    // The whole value is the getter's answer too, not the property object.
    ASSERT_TRUE(RValue_GetIndexed(&result, &slot, self, kWholeValueIndex, false, false));
    EXPECT_EQ(result.real, 11.0);
    EXPECT_EQ(g_PropertyIndexSeen, kWholeValueIndex);
    RValue five = RValue_MakeReal(5);
    // On an ordinary slot a whole-value write replaces the content. Here the value goes to the
    // setter instead, and the slot must still hold the property object afterwards.
    ASSERT_TRUE(RValue_SetIndexed(&slot, &five, self, kWholeValueIndex));
    EXPECT_EQ(g_PropertyStored.real, 5.0);
    EXPECT_EQ(g_PropertyStoredIndex, kWholeValueIndex);
    EXPECT_TRUE(PropertyObject_Is(slot)); // the write went through, the slot kept its object
    ASSERT_TRUE(RValue_SetIndexed(&slot, &five, self, 2));
    EXPECT_EQ(g_PropertyStoredIndex, 2); // the setter learns the index of the access
    EXPECT_EQ(ErrorOf([&] { RValue_GetIndexed(&result, &slot, nullptr, 0, false, false); }),
              "Dynamically bound property called with NULL self");
}
