// TrackPath: the shift-pair hash, equality by count and elements, and the map that keeps its
// own copy of every key path.
#include "sequence/track_path.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TrackPath Path(std::vector<uint64_t> elements)
{
    return TrackPath(elements.data(), int32_t(elements.size()));
}

TEST(TrackPath, HashIsAShiftPairNotARotation)
{
    struct SCase
    {
        std::vector<uint64_t> elements;
        uint32_t hash;
    };
    const uint32_t w = 0x89ABCDEFu;
    const SCase cases[] = {
        {{}, 0u},
        {{w}, (w << 24) | (w >> 7)},
        {{1, 1}, (1u << 24) ^ (1u << 23)},
        {{0xFFFFFFFF00000001ull}, 1u << 24}, // only the low 32 bits count
    };
    for (const SCase& c : cases)
        EXPECT_EQ(TrackPath::Hash(Path(c.elements)), c.hash) << c.elements.size();
}

TEST(TrackPath, EqualityComparesCountAndEveryElement)
{
    EXPECT_TRUE(TrackPath::Equals(Path({}), Path({})));
    EXPECT_TRUE(TrackPath::Equals(Path({1, 2}), Path({1, 2})));
    EXPECT_FALSE(TrackPath::Equals(Path({1, 2}), Path({2, 1})));
    EXPECT_FALSE(TrackPath::Equals(Path({1}), Path({1, 0})));
    EXPECT_FALSE(TrackPath::Equals(Path({1ull << 40}), Path({0}))); // high bits too
}

TEST(TrackPath, CopiesAndAssignmentOwnTheirElements)
{
    TrackPath a = Path({5, 6});
    TrackPath b = a;
    a = a; // nothing
    b.Append(7);
    EXPECT_EQ(a.m_count, 2);
    EXPECT_EQ(b.m_count, 3);
    b = a;
    EXPECT_TRUE(TrackPath::Equals(a, b));
    EXPECT_NE(a.m_elements, b.m_elements);
}

TEST(TrackPath, MapKeepsACopyOfEachKey)
{
    TrackPathMap<int32_t> map;
    {
        TrackPath key = Path({1, 2, 3});
        map.Insert(key, 10);
        map.Insert(Path({}), 20); // the empty path is a key like any other
        map.Insert(key, 11);      // replaces the value, keeps one key
    }
    EXPECT_EQ(map.Count(), 2);
    ASSERT_NE(map.Find(Path({1, 2, 3})), nullptr);
    EXPECT_EQ(*map.Find(Path({1, 2, 3})), 11);
    ASSERT_NE(map.Find(Path({})), nullptr);
    EXPECT_EQ(*map.Find(Path({})), 20);
    EXPECT_EQ(map.Find(Path({3, 2, 1})), nullptr);
    map.Free();
    EXPECT_EQ(map.Count(), 0);
}

} // namespace
