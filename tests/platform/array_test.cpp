#include "platform/array.h"

#include <gtest/gtest.h>

namespace {

int g_destroyed = 0;

struct SCounted
{
    ~SCounted() { ++g_destroyed; }
    int value = 0;
};

TEST(Array, GrowingAddsNullElementsAndShrinkingKeepsTheRest)
{
    cArray<int*> array;
    int a = 1, b = 2;
    ASSERT_TRUE(array.SetLength(3));
    EXPECT_EQ(array.Length(), 3);
    for (int64_t i = 0; i < 3; ++i)
        EXPECT_EQ(array[i], nullptr);
    array[0] = &a;
    array[2] = &b;
    ASSERT_TRUE(array.SetLength(2));
    ASSERT_TRUE(array.SetLength(40));
    EXPECT_EQ(array[0], &a);
    EXPECT_EQ(array[2], nullptr); // the element dropped by the shrink does not come back
    EXPECT_EQ(array[39], nullptr);
    ASSERT_TRUE(array.SetLength(-5));
    EXPECT_EQ(array.Length(), 0);
}

TEST(Array, OwningArrayDeletesWhatItDrops)
{
    g_destroyed = 0;
    {
        cOwningArrayDelete<SCounted*> array;
        array.SetLength(4);
        for (int64_t i = 0; i < 4; ++i)
            array[i] = new SCounted;
        array.SetLength(1);
        EXPECT_EQ(g_destroyed, 3);
    }
    EXPECT_EQ(g_destroyed, 4); // the destructor releases the rest
}

TEST(Array, FreeingArrayHandsBlocksBack)
{
    // A block left behind would show as a leak under the sanitizer build.
    cOwningArrayFree<char*> array;
    array.SetLength(3);
    for (int64_t i = 0; i < 3; ++i)
        array[i] = static_cast<char*>(MemoryManager::Alloc(600, __FILE__, __LINE__, true));
    array.SetLength(1);
    EXPECT_EQ(array.Length(), 1);
    EXPECT_NE(array[0], nullptr);
}

} // namespace
