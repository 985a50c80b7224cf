/*
 * Checks the random number generator through its seed, its saved state and the ranges of its
 * results. All tests share one global generator, so a test that needs a known sequence seeds it
 * first, and the first test depends on running before the others.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint32_t> Draw(int n)
{
    std::vector<uint32_t> values;
    for (int i = 0; i < n; ++i)
        values.push_back(Random_Next());
    return values;
}

// First in this file, and nothing else in the program draws numbers: the generator must
// already hold the seed-0 state before anyone seeds it.
TEST(Random, StartsSeededWithZero)
{
    RandomState state;
    Random_GetState(&state);
    EXPECT_EQ(state.words[0], 38u);
    // Each step goes on from the shifted word and not from the full product: 38 * 214013 + 2531011
    // = 10663505, and shifting right by 16 gives 162.
    EXPECT_EQ(state.words[1], (38u * 214013u + 2531011u) >> 16);
    EXPECT_EQ(state.index, 0u);
}

TEST(Random, SeedZeroFillsSmallWords)
{
    EXPECT_EQ(Random_SetSeed(0), 0u);
    RandomState state;
    Random_GetState(&state);
    EXPECT_EQ(state.words[0], 38u); // (0 * 214013 + 2531011) >> 16
    for (uint32_t word : state.words)
        EXPECT_LT(word, 65536u);
    EXPECT_EQ(state.index, 0u);
    EXPECT_EQ(state.seed, 0u);
}

TEST(Random, SameSeedSameSequenceAndStateReplays)
{
    Random_SetSeed(12345);
    const std::vector<uint32_t> first = Draw(40);
    Random_SetSeed(12345);
    EXPECT_EQ(Draw(40), first);

    Random_SetSeed(7);
    // Moves off the start, so the saved state has to restore a point within the sequence.
    Draw(5);
    RandomState saved;
    Random_GetState(&saved);
    const std::vector<uint32_t> after = Draw(30);
    Random_SetState(saved);
    EXPECT_EQ(Draw(30), after);

    Random_SetSeed(12346);
    EXPECT_NE(Draw(40), first);
}

TEST(Random, RangesHold)
{
    Random_SetSeed(99);
    for (int i = 0; i < 1000; ++i) {
        // A negative bound counts by its size: -6 gives 0 to 5, just like 6.
        EXPECT_LT(Random_Int(-6), 6u);
        EXPECT_LT(Random_Int(6), 6u);
        EXPECT_LT(Random_NextPositive(), 0x80000000u);
        const double r = Random_Real(2.5);
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 2.5);
    }
    EXPECT_EQ(Random_Int(0), 0u);
}

} // namespace
