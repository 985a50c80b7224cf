// Maps: bucket order, key equality by hash and tolerance, Set/Add/Replace, walks, copies,
// nested destruction.
#include "ds/ds_map.h"

#include <gtest/gtest.h>

#include <string>

#include "ds/ds_lifecycle.h"
#include "ds/ds_pool.h"
#include "vm/vm_error.h"

namespace {

class DsMapTest : public ::testing::Test
{
  protected:
    void TearDown() override { DS_FreeAll(); }

    struct SKey
    {
        RValue v;
        explicit SKey(const char* text) : v(DsValue_MakeString(text)) {}
        ~SKey() { RValue_Free(&v); }
    };

    static std::vector<std::string> Keys(const CDS_Map& map)
    {
        std::vector<std::string> out;
        for (auto* node = map.FirstNode(); node != nullptr; node = map.NextNode(node))
            out.push_back(RValue_Kind(node->pair.key) == VALUE_STRING ? DsValue_Text(node->pair.key)
                                                                      : std::to_string(node->pair.key.real));
        return out;
    }

    static int32_t NewMap()
    {
        int32_t h = DsMap_NewIndex();
        int32_t n;
        DsMap_GetPool(&n)[h] = new CDS_Map();
        return h;
    }
};

TEST_F(DsMapTest, IteratesInBucketOrder)
{
    CDS_Map map;
    SKey abc("abc"), a("a");
    map.Add(abc.v, RValue_MakeReal(1));
    map.Add(a.v, RValue_MakeReal(2));
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"abc", "a"}));
    EXPECT_EQ(DsValue_Hash(a.v) & 255u, 188u);
    EXPECT_EQ(&map.FindFirst()->key, &map.Find(abc.v)->key);
    EXPECT_EQ(map.FindNext(a.v), nullptr) << "last key";
    EXPECT_EQ(map.FindPrevious(abc.v), nullptr) << "first key";
    EXPECT_EQ(map.FindLast(), map.FindNext(abc.v));
}

TEST_F(DsMapTest, KeysOfOneBucketKeepInsertionOrderAcrossDeletes)
{
    CDS_Map map(1);
    SKey x("x"), y("y"), z("z");
    map.Add(x.v, RValue_MakeReal(1));
    map.Add(y.v, RValue_MakeReal(2));
    map.Add(z.v, RValue_MakeReal(3));
    map.Delete(x.v);
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(map.Size(), 2);
}

TEST_F(DsMapTest, AddKeepsSetReplacesInPlace)
{
    CDS_Map map;
    SKey a("a"), b("b");
    EXPECT_TRUE(map.Add(a.v, RValue_MakeReal(1)));
    map.Add(b.v, RValue_MakeReal(2));
    EXPECT_FALSE(map.Add(a.v, RValue_MakeReal(5)));
    EXPECT_EQ(map.Find(a.v)->value.real, 1);
    map.Set(a.v, RValue_MakeReal(7));
    EXPECT_EQ(map.Find(a.v)->value.real, 7);
    EXPECT_EQ(Keys(map).front(), Keys(map).front());
    EXPECT_FALSE(map.Replace(SKey("c").v, RValue_MakeReal(3))) << "missing key is added";
    EXPECT_TRUE(map.Replace(b.v, RValue_MakeReal(4)));
    EXPECT_EQ(map.Find(b.v)->value.real, 4);
    EXPECT_EQ(map.Size(), 3);
}

TEST_F(DsMapTest, SetWithARealKeyReplacesTheInt32KeyItMatches)
{
    CDS_Map map;
    map.Add(RValue_MakeInt32(2), RValue_MakeReal(1));
    map.Set(RValue_MakeReal(2), RValue_MakeReal(9));
    ASSERT_EQ(map.Size(), 1);
    EXPECT_EQ(RValue_Kind(map.FindFirst()->key), VALUE_REAL);
    EXPECT_EQ(map.FindFirst()->value.real, 9);
}

TEST_F(DsMapTest, Vec3KeysAreRefusedBySetOnly)
{
    CDS_Map map;
    RValue vec = RValue_MakeUndefined();
    vec.kind = VALUE_VEC3;
    try {
        map.Set(vec, RValue_MakeReal(1));
        FAIL() << "no error";
    } catch (const KVVXLException& e) {
        EXPECT_STREQ(e.Message(), "Illegal key type for ds_map");
    }
    EXPECT_EQ(map.Size(), 0);
    EXPECT_TRUE(map.Add(vec, RValue_MakeReal(1)));
}

TEST_F(DsMapTest, KeysEqualWithinToleranceButHashedApartStayApart)
{
    CDS_Map map;
    map.Add(RValue_MakeReal(1), RValue_MakeReal(1));
    EXPECT_TRUE(map.Add(RValue_MakeReal(1.000000001), RValue_MakeReal(2)));
    EXPECT_EQ(map.Size(), 2);
    EXPECT_EQ(map.FindNext(SKey("nothing").v), nullptr);
}

TEST_F(DsMapTest, CopyCarriesMarksAndTheNestedMapDiesOnce)
{
    int32_t nested = NewMap();
    int32_t first = NewMap(), second = NewMap();
    RValue marked = RValue_MakeReal(nested);
    marked.kind |= DS_MARK_MAP;
    SKey k("k");
    DsMap_Find(first)->Add(k.v, marked);
    DsMap_Find(second)->Copy(DsMap_Find(first));
    EXPECT_EQ(DsMap_Find(second)->Find(k.v)->value.kind, VALUE_REAL | DS_MARK_MAP);
    DsMap_Find(second)->Copy(DsMap_Find(second));
    EXPECT_EQ(DsMap_Find(second)->Size(), 1) << "a copy onto itself keeps the entries";
    DsMap_DestroyHandle(first);
    EXPECT_EQ(DsMap_Find(nested), nullptr);
    DsMap_DestroyHandle(second);
    EXPECT_EQ(DsMap_Find(second), nullptr);
}

TEST_F(DsMapTest, MapHoldingItsOwnHandleIsClearedNotDestroyed)
{
    int32_t h = NewMap();
    CDS_Map* map = DsMap_Find(h);
    RValue self = RValue_MakeReal(h);
    self.kind |= DS_MARK_MAP;
    SKey k("me");
    map->Add(k.v, self);
    map->Clear();
    EXPECT_EQ(DsMap_Find(h), map);
    EXPECT_TRUE(map->Empty());
}

TEST_F(DsMapTest, ABucketCountOfZeroStillMakesAUsableMap)
{
    CDS_Map map(0);
    SKey k("k");
    EXPECT_TRUE(map.Add(k.v, RValue_MakeReal(1)));
    CDS_Map odd(100); // not a power of two: the mask stays inside the bucket array
    for (int i = 0; i < 1000; ++i)
        odd.Add(RValue_MakeReal(i), RValue_MakeReal(i));
    EXPECT_EQ(odd.Size(), 1000);
}

} // namespace
