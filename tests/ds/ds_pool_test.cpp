// Pools: the slot rule, handle lookups, usage counts and DS_FreeAll.
#include "ds/ds_pool.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <vector>

#include "ds/ds_grid.h"
#include "ds/ds_lifecycle.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_native.h"
#include "value/gc.h"
#include "vm/vm_error.h"

namespace {

// At the end every collectable object the tests made (arrays, proxies, error structs) is
// freed the way the player's exit frees them.
class CFinalSweep : public ::testing::Environment
{
  public:
    void TearDown() override
    {
        DS_FreeAll();
        GC_FreeAll();
    }
};

const ::testing::Environment* const g_finalSweep = ::testing::AddGlobalTestEnvironment(new CFinalSweep);

class DsPoolTest : public ::testing::Test
{
  protected:
    void TearDown() override { DS_FreeAll(); }
};

TEST_F(DsPoolTest, DestroyedSlotsAreReusedLowestFirst)
{
    int32_t handles[3];
    for (int32_t& h : handles)
        h = DsList_Create();
    EXPECT_EQ(handles[2], 2);
    DsList_DestroyHandle(1);
    EXPECT_EQ(DsList_Create(), 1);
    EXPECT_EQ(DsList_Create(), 3);
    int32_t maxIndex, allocated;
    DsList_DestroyHandle(1);
    DsList_DestroyHandle(3);
    EXPECT_EQ(DsList_Count(&maxIndex, &allocated), 2);
    EXPECT_EQ(maxIndex, 2);
    EXPECT_EQ(allocated, 4);
}

// Thousands of creates and destroys in a fixed pseudo-random order, across the 64-slot and
// 4096-slot steps of the empty-slot summary: every create gets the lowest empty handle, as a
// scan of the slots would find it.
TEST_F(DsPoolTest, CreatesAlwaysTakeTheLowestEmptyHandle)
{
    std::vector<bool> live;
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int step = 0; step < 30000; ++step) {
        bool create = live.empty() || (next() >> 16) % 8 < 5;
        if (create) {
            size_t want = std::find(live.begin(), live.end(), false) - live.begin();
            int32_t got = DsList_Create();
            ASSERT_EQ(got, int32_t(want)) << "step " << step;
            if (want == live.size()) live.push_back(true);
            else live[want] = true;
        } else {
            size_t victim = (next() >> 8) % live.size();
            DsList_DestroyHandle(int32_t(victim));
            live[victim] = false;
        }
    }
    int32_t maxIndex, allocated;
    DsList_Count(&maxIndex, &allocated);
    EXPECT_EQ(allocated, int32_t(live.size()));
}

TEST_F(DsPoolTest, ExistsNeverRaises)
{
    for (int i = 0; i < 4; ++i)
        DsList_Create();
    EXPECT_FALSE(DS_Exists(DS_KIND_LIST, 5));
    EXPECT_TRUE(DS_Exists(DS_KIND_LIST, 3));
    EXPECT_FALSE(DS_Exists(7, 0));
    EXPECT_FALSE(DS_Exists(DS_KIND_MAP, -1));
    EXPECT_THROW(DsList_Get(4), KVVXLException);
}

TEST_F(DsPoolTest, FreeAllStartsHandlesAgainFromZero)
{
    DsList_Create();
    DsGrid_Create(2, 2);
    DS_FreeAll();
    for (int kind = DS_KIND_MAP; kind <= DS_KIND_PRIORITY; ++kind)
        EXPECT_FALSE(DS_Exists(kind, 0)) << kind;
    EXPECT_EQ(DsList_Create(), 0);
    EXPECT_EQ(DsGrid_Create(1, 1), 0);
}

TEST_F(DsPoolTest, NestedCyclesAreDestroyedOnce)
{
    int32_t a = DsList_Create(), b = DsList_Create();
    RValue toB = RValue_MakeReal(b), toA = RValue_MakeReal(a);
    toB.kind |= DS_MARK_LIST;
    toA.kind |= DS_MARK_LIST;
    DsList_Find(a)->Add(toB);
    DsList_Find(b)->Add(toA);
    DsList_DestroyHandle(a);
    EXPECT_EQ(DsList_Find(a), nullptr);
    EXPECT_EQ(DsList_Find(b), nullptr);
}

// Runs `work` on a thread whose native stack is small: destruction that still recursed once
// per nested level would overflow it within a few thousand levels.
void OnSmallStack(void (*work)())
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* w) -> void* {
                      reinterpret_cast<void (*)()>(w)();
                      return nullptr;
                  },
                  reinterpret_cast<void*>(work)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

constexpr int kNestedLevels = 5000;

int32_t NewMap()
{
    const int32_t index = DsMap_NewIndex();
    int32_t count = 0;
    DsMap_GetPool(&count)[index] = new CDS_Map(1);
    return index;
}

// Map k holds map k - 1 under a nesting mark; lists likewise. The handles of the outermost.
void BuildNested(int32_t* outerMap, int32_t* outerList)
{
    int32_t map = NewMap(), list = DsList_Create();
    for (int i = 1; i < kNestedLevels; ++i) {
        RValue inner = RValue_MakeReal(map);
        inner.kind |= DS_MARK_MAP;
        RValue key = RValue_MakeReal(0);
        map = NewMap();
        DsMap_Find(map)->Add(key, inner);
        RValue innerList = RValue_MakeReal(list);
        innerList.kind |= DS_MARK_LIST;
        list = DsList_Create();
        DsList_Find(list)->Add(innerList);
    }
    *outerMap = map;
    *outerList = list;
}

TEST_F(DsPoolTest, DeepNestingIsDestroyedAndFreedWithoutRecursion)
{
    int32_t map, list;
    BuildNested(&map, &list);
    ASSERT_EQ(map, kNestedLevels - 1);
    OnSmallStack([] {
        DsMap_DestroyHandle(kNestedLevels - 1);
        DsList_DestroyHandle(kNestedLevels - 1);
    });
    int32_t maxIndex, allocated;
    EXPECT_EQ(DsMap_Count(&maxIndex, &allocated), 0); // the outermost took every nested one with it
    EXPECT_EQ(DsList_Count(&maxIndex, &allocated), 0);

    BuildNested(&map, &list);
    OnSmallStack(DS_FreeAll);
    EXPECT_EQ(DsMap_Count(&maxIndex, &allocated), 0);
    EXPECT_EQ(DsList_Count(&maxIndex, &allocated), 0);
}

} // namespace
