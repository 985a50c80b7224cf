/*
 * Exercises the memory manager through its class interface, its C entry points and operator new,
 * in builds with pools and in heap-only builds. The fixture initialises the manager and redirects
 * both global consoles to recorders for the length of each test. Tests tell the two kinds of block
 * apart with IsAllocated, which is true for heap blocks and false for pool blocks, and read the
 * header in front of heap blocks directly. Counts are compared as differences from a snapshot,
 * since the manager's state is shared by the whole process. The last part passes blocks between
 * threads in two joined phases.
 */
#include "platform/memory_manager.h"

#include "capture_console.h"
#include "platform/bucket.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

#if LUMENO_HEAP_ONLY
// A constant instead of further #if blocks lets both variants of a test body compile in either
// build.
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif
// GTEST_SKIP returns from the function it stands in, so this belongs directly in the test body,
// ahead of any allocation the test would have to free.
#define SKIP_WITHOUT_POOLS()                                                                                 \
    if (kHeapOnly) GTEST_SKIP() << "LUMENO_HEAP_ONLY routes every size to the heap"

class MemoryManagerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        MemoryManager::Init();
        m_savedOutput = g_OutputConsole;
        m_savedDebug = g_DebugConsole;
        g_OutputConsole = &m_output;
        g_DebugConsole = &m_debug;
    }
    void TearDown() override
    {
        // The hook is process-wide; a throwing one left installed would make failed allocations in
        // later tests throw too.
        MemoryManager::SetFailureHook(nullptr);
        // The recorders are members of the fixture and die with it, so the globals must stop
        // pointing at them here.
        g_OutputConsole = m_savedOutput;
        g_DebugConsole = m_savedDebug;
    }

    CRecordingConsole m_output;
    CRecordingConsole m_debug;
    tagIConsole* m_savedOutput = nullptr;
    tagIConsole* m_savedDebug = nullptr;
};

// The offset is in bytes and may be negative, which is how the tests reach the header in front of
// a block. Copying with memcpy avoids alignment and aliasing trouble.
uint32_t Word(const void* block, int offset)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const unsigned char*>(block) + offset, 4);
    return word;
}

bool AllBytes(const void* block, size_t size, unsigned char value)
{
    auto* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != value) return false;
    return true;
}

// Checks seven of the eight 32-bit words in the 32 bytes before a heap block: the size at -24, two
// marker words after it and zeros elsewhere. The word at -4 is not compared. Only the low 32 bits
// of the size are checked.
void ExpectHeapHeader(const void* block, size_t size)
{
    EXPECT_TRUE(MemoryManager::IsAllocated(block));
    EXPECT_EQ(Word(block, -32), 0u);
    EXPECT_EQ(Word(block, -28), 0u);
    EXPECT_EQ(Word(block, -24), uint32_t(size));
    EXPECT_EQ(Word(block, -20), 0xDEADC0DEu);
    EXPECT_EQ(Word(block, -16), 0xBAADB00Bu);
    EXPECT_EQ(Word(block, -12), 0u);
    EXPECT_EQ(Word(block, -8), 0u);
}

// Carries the manager's message out as an exception, so a test can catch it and compare the text.
[[noreturn]] void ThrowingHook(const char* message, bool always)
{
    throw std::runtime_error(message);
}

TEST_F(MemoryManagerTest, ZeroSizesAndNullPointers)
{
    EXPECT_EQ(MemoryManager::Alloc(0, __FILE__, __LINE__, true), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(0, 64, __FILE__, __LINE__, true), nullptr);
    MemoryManager::Free(nullptr);
    EXPECT_FALSE(MemoryManager::IsAllocated(nullptr));

    // Resizing a null pointer acts as a zeroed allocation, and resizing to 0 returns null, so
    // there is nothing left to free at the end.
    auto* grown = static_cast<unsigned char*>(MemoryManager::Realloc(nullptr, 700, __FILE__, __LINE__));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(AllBytes(grown, 700, 0));
    EXPECT_EQ(MemoryManager::Realloc(grown, 0, __FILE__, __LINE__), nullptr);
}

