/*
 * Exercises the block pool template through its counters, block addresses, fill bytes and answers
 * to foreign pointers. Pools are local to a test, so counts start from zero. Free blocks are
 * chained through their first word, and several tests read or overwrite that word directly. Tests
 * that depend on page layout skip themselves under LUMENO_HEAP_ONLY, the threaded churn runs in
 * both builds, and the last test runs only in the heap build.
 */
#include "platform/bucket.h"

#include "platform/memory_manager.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

#if LUMENO_HEAP_ONLY
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif
// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test body
// itself; it stands first so that no pool is made before the skip.
#define SKIP_WITHOUT_POOLS()                                                                                 \
    if (kHeapOnly) GTEST_SKIP() << "LUMENO_HEAP_ONLY makes every block a separate heap block"

uintptr_t Address(const void* block)
{
    return reinterpret_cast<uintptr_t>(block);
}

TEST(Bucket, HandsOutAPageFromItsEndAndReusesTheLastFreedBlockFirst)
{
    SKIP_WITHOUT_POOLS();
    CBucket<8, 0x20000, 0> pool;
    void* last = pool.Alloc(false);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(pool.UsedCount(), 1u);
    // 0x20000 / 8 gives room for 16384 blocks, the page holds 16383, and one is in use.
    EXPECT_EQ(pool.FreeCount(), 16382u);
    void* before = pool.Alloc(false);
    EXPECT_EQ(Address(before), Address(last) - 8); // every other block lies below the first one

    EXPECT_TRUE(pool.FreeBlock(last));
    // The free list is last in, first out, so the block just freed comes back before the untouched
    // ones below it.
    EXPECT_EQ(pool.Alloc(false), last);
    EXPECT_TRUE(pool.FreeBlock(last));
    EXPECT_TRUE(pool.FreeBlock(before));
    EXPECT_EQ(pool.UsedCount(), 0u);
    pool.Verify();
}

TEST(Bucket, PagesHoldOneBlockFewerThanTheyHaveRoomFor)
{
    SKIP_WITHOUT_POOLS();
    CBucket<16384, 0x40000, 0> pool;
    std::vector<void*> blocks;
    blocks.push_back(pool.Alloc(false));
    // 0x40000 / 16384 is room for 16 blocks, less one.
    EXPECT_EQ(pool.FreeCount() + pool.UsedCount(), 15u);
    while (pool.FreeCount() > 0)
        blocks.push_back(pool.Alloc(false));
    blocks.push_back(pool.Alloc(false)); // the sixteenth needs a second page
    EXPECT_EQ(pool.FreeCount() + pool.UsedCount(), 30u);
    for (void* block : blocks) {
        EXPECT_EQ(Address(block) % 16384, 0u);
        EXPECT_TRUE(pool.FreeBlock(block));
    }
    // The pool keeps both pages when their blocks are all free: 2 x 15.
    EXPECT_EQ(pool.FreeCount(), 30u);
}

TEST(Bucket, NewBlocksAreFilledAndClearedOnRequest)
{
    SKIP_WITHOUT_POOLS();
    CBucket<32, 4096, 0> pool;
    auto* filled = static_cast<unsigned char*>(pool.Alloc(false));
    for (int i = 8; i < 32; ++i) // the first word held the free-list link
        EXPECT_EQ(filled[i], 0x78) << "byte " << i;
    // Clearing covers the whole block, including the word that held the link.
    auto* cleared = static_cast<unsigned char*>(pool.Alloc(true));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(cleared[i], 0) << "byte " << i;
    pool.FreeBlock(filled);
    pool.FreeBlock(cleared);
}

TEST(Bucket, UnregisteredPoolRefusesPointersOutsideItsPages)
{
    SKIP_WITHOUT_POOLS();
    CBucket<64, 4096, 0> pool;
    CBucket<64, 4096, 0> other;
    void* mine = pool.Alloc(false);
    void* theirs = other.Alloc(false);
    int onStack = 0;
    void* fromLibc = std::malloc(64);
    // A block of a pool with the same template arguments, a stack address and a malloc block are
    // each refused. A refusal leaves both counts alone: 4096 / 64 = 64, less the missing block and
    // the one in use, is 62.
    for (void* foreign : {theirs, static_cast<void*>(&onStack), fromLibc}) {
        EXPECT_FALSE(pool.FreeBlock(foreign));
        EXPECT_EQ(pool.UsedCount(), 1u);
        EXPECT_EQ(pool.FreeCount(), 4096u / 64 - 2);
    }
    std::free(fromLibc);
    EXPECT_TRUE(pool.FreeBlock(mine));
    EXPECT_TRUE(other.FreeBlock(theirs));
}

