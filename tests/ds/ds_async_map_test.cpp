// Async event maps: building from triples, adds by handle, lookups, and several threads
// publishing maps at once.
#include "ds/ds_async_map.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "ds/ds_lifecycle.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "runtime/event_state.h"

namespace {

// Tests the async map functions directly, without going through the VM's function table.
// DsMap_CreateFromPairs returns a handle, DsMap_Get turns it into a CDS_Map, and the tests inspect
// the pairs inside. Handles come from state shared by the whole process, so TearDown frees
// everything; the tests that expect the first map to be number 0 depend on that.
class DsAsyncMapTest : public ::testing::Test
{
  protected:
    void TearDown() override { DS_FreeAll(); }
};

TEST_F(DsAsyncMapTest, TriplesBecomeStringOrRealValues)
{
    // The count is followed by that many triples of key, real and text. A null text makes the
    // value the real; otherwise the text is used. The second "status" is dropped, so three triples
    // give two pairs and the value stays 0, not 5.
    int32_t h = DsMap_CreateFromPairs(3, "status", 0.0, static_cast<const char*>(nullptr), "result", 0.0,
                                      "ok", "status", 5.0, static_cast<const char*>(nullptr));
    CDS_Map* map = DsMap_Get(h);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 2);
    CDS_MapPair* first = map->FindFirst();
    EXPECT_STREQ(DsValue_Text(first->key), "status");
    EXPECT_EQ(first->value.kind, VALUE_REAL);
    EXPECT_EQ(first->value.real, 0) << "the first value for a key wins";
    // FindNext continues from a key, not from a pair.
    CDS_MapPair* second = map->FindNext(first->key);
    EXPECT_STREQ(DsValue_Text(second->key), "result");
    EXPECT_STREQ(DsValue_Text(second->value), "ok");
}

TEST_F(DsAsyncMapTest, HandlesAreReusedLowestFirst)
{
    // The maps get 0, 1 and 2. Destroying 1 leaves a gap, which the next map fills instead of
    // taking 3.
    int32_t a = DsMap_CreateFromPairs(0);
    int32_t b = DsMap_CreateFromPairs(0);
    int32_t c = DsMap_CreateFromPairs(0);
    EXPECT_EQ(c, 2);
    DsMap_Destroy(b);
    EXPECT_EQ(DsMap_CreateFromPairs(0), 1);
    EXPECT_EQ(a, 0);
}

TEST_F(DsAsyncMapTest, AddsByHandle)
{
    int32_t h = DsMap_CreateFromPairs(0);
    EXPECT_TRUE(DsMap_TryAddReal(h, "x", 1));
    // Success here does not mean that the value was stored: "x" still holds 1 further down.
    EXPECT_TRUE(DsMap_TryAddReal(h, "x", 2)) << "an existing key is no failure";
    EXPECT_TRUE(DsMap_TryAddBool(h, "b", true));
    EXPECT_TRUE(DsMap_TryAddString(h, "s", "t"));
    EXPECT_FALSE(DsMap_TryAddReal(h, nullptr, 1));
    CDS_Map* map = DsMap_Get(h);
    // Find takes its key as an RValue. These two strings belong to the test, which frees them
    // after the lookups.
    RValue x = DsValue_MakeString("x"), b = DsValue_MakeString("b");
    EXPECT_EQ(map->Find(x)->value.real, 1);
    EXPECT_EQ(map->Find(b)->value.kind, VALUE_BOOL);
    EXPECT_EQ(map->Find(b)->value.real, 1);
    RValue_Free(&x);
    RValue_Free(&b);
    DsMap_Destroy(h);
    // A handle that was destroyed makes the add return false, and handles below or beyond the
    // range give a null map.
    EXPECT_FALSE(DsMap_TryAddReal(h, "x", 1));
    EXPECT_EQ(DsMap_Get(-1), nullptr);
    EXPECT_EQ(DsMap_Get(1000000), nullptr);
}

TEST_F(DsAsyncMapTest, ManyThreadsGetUniqueHandles)
{
    // Each thread appends only to its own vector, and the outer vector has its full size before
    // the first thread starts, so the results need no lock.
    constexpr int kThreads = 8, kEach = 50;
    std::vector<std::vector<int32_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&got, t] {
            for (int i = 0; i < kEach; ++i)
                got[size_t(t)].push_back(
                    DsMap_CreateFromPairs(1, "id", double(i), static_cast<const char*>(nullptr)));
        });
    for (std::thread& th : threads)
        th.join();
    // The set drops duplicates, so a size of 8 * 50 = 400 proves that no two maps shared a handle.
    // It is filled only after all threads have been joined.
    std::set<int32_t> unique;
    for (auto& handles : got)
        unique.insert(handles.begin(), handles.end());
    EXPECT_EQ(unique.size(), size_t(kThreads * kEach));
    for (int32_t h : unique)
        EXPECT_NE(DsMap_Get(h), nullptr);
}

TEST_F(DsAsyncMapTest, FreeAllEmptiesEveryPoolAndResetsAsyncLoad)
{
    DsMap_CreateFromPairs(0);
    // The handle is set by hand to stand for a current async event. DS_FreeAll must put it back to
    // -1, because handle 0 is given out again just below.
    g_EventState.asyncMap = 0;
    DS_FreeAll();
    EXPECT_EQ(g_EventState.asyncMap, -1);
    EXPECT_FALSE(DS_Exists(DS_KIND_MAP, 0));
    EXPECT_EQ(DsMap_CreateFromPairs(0), 0);
}

} // namespace