TEST_F(MemoryManagerTest, SmallSizesComeFromTheirPool)
{
    SKIP_WITHOUT_POOLS();
    struct SCase
    {
        size_t size;
        size_t pool;
    };
    // Sizes round up to the next pool: 9 no longer fits 8 and goes to 16, 33 goes to 64. Exact
    // sizes such as 512 stay in their own pool.
    constexpr SCase kCases[] = {{1, 8}, {8, 8}, {9, 16}, {33, 64}, {512, 512}, {16384, 16384}};
    for (const SCase& c : kCases) {
        void* block = MemoryManager::Alloc(c.size, __FILE__, __LINE__, false);
        ASSERT_NE(block, nullptr) << "size " << c.size;
        EXPECT_FALSE(MemoryManager::IsAllocated(block)) << "size " << c.size;
        // Pool blocks lie at multiples of their block size, so the 9-byte request must come back
        // 16-byte aligned.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.pool, 0u) << "size " << c.size;
        // A pool block's size is its pool's block size: resizing to exactly that keeps it.
        EXPECT_EQ(MemoryManager::Realloc(block, c.pool, __FILE__, __LINE__), block) << "size " << c.size;
        MemoryManager::Free(block);
    }
}

TEST_F(MemoryManagerTest, OtherSizesAreHeapBlocksWithTheHeader)
{
    // 513 is just past the 512 pool. 16383 and 16385 surround 16384, which has a pool, yet neither
    // uses it: between 512 and 16384 sizes are not rounded up to a pool.
    std::vector<size_t> sizes = {513, 16383, 16385, 100000};
    if (kHeapOnly) sizes.insert(sizes.end(), {1, 9, 512, 16384});
    for (size_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        void* block = MemoryManager::Alloc(size, __FILE__, __LINE__, true);
        ASSERT_NE(block, nullptr);
        ExpectHeapHeader(block, size);
        EXPECT_TRUE(AllBytes(block, size, 0));
        MemoryManager::Free(block);
    }
}

TEST_F(MemoryManagerTest, ResizingAPoolBlockMovesUnlessTheBlockSizeMatches)
{
    SKIP_WITHOUT_POOLS();
    auto* block = static_cast<unsigned char*>(MemoryManager::Alloc(10, __FILE__, __LINE__, true));
    std::memset(block, 0x5A, 10);
    // Ten bytes came from the 16-byte pool, so 16 equals the block size and the pointer stays.
    EXPECT_EQ(MemoryManager::Realloc(block, 16, __FILE__, __LINE__), block);

    // Twelve bytes would fit the 16-byte block, but only an exact match keeps it. The old block is
    // still held while its contents are copied, so the addresses must differ.
    auto* moved = static_cast<unsigned char*>(MemoryManager::Realloc(block, 12, __FILE__, __LINE__));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    EXPECT_TRUE(AllBytes(moved, 10, 0x5A));
    MemoryManager::Free(moved);
}

TEST_F(MemoryManagerTest, ResizingKeepsContentsAndZeroesGrowth)
{
    auto* block = static_cast<unsigned char*>(MemoryManager::Alloc(600, __FILE__, __LINE__, false));
    std::memset(block, 0xAB, 600);
    // Asking for the size a heap block already has returns the same pointer.
    EXPECT_EQ(MemoryManager::Realloc(block, 600, __FILE__, __LINE__), block);

    void* variable = block;
    // ReallocArray takes the address of the caller's pointer and stores the new block there as
    // well as returning it.
    auto* grown =
        static_cast<unsigned char*>(MemoryManager::ReallocArray(&variable, 5000, __FILE__, __LINE__));
    EXPECT_EQ(variable, grown);
    EXPECT_TRUE(AllBytes(grown, 600, 0xAB));
    EXPECT_TRUE(AllBytes(grown + 600, 4400, 0));
    ExpectHeapHeader(grown, 5000);

    // In a build with pools, 100 bytes belong to a pool, so this shrink also moves contents from
    // the heap into a pool block.
    auto* shrunk = static_cast<unsigned char*>(MemoryManager::Realloc(grown, 100, __FILE__, __LINE__));
    EXPECT_TRUE(AllBytes(shrunk, 100, 0xAB));
    MemoryManager::Free(shrunk);
}

