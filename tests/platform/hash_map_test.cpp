/*
 * Tests CHashMap through its public calls: growth, replacement, removal, deleter calls and the
 * hash functions that choose a key's home slot. Small cases pin exact capacities and counts, and a
 * randomised run compares the map with std::map after thousands of mixed operations. Removal gets
 * a hasher that makes every key collide, because errors in closing a probe run show only when keys
 * share one.
 */
#include "platform/hash_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using IntMap = CHashMap<int32_t, int32_t, SHashInt>;

// Every key lands on one home slot, so every lookup walks a probe run and has to tell keys
// apart by comparing them.
struct SHashAllCollide
{
    static uint32_t Hash(int32_t) { return 7; }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

// Shared by the whole file because the deleter is a plain function without captures. A test that
// counts releases must clear it first.
std::vector<std::pair<int32_t, int32_t>> g_released;

void RecordRelease(int32_t key, int32_t value)
{
    g_released.emplace_back(key, value);
}

TEST(HashMap, GrowsWhenAnInsertionFindsMoreThanThreshold)
{
    IntMap map;
    EXPECT_EQ(map.Capacity(), 8);
    for (int32_t k = 0; k < 5; ++k)
        map.Insert(k * 10, k);
    EXPECT_EQ(map.Capacity(), 8); // 5 entries: the threshold of 4 is only passed now
    // This insertion finds 5 entries, more than the threshold of 4, so the capacity doubles from 8
    // to 16.
    map.Insert(50, 5);
    EXPECT_EQ(map.Capacity(), 16);
    EXPECT_EQ(map.Count(), 6);
    for (int32_t k = 0; k <= 5; ++k) {
        ASSERT_NE(map.Find(k * 10), nullptr) << k;
        EXPECT_EQ(*map.Find(k * 10), k);
    }
}

TEST(HashMap, InsertingAnExistingKeyReplacesItsValue)
{
    g_released.clear();
    IntMap map;
    map.SetDeleter(RecordRelease);
    map.Insert(3, 30);
    map.Insert(4, 40);
    map.Insert(3, 31);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(*map.Find(3), 31);
    ASSERT_EQ(g_released.size(), 1u);
    EXPECT_EQ(g_released[0], std::make_pair(3, 30));
    map.Free();
    // Replacing 30 released one pair; Free releases the two still stored, (3, 31) and (4, 40),
    // which makes three.
    EXPECT_EQ(g_released.size(), 3u);
    EXPECT_EQ(map.Count(), 0);
    map.Insert(9, 90); // a freed map makes a new slot array on demand
    EXPECT_EQ(*map.Find(9), 90);
}

TEST(HashMap, RemoveShiftsTheProbeRunBack)
{
    CHashMap<int32_t, int32_t, SHashAllCollide> map(16);
    for (int32_t k = 1; k <= 6; ++k)
        map.Insert(k, k * 100);
    // Keys 3 to 6 sit behind 2 in the same run. A plain hole left here would end their lookups too
    // early.
    EXPECT_TRUE(map.Remove(2));
    EXPECT_FALSE(map.Remove(2));
    EXPECT_FALSE(map.Remove(42));
    EXPECT_EQ(map.Find(2), nullptr);
    for (int32_t k : {1, 3, 4, 5, 6}) {
        ASSERT_NE(map.Find(k), nullptr) << k;
        EXPECT_EQ(*map.Find(k), k * 100);
    }
    EXPECT_EQ(map.Count(), 5);
    EXPECT_EQ(map.Find(99), nullptr);
}

TEST(HashMap, MatchesAReferenceMapUnderMixedOperations)
{
    struct SCase
    {
        int capacity;
        int keyRange;
    };
    // Narrow key ranges make replacements and successful removals frequent, while 100000 gives
    // mostly new keys and so drives growth. The fixed seed below makes a failure repeatable.
    for (const SCase& c : {SCase{8, 64}, SCase{1, 16}, SCase{8, 100000}}) {
        IntMap map(c.capacity);
        std::map<int32_t, int32_t> model;
        std::mt19937 rng(1234);
        for (int step = 0; step < 4000; ++step) {
            // The remainder is taken unsigned and then shifted, so a range of 64 gives keys from
            // -32 to 31.
            const int32_t key = int32_t(rng() % uint32_t(c.keyRange)) - c.keyRange / 2;
            if (rng() % 3 == 0) {
                EXPECT_EQ(map.Remove(key), model.erase(key) == 1);
            } else {
                map.Insert(key, step);
                model[key] = step;
            }
        }
        EXPECT_EQ(map.Count(), int(model.size()));
        for (const auto& [key, value] : model) {
            ASSERT_NE(map.Find(key), nullptr) << key;
            EXPECT_EQ(*map.Find(key), value);
        }
        // Walking the raw slots exposes stale or doubled entries that lookups by key would not
        // reveal.
        int used = 0;
        for (int slot = 0; slot < map.Capacity(); ++slot) {
            if (map.IsUsed(slot)) {
                ++used;
                EXPECT_EQ(model.at(map.Slot(slot).key), map.Slot(slot).value);
            }
        }
        EXPECT_EQ(used, map.Count());
    }
}

TEST(HashMap, TextKeysCompareByContent)
{
    CHashMap<const char*, int, SHashString> map;
    const std::string alpha = "alpha";
    std::string lookup = "alp";
    lookup += "ha";
    map.Insert(alpha.c_str(), 1);
    map.Insert("beta", 2);
    ASSERT_NE(map.Find(lookup.c_str()), nullptr);
    EXPECT_EQ(*map.Find(lookup.c_str()), 1);
    map.Insert(lookup.c_str(), 3);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(*map.Find("alpha"), 3);
    EXPECT_EQ(map.Find("gamma"), nullptr);
}

TEST(HashMap, KeyHashes)
{
    EXPECT_EQ(Hash_Int(0), 1u);
    // The hash is 1 - key * 0x61C8864F modulo 2^32, so key 1 wraps round to 0x9E3779B2.
    EXPECT_EQ(Hash_Int(1), 0x9E3779B2u);
    EXPECT_EQ(Hash_Int(5), uint32_t(1u - 5u * 0x61C8864Fu));
    EXPECT_EQ(SHashIntPlusOne::Hash(41), 42u);
    EXPECT_EQ(SHashInt64::Hash(0), 1u);
    EXPECT_EQ(SHashInt64::Hash(1), uint32_t(0x9E3779B97F4A7C55ull >> 32) + 1u);
    // Keys whose hash is 0 after masking are still stored and found.
    CHashMap<int32_t, int32_t, SHashIntPlusOne> map;
    map.Insert(-1, 7);
    map.Insert(0x7FFFFFFF, 8);
    EXPECT_EQ(*map.Find(-1), 7);
    EXPECT_EQ(*map.Find(0x7FFFFFFF), 8);
}

} // namespace
