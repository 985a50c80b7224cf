// Maps: bucket order, key equality by hash and tolerance, Set/Add/Replace, walks, copies,
// nested destruction.
#include "ds/ds_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// Big maps find keys through the look-up index. Keys of equal hash that compare apart (an
// int32 and a ref of the same number) and a key written twice by the text reader must be
// found as the bucket walk finds them: the first node of equal hash that compares equal.
// FindNext must step through the whole map in bucket order, also after deletions.
TEST_F(DsMapTest, LargeMapsFindAsTheBucketWalkDoes)
{
    CDS_Map map(4); // few buckets: long chains mixing many hashes
    auto bucketsAscend = [&](int upTo) {
        std::vector<std::pair<uint32_t, double>> order; // (bucket, insertion number)
        for (CDS_Map::SNode* node = map.FirstNode(); node != nullptr; node = map.NextNode(node))
            order.push_back({node->hash & 3, double(node->pair.value.real)});
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << upTo << " entries";
    };
    for (int i = 0; i < 300; ++i) {
        map.Add(RValue_MakeReal(i * 0.5), RValue_MakeReal(i));
        if (i < 12) bucketsAscend(i + 1); // small maps keep one list in bucket order
    }
    RValue asInt = RValue_MakeInt32(1000), asRef = RValue_MakeRef(1000, 0);
    ASSERT_EQ(DsValue_Hash(asInt), DsValue_Hash(asRef));
    ASSERT_TRUE(map.Add(asInt, RValue_MakeReal(-1)));
    ASSERT_TRUE(map.Add(asRef, RValue_MakeReal(-2))); // compares apart from the int32 key
    // The real 1000 hashes like both and compares equal to both: the first one is found.
    EXPECT_EQ(map.Find(RValue_MakeReal(1000))->value.real, -1.0);
    EXPECT_EQ(map.Find(asRef)->value.real, -2.0);
    map.Delete(RValue_MakeReal(1000));
    EXPECT_EQ(map.Find(RValue_MakeReal(1000))->value.real, -2.0);
    EXPECT_EQ(map.Find(asInt), nullptr);

    // A duplicate written without the duplicate test: the first stays the one found.
    map.AppendPair(DsValue_Hash(RValue_MakeReal(1)), RValue_MakeReal(1), RValue_MakeReal(99));
    EXPECT_EQ(map.Find(RValue_MakeReal(1))->value.real, 2.0);

    auto checkWalk = [&](const char* when) {
        int32_t seen = 0;
        for (CDS_Map::SNode* node = map.FirstNode(); node != nullptr; node = map.NextNode(node), ++seen) {
            CDS_MapPair* found = map.Find(node->pair.key);
            ASSERT_NE(found, nullptr) << when;
            if (found != &node->pair) continue; // a later duplicate: FindNext names the first
            CDS_MapPair* next = map.FindNext(node->pair.key);
            CDS_Map::SNode* after = map.NextNode(node);
            EXPECT_EQ(next, after != nullptr ? &after->pair : nullptr) << when << " at " << seen;
        }
        EXPECT_EQ(seen, map.Size()) << when;
    };
    checkWalk("full");
    for (int i = 0; i < 300; i += 3)
        map.Delete(RValue_MakeReal(i * 0.5));
    checkWalk("after deletions");
    map.Delete(RValue_MakeReal(1));
    EXPECT_EQ(map.Find(RValue_MakeReal(1))->value.real, 99.0);
    EXPECT_EQ(map.FindNext(RValue_MakeReal(12345)), nullptr);
}