// Heap-to-heap resizes (grown in place or moved by the C library) through sizes on both sides
// of the library's mapping threshold: the contents up to the smaller size stay, every grown
// byte is zero (also bytes a shrink left behind), and the header and statistics follow.
TEST_F(MemoryManagerTest, HeapResizesKeepContentsZeroGrowthAndCountTheNewSize)
{
    SMemoryStats before = MemoryManager::GetStats();
    auto* block = static_cast<unsigned char*>(MemoryManager::Alloc(1000, __FILE__, __LINE__, false));
    std::memset(block, 0x5A, 1000);
    size_t size = 1000;
    // No step is a pool size, so the block stays on the heap throughout. The smallest step is 700,
    // which is why the first 700 bytes must hold 0x5A to the end.
    const size_t steps[] = {1500, 40000, 300000, 4 << 20, 700, 5000, 600000, 2000};
    for (size_t next : steps) {
        block = static_cast<unsigned char*>(MemoryManager::Realloc(block, next, __FILE__, __LINE__));
        ASSERT_NE(block, nullptr) << next;
        size_t kept = std::min<size_t>(size, next);
        EXPECT_TRUE(AllBytes(block, std::min<size_t>(kept, 700), 0x5A)) << next;
        // Going from 700 to 5000, bytes 700 to 4999 may still hold 0xC3 from the 4 MB step, so
        // they read as zero only if the resize clears them.
        if (next > size) {
            EXPECT_TRUE(AllBytes(block + size, next - size, 0)) << next;
        }
        ExpectHeapHeader(block, next);
        SMemoryStats now = MemoryManager::GetStats();
        // The difference is the requested size alone, without header bytes, and a resize that
        // moves the block still counts as one block.
        EXPECT_EQ(now.bytesInUse - before.bytesInUse, int64_t(next)) << next;
        EXPECT_EQ(now.blockCount - before.blockCount, 1u) << next;
        EXPECT_TRUE(MemoryManager::IsAllocated(block));
        // The grown part is written so a later shrink-then-grow shows whether it is zeroed again.
        if (next > 700) std::memset(block + 700, 0xC3, next - 700);
        size = next;
    }
    MemoryManager::Free(block);
    SMemoryStats after = MemoryManager::GetStats();
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    EXPECT_EQ(after.blockCount, before.blockCount);
}

TEST_F(MemoryManagerTest, AlignedHeapBlocksCarryTheMarkerPair)
{
    for (size_t alignment : {size_t(64), size_t(4096), size_t(1) << 16}) {
        SCOPED_TRACE("alignment " + std::to_string(alignment));
        auto* block = static_cast<unsigned char*>(
            MemoryManager::AllocAligned(3000, alignment, __FILE__, __LINE__, true));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
        EXPECT_TRUE(MemoryManager::IsAllocated(block));
        EXPECT_TRUE(AllBytes(block, 3000, 0));
        // An unshifted block has 0 at -8, as ExpectHeapHeader checks, so this marker shows that
        // the pointer was moved up to reach the alignment.
        if (Word(block, -8) == 0x1234ABCDu) { // moved up from the block's start
            // The top bit is a flag and the low 31 bits give the distance back to the block's
            // start, where the real header is found.
            uint32_t offset = Word(block, -4);
            EXPECT_NE(offset & 0x80000000u, 0u);
            // The heap block is enlarged by alignment - 1 to leave room for the shift: 3000 bytes
            // at alignment 64 are recorded as 3063.
            ExpectHeapHeader(block - (offset & 0x7FFFFFFFu), 3000 + alignment - 1);
        } else {
            ExpectHeapHeader(block, 3000 + alignment - 1);
        }
        std::memset(block, 0x11, 3000);
        // The resize must work from the 3000 bytes the caller asked for and from the shifted
        // pointer. Alignment of the new block is not checked.
        auto* moved = static_cast<unsigned char*>(MemoryManager::Realloc(block, 4000, __FILE__, __LINE__));
        EXPECT_TRUE(AllBytes(moved, 3000, 0x11));
        EXPECT_TRUE(AllBytes(moved + 3000, 1000, 0));
        MemoryManager::Free(moved);
    }
    EXPECT_EQ(MemoryManager::AllocAligned(16, 48, __FILE__, __LINE__, false), nullptr); // not a power of two
}

TEST_F(MemoryManagerTest, AlignedSmallRequestsComeUnshiftedFromAPool)
{
    SKIP_WITHOUT_POOLS();
    // Since pool blocks lie at multiples of their size, a 256-byte block meets this alignment
    // without a shift or marker pair.
    void* block = MemoryManager::AllocAligned(100, 256, __FILE__, __LINE__, true);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 256, 0u);
    EXPECT_FALSE(MemoryManager::IsAllocated(block));
    MemoryManager::Free(block);
}

