/*
 * Checks a chained hash table that hands back the caller's own value pointers: the key's low bits
 * choose a bucket, and each chain keeps insertion order while nodes are unlinked from its middle,
 * end and front.
 */
#include "platform/hash.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int32_t> ChainKeys(const CHash<int>& table, int bucket)
{
    std::vector<int32_t> keys;
    for (auto* node = table.Bucket(bucket).first; node != nullptr; node = node->next)
        keys.push_back(node->key);
    return keys;
}

TEST(Hash, ChainsKeepInsertionOrderAndDeleteUnlinks)
{
    int values[4] = {10, 20, 30, 40};
    CHash<int> table(4);
    EXPECT_EQ(table.BucketCount(), 4);
    table.Insert(1, &values[0]);
    table.Insert(5, &values[1]);  // same bucket as 1
    table.Insert(9, &values[2]);  // and again
    table.Insert(-3, &values[3]); // -3 & 3 = 1 as well
    EXPECT_EQ(table.Count(), 4);
    EXPECT_EQ(ChainKeys(table, 1), (std::vector<int32_t>{1, 5, 9, -3}));
    EXPECT_EQ(table.Find(9), &values[2]);
    EXPECT_EQ(table.Find(13), nullptr);

    EXPECT_TRUE(table.Delete(5));  // middle
    EXPECT_TRUE(table.Delete(-3)); // last
    EXPECT_TRUE(table.Delete(1));  // first
    EXPECT_FALSE(table.Delete(1));
    EXPECT_EQ(ChainKeys(table, 1), (std::vector<int32_t>{9}));
    // Deleting -3 removed the tail, so last has to move back to 9; otherwise the next insertion
    // could not be linked behind it.
    EXPECT_EQ(table.Bucket(1).last->key, 9);
    EXPECT_EQ(table.Count(), 1);
    table.Insert(1, &values[0]);
    EXPECT_EQ(ChainKeys(table, 1), (std::vector<int32_t>{9, 1}));
}

TEST(Hash, BucketCountRoundsUpToAPowerOfTwo)
{
    CHash<int> table(100);
    EXPECT_EQ(table.BucketCount(), 128);
    int value = 1;
    table.Insert(1000, &value);
    // 1000 & 127 is 104, since 7 * 128 = 896 leaves 104.
    EXPECT_EQ(ChainKeys(table, 1000 & 127), (std::vector<int32_t>{1000}));
}

} // namespace