// Body of the death test. The freed block heads the free list, so the planted address is the first
// link that Verify follows, and it points into static storage instead of the pool's page.
void VerifyAfterTheLinkWasOverwritten()
{
    CBucket<16, 4096, 0> pool;
    void* block = pool.Alloc(false);
    static long outside[2];
    pool.FreeBlock(block);
    *static_cast<void**>(block) = outside; // a use after free overwrote the link
    pool.Verify();
}

TEST(Bucket, VerifyStopsOnAFreeListLeavingThePages)
{
    SKIP_WITHOUT_POOLS();
    // The threadsafe style runs the test binary afresh for the dying child instead of carrying on
    // from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(VerifyAfterTheLinkWasOverwritten(), "");
}

TEST(Bucket, ChainsMoveBlocksInBatches)
{
    SKIP_WITHOUT_POOLS();
    CBucket<128, 4096, 0> pool;
    void* head = nullptr;
    EXPECT_EQ(pool.TakeChain(10, &head), 10u);
    EXPECT_EQ(pool.UsedCount(), 10u);
    void* tail = head;
    int length = 1;
    // A chain is linked through the first word of its blocks and ends in null; ReturnChain needs
    // its last block as well as its head.
    while (*static_cast<void**>(tail)) {
        tail = *static_cast<void**>(tail);
        ++length;
    }
    EXPECT_EQ(length, 10);
    pool.ReturnChain(head, tail, 10);
    EXPECT_EQ(pool.UsedCount(), 0u);
    EXPECT_EQ(pool.FreeCount(), 4096u / 128 - 1);
    EXPECT_EQ(pool.TakeChain(100, &head), 4096u / 128 - 1); // no more than the pool holds
}

struct SPoolChurn
{
    CBucket<48 + 16, 0x10000, 0>* pool;
    bool mismatch;
};

// Thread body: keeps up to 20 blocks between rounds, each stamped with its own address, and frees
// the oldest first. Two threads given the same block would write the same stamp, so the clash
// shows once one frees it and a free-list link replaces the stamp.
int ChurnPool(Thread* self)
{
    auto* churn = static_cast<SPoolChurn*>(self->m_userData);
    std::vector<void*> held;
    for (int round = 0; round < 2000; ++round) {
        void* block = churn->pool->Alloc(false);
        *static_cast<const void**>(block) = block;
        held.push_back(block);
        if (held.size() > 20) {
            void* oldest = held.front();
            if (*static_cast<void**>(oldest) != oldest) churn->mismatch = true;
            churn->pool->FreeBlock(oldest);
            held.erase(held.begin());
        }
    }
    for (void* block : held)
        churn->pool->FreeBlock(block);
    return 0;
}

TEST(Bucket, ConcurrentUseKeepsBlocksAndCountsApart)
{
    CBucket<48 + 16, 0x10000, 0> pool;
    SPoolChurn churn{&pool, false};
    std::vector<Thread> threads(6);
    for (Thread& thread : threads)
        ASSERT_TRUE(thread.Start(ChurnPool, &churn, "pool test", 1));
    for (Thread& thread : threads)
        thread.WaitForExit();
    // Read only after every thread has been waited for.
    EXPECT_FALSE(churn.mismatch);
    EXPECT_EQ(pool.UsedCount(), 0u);
}

TEST(Bucket, HeapOnlyBlocksAreSeparateHeapBlocksAlignedToTheirSize)
{
    if (!kHeapOnly) GTEST_SKIP() << "only LUMENO_HEAP_ONLY builds give each block its own heap block";
    CBucket<256, 4096, 0> pool;
    void* block = pool.Alloc(true);
    EXPECT_EQ(Address(block) % 256, 0u);
    EXPECT_TRUE(MemoryManager::IsAllocated(block));
    int onStack = 0;
    EXPECT_FALSE(pool.FreeBlock(&onStack));
    EXPECT_TRUE(pool.FreeBlock(block));
    EXPECT_EQ(pool.UsedCount(), 0u);
}

} // namespace