TEST_F(MemoryManagerTest, ForeignMemoryIsRecognisedWithoutTouchingIt)
{
    // A pointer just past an inaccessible page: reading its would-be header would fault.
    long pageSize = sysconf(_SC_PAGESIZE);
    void* pages = mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    // Only the first page is closed, so the 32 bytes before afterGuard cannot be read while
    // afterGuard itself can.
    ASSERT_EQ(mprotect(pages, pageSize, PROT_NONE), 0);
    void* afterGuard = static_cast<char*>(pages) + pageSize;
    EXPECT_FALSE(MemoryManager::IsAllocated(afterGuard));
    munmap(pages, 2 * pageSize);

    int onStack = 0;
    EXPECT_FALSE(MemoryManager::IsAllocated(&onStack));
    void* fromLibc = std::malloc(48);
    EXPECT_FALSE(MemoryManager::IsAllocated(fromLibc));
    MemoryManager::Free(fromLibc); // handed to the C library's free unchanged
}

TEST_F(MemoryManagerTest, ReallocOfAForeignBlockStopsTheProcess)
{
    // The threadsafe style runs the test binary afresh for the dying statement, instead of
    // continuing in a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    void* fromLibc = std::malloc(48);
    EXPECT_DEATH(MemoryManager::Realloc(fromLibc, 96, __FILE__, __LINE__), "");
    // The resize ran only in the child process, so the parent's block is still valid and must be
    // freed.
    std::free(fromLibc);
}

TEST_F(MemoryManagerTest, StatisticsFollowHeapBlocks)
{
    SMemoryStats before = MemoryManager::GetStats();
    // 100000 bytes is a heap size in both builds, so the counters move by exactly this request.
    void* block = MemoryManager::Alloc(100000, __FILE__, __LINE__, false);
    SMemoryStats during = MemoryManager::GetStats();
    EXPECT_EQ(during.bytesInUse - before.bytesInUse, 100000);
    EXPECT_EQ(during.blockCount - before.blockCount, 1u);
    EXPECT_GE(during.peakBytesInUse, during.bytesInUse);
    MemoryManager::Free(block);
    SMemoryStats after = MemoryManager::GetStats();
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    EXPECT_EQ(after.blockCount, before.blockCount);
    // The peak must not fall when the block is freed.
    EXPECT_GE(after.peakBytesInUse, during.bytesInUse);
}

TEST_F(MemoryManagerTest, DumpMemoryReportsTotalsThroughCallbackAndConsole)
{
    struct SSeen
    {
        // The callback captures nothing, so it converts to a plain function pointer; results
        // travel through the user pointer. The initial -1 fails the check below if the callback is
        // never run.
        std::string name;
        int64_t value = -1;
    } seen;
    auto callback = [](void* user, const char* name, int64_t value) {
        static_cast<SSeen*>(user)->name = name;
        static_cast<SSeen*>(user)->value = value;
    };
    MemoryManager::DumpMemory(callback, &seen, true);
    EXPECT_EQ(seen.name, "totalUsed");
    EXPECT_GE(seen.value, 0);
    EXPECT_EQ(m_output.m_text, "");

    MemoryManager::DumpMemory(nullptr, nullptr, false);
    EXPECT_EQ(m_output.m_text.rfind("Total memory used = ", 0), 0u) << m_output.m_text;
    EXPECT_NE(m_output.m_text.find("MB\nPeak memory used = "), std::string::npos) << m_output.m_text;
}

TEST_F(MemoryManagerTest, BucketStatsCountTheInterpreterStackPool)
{
    SKIP_WITHOUT_POOLS();
    CBucket<32768, 0x100000, 0> stacks;
    // Allocating first makes the pool fetch its memory before the baseline is taken, so the later
    // difference comes from the freed block alone.
    void* block = stacks.Alloc(false);
    MemoryManager::SetInterpreterStackPool(&stacks);
    int64_t before = MemoryManager::GetBucketStats();
    stacks.FreeBlock(block);
    // The figure counts free pool bytes: giving back one 32768-byte block raises it by that
    // amount.
    EXPECT_EQ(MemoryManager::GetBucketStats() - before, 32768);
    // The pool is a local object, so it must be unregistered before it goes out of scope.
    MemoryManager::SetInterpreterStackPool(nullptr);
}

