// Native extension services: adds, nesting, and failure by result instead of exceptions.
#include "ds/ds_native.h"

#include <gtest/gtest.h>

#include "ds/ds_async_map.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"

namespace {

// Drives the map and list functions meant for native extensions, which take a plain handle and
// report failure by returning false. Values added through them are read back by way of DsMap_Get
// and DsList_Find. TearDown frees every structure, so handles start from 0 again in each test.
class DsNativeTest : public ::testing::Test
{
  protected:
    void TearDown() override { DS_FreeAll(); }
};

TEST_F(DsNativeTest, AddsKeepTheFirstValue)
{
    int32_t m = DsMap_CreateFromPairs(0);
    EXPECT_TRUE(DsMap_AddString(m, "k", "one"));
    EXPECT_FALSE(DsMap_AddString(m, "k", "two"));
    // 1 << 40 does not fit in 32 bits, so reading it back intact shows the value is not narrowed
    // on the way.
    EXPECT_TRUE(DsMap_AddInt64(m, "i", 1LL << 40));
    EXPECT_TRUE(DsMap_AddReal(m, "r", 2.5));
    RValue k = DsValue_MakeString("k"), i = DsValue_MakeString("i");
    EXPECT_STREQ(DsValue_Text(DsMap_Get(m)->Find(k)->value), "one");
    EXPECT_EQ(DsMap_Get(m)->Find(i)->value.v64, 1LL << 40);
    RValue_Free(&k);
    RValue_Free(&i);
}

TEST_F(DsNativeTest, BadHandlesFailByResultNotByException)
{
    EXPECT_FALSE(DsMap_AddReal(42, "k", 1));
    EXPECT_FALSE(DsMap_AddString(-1, "k", "v"));
    EXPECT_FALSE(DsMap_Clear(42));
    EXPECT_FALSE(DsList_Clear(42));
    EXPECT_FALSE(DsList_AddInt64(42, 1));
    EXPECT_FALSE(DsList_AddMap(42, 0));
    int32_t m = DsMap_CreateFromPairs(0);
    // DsMap_AddList checks the list handle before it stores anything, which is why the map is
    // still empty afterwards.
    EXPECT_FALSE(DsMap_AddList(m, "l", 99)) << "Invalid list index for value";
    EXPECT_TRUE(DsMap_Get(m)->Empty());
}

TEST_F(DsNativeTest, NestedListDiesWithItsMap)
{
    int32_t l = DsList_Create();
    EXPECT_EQ(l, 0);
    EXPECT_TRUE(DsList_AddInt64(l, 7));
    int32_t m = DsMap_CreateFromPairs(0);
    EXPECT_TRUE(DsMap_AddList(m, "list", l));
    RValue key = DsValue_MakeString("list");
    // The list is stored as its handle, a real, with DS_MARK_LIST set in the kind. That mark is
    // what lets DsMap_Destroy take the list along.
    EXPECT_EQ(DsMap_Get(m)->Find(key)->value.kind, VALUE_REAL | DS_MARK_LIST);
    RValue_Free(&key);
    DsMap_Destroy(m);
    EXPECT_EQ(DsList_Find(l), nullptr);
}

TEST_F(DsNativeTest, ListAddMapMarksEvenAMissingMap)
{
    int32_t l = DsList_Create();
    // Handle 5 names no map, yet the add succeeds: unlike DsMap_AddList, this call does not check
    // the nested handle.
    EXPECT_TRUE(DsList_AddMap(l, 5));
    EXPECT_EQ(DsList_Find(l)->Get(0)->kind, VALUE_REAL | DS_MARK_MAP);
    EXPECT_TRUE(DsList_Clear(l)) << "the missing map is skipped";
}

} // namespace
