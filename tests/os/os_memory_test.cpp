// Large-page advice (only whole large pages inside the range are advised) and the barrier
// forced on every thread.
#include "os/os_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

TEST(OsMemoryTest, AdvisesOnlyWholeLargePagesInsideTheRange)
{
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"))
        GTEST_SKIP() << "this kernel has no large pages to advise";
    constexpr size_t kPage = kOsLargePageSize;
    struct SCase
    {
        const char* name;
        size_t offset; // from a large-page boundary
        size_t size;
        bool advised;
    };
    const SCase cases[] = {
        {"exactly one large page", 0, kPage, true},
        {"one page shifted by 4 KiB", 4096, kPage, false},
        {"two pages' length shifted by 4 KiB", 4096, 2 * kPage, true},
        {"nothing", 0, 0, false},
    };
    void* block = std::aligned_alloc(kPage, 3 * kPage);
    ASSERT_NE(block, nullptr);
    for (const SCase& c : cases)
        EXPECT_EQ(OsMemory_AdviseLargePages(static_cast<char*>(block) + c.offset, c.size), c.advised) << c.name;
    // Advice changes nothing the memory holds.
    std::memset(block, 0x5A, 3 * kPage);
    EXPECT_EQ(static_cast<unsigned char*>(block)[kPage + 17], 0x5A);
    std::free(block);
}

TEST(OsMemoryTest, RemoteBarrierWorksOnceEnabled)
{
    if (!OsMemory_EnableRemoteBarrier()) GTEST_SKIP() << "this system forces no barriers on other threads";
    EXPECT_TRUE(OsMemory_RemoteBarrier());
    EXPECT_TRUE(OsMemory_EnableRemoteBarrier()) << "enabling twice";
    EXPECT_TRUE(OsMemory_RemoteBarrier());
}

} // namespace

TEST(OsMemoryTest, ReservedSpaceReadsAsZeroAndHoldsWhatIsWritten)
{
    EXPECT_EQ(OsMemory_Reserve(0), nullptr);
    // A limit that is not a whole number of pages: every byte up to it is usable.
    const size_t limit = 3 * kOsLargePageSize + 12345;
    auto* block = static_cast<unsigned char*>(OsMemory_Reserve(limit));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kOsLargePageSize, 0u) << "starts on a large page";
    const size_t offsets[] = {0, 4095, kOsLargePageSize, 2 * kOsLargePageSize + 7, limit - 1};
    for (size_t at : offsets)
        EXPECT_EQ(block[at], 0) << at;
    for (size_t at : offsets)
        block[at] = static_cast<unsigned char>(at % 251 + 1);
    for (size_t at : offsets)
        EXPECT_EQ(block[at], at % 251 + 1) << at;
    OsMemory_Release(block, limit);
}