int AllocateAndFreeSmallBlocks(Thread* self)
{
    for (int i = 0; i < 100; ++i)
        MemoryManager::Free(MemoryManager::Alloc(24, __FILE__, __LINE__, false));
    return 0;
}

TEST_F(MemoryManagerTest, BlocksAThreadKeptAreReturnedWhenItEnds)
{
    SKIP_WITHOUT_POOLS();
    // Nothing on this thread allocates between the two counts: the record exists before,
    // and starting and joining a thread take their memory from the C heap.
    Thread thread;
    // Without this, the worker's first allocation could add a page to the pool and change the free
    // byte count for good.
    MemoryManager::Free(MemoryManager::Alloc(24, __FILE__, __LINE__, false)); // the pool has its page
    int64_t before = MemoryManager::GetBucketStats();
    ASSERT_TRUE(thread.Start(AllocateAndFreeSmallBlocks, nullptr, "cache test", 1));
    // The count may be read only after the join, once the thread has given back the blocks it
    // kept.
    thread.WaitForExit();
    EXPECT_EQ(MemoryManager::GetBucketStats(), before);
}

TEST_F(MemoryManagerTest, FailedAllocationCallsTheHookWithTheByteCount)
{
    // Going through a volatile keeps the compiler from seeing a constant, oversized request and
    // warning about it or folding the call.
    volatile size_t hugeSize = SIZE_MAX - 8; // refused before the C heap is asked
    size_t huge = hugeSize;
    // With no hook installed, Alloc reports failure by returning null, while operator new must
    // throw.
    EXPECT_EQ(MemoryManager::Alloc(huge, __FILE__, __LINE__, false), nullptr);
    EXPECT_THROW((void)::operator new(huge), std::bad_alloc);

    MemoryManager::SetFailureHook(ThrowingHook);
    try {
        MemoryManager::Alloc(huge, __FILE__, __LINE__, false);
        FAIL() << "the hook did not run";
    } catch (const std::runtime_error& error) {
        // SIZE_MAX - 8 with a 64-bit size_t is 18446744073709551615 - 8, the number in the
        // message.
        EXPECT_STREQ(error.what(),
                     "Memory allocation failed: Attempting to allocate 18446744073709551607 bytes\n");
    }
    EXPECT_NE(m_output.m_text.find("Total memory used = "), std::string::npos);
    // Aligned requests and the C entry points never raise.
    EXPECT_EQ(MemoryManager::AllocAligned(huge, 64, __FILE__, __LINE__, false), nullptr);
    // The throwing hook is still installed, so a call that raised would end the test with an
    // exception.
    EXPECT_EQ(MemoryManager_Malloc(huge), nullptr);
    // The product of count and size does not fit in size_t; the call must refuse it rather than
    // allocate a wrapped size.
    EXPECT_EQ(MemoryManager_Calloc(SIZE_MAX / 2, 3), nullptr);
}

TEST_F(MemoryManagerTest, OperatorNewGivesZeroedUniqueBlocks)
{
    // One pool size and one heap size. If the freed block is handed out again, its 0xFF bytes show
    // unless operator new clears them.
    for (size_t size : {size_t(40), size_t(3000)}) {
        void* dirty = ::operator new(size);
        std::memset(dirty, 0xFF, size);
        ::operator delete(dirty);
        void* fresh = ::operator new(size);
        EXPECT_TRUE(AllBytes(fresh, size, 0)) << "size " << size;
        ::operator delete(fresh);
    }
    // Standard C++ requires a non-null pointer for size 0, distinct from that of any other live
    // block.
    void* first = ::operator new(0);
    void* second = ::operator new(0);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(first, second);
    ::operator delete(first);
    ::operator delete(second);

    // An alignment of 128 exceeds the default for operator new, so this goes through the overloads
    // that take an alignment. The size is padded from 200 to 256.
    struct alignas(128) SWide
    {
        char bytes[200];
    };
    auto* wide = new SWide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 128, 0u);
    delete wide;
}

TEST_F(MemoryManagerTest, CEntryPointsBehaveLikeTheCLibrary)
{
    auto* zeroed = static_cast<unsigned char*>(MemoryManager_Calloc(10, 30));
    EXPECT_TRUE(AllBytes(zeroed, 300, 0));
    // Stricter than the C library, whose realloc leaves the grown bytes undefined: here bytes 300
    // to 899 must be zero.
    zeroed = static_cast<unsigned char*>(MemoryManager_Realloc(zeroed, 900));
    EXPECT_TRUE(AllBytes(zeroed, 900, 0));
    MemoryManager_Free(zeroed);

    char* copy = MemoryManager_Strdup("json text");
    EXPECT_STREQ(copy, "json text");
    MemoryManager_Free(copy);
}

// Blocks cross threads: each worker frees what its neighbour allocated, so pool blocks
// move between per-thread caches while heap blocks churn under the global lock.
struct SExchange
{
    static constexpr int kThreads = 8;
    static constexpr int kBlocks = 2000;
    // Row t is filled by thread t in the first phase and emptied by the thread before it in the
    // second, so no slot needs a lock.
    void* blocks[kThreads][kBlocks];
    // Indexed by the thread that allocated the block, and written by the single thread that checks
    // that row.
    bool corrupted[kThreads];
};

// Reaches the thread through m_userData as a pointer, so the object must outlive the thread.
struct SWorker
{
    SExchange* exchange;
    int index;
};

// Computed from thread and index so that the checking thread can work the size out again without
// it being stored. Results run from 1 to 700, covering pool and heap sizes: thread 1, block 20
// gives 751 % 700 + 1 = 52.
size_t SizeFor(int thread, int i)
{
    return size_t((i * 37 + thread * 11) % 700) + 1;
}

int AllocateAndStamp(Thread* self)
{
    auto* worker = static_cast<SWorker*>(self->m_userData);
    SExchange* exchange = worker->exchange;
    int thread = worker->index;
    for (int i = 0; i < SExchange::kBlocks; ++i) {
        size_t size = SizeFor(thread, i);
        void* block = MemoryManager::Alloc(size, __FILE__, __LINE__, false);
        // Stamps run from 1 to 8, so each thread's blocks are distinguishable from the others' and
        // from zeroed memory.
        std::memset(block, thread + 1, size);
        exchange->blocks[thread][i] = block;
    }
    return 0;
}

int CheckAndFreeNeighbour(Thread* self)
{
    auto* worker = static_cast<SWorker*>(self->m_userData);
    SExchange* exchange = worker->exchange;
    int thread = worker->index;
    // The modulo wraps thread 7 round to row 0, so each row is freed exactly once.
    int neighbour = (thread + 1) % SExchange::kThreads;
    for (int i = 0; i < SExchange::kBlocks; ++i) {
        void* block = exchange->blocks[neighbour][i];
        if (!AllBytes(block, SizeFor(neighbour, i), static_cast<unsigned char>(neighbour + 1)))
            exchange->corrupted[neighbour] = true;
        MemoryManager::Free(block);
    }
    return 0;
}

TEST_F(MemoryManagerTest, ThreadsAllocateAndFreeEachOthersBlocks)
{
    // Allocated before the first snapshot and deleted after the last, so its own bytes cancel out.
    // The braces clear the corrupted flags.
    auto* exchange = new SExchange{};
    SMemoryStats before = MemoryManager::GetStats();
    for (ThreadFunction phase : {AllocateAndStamp, CheckAndFreeNeighbour}) {
        // Threads and workers live for one phase. Every thread is joined before the next phase
        // starts, so all pointers are stored before anyone reads them, and the vector's memory is
        // gone before the final snapshot.
        std::vector<Thread> threads(SExchange::kThreads);
        SWorker workers[SExchange::kThreads];
        for (int t = 0; t < SExchange::kThreads; ++t) {
            workers[t] = {exchange, t};
            ASSERT_TRUE(threads[t].Start(phase, &workers[t], "alloc test", 1));
        }
        for (Thread& thread : threads)
            thread.WaitForExit();
    }
    for (int t = 0; t < SExchange::kThreads; ++t)
        EXPECT_FALSE(exchange->corrupted[t]) << "blocks of thread " << t;
    SMemoryStats after = MemoryManager::GetStats();
    // Without pools, each byte allocated here has been freed, so the totals must match exactly.
    if (kHeapOnly)
        EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    else
        EXPECT_GE(after.bytesInUse, before.bytesInUse); // pools may have gained pages
    delete exchange;
}

} // namespace
