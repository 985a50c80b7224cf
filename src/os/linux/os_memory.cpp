// os_memory.cpp: Linux backend of os_memory.h (transparent huge pages through madvise,
// reserved address space through anonymous mappings, the remote barrier through
// membarrier's private expedited command).
#include "os/os_memory.h"

#include <linux/membarrier.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

bool OsMemory_AdviseLargePages(void* start, size_t size)
{
    auto first = (reinterpret_cast<uintptr_t>(start) + kOsLargePageSize - 1) & ~uintptr_t(kOsLargePageSize - 1);
    auto end = (reinterpret_cast<uintptr_t>(start) + size) & ~uintptr_t(kOsLargePageSize - 1);
    if (end <= first) return false;
    return madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) == 0;
}

namespace {

size_t WholeLargePages(size_t size)
{
    return (size + kOsLargePageSize - 1) & ~(kOsLargePageSize - 1);
}

} // namespace

void* OsMemory_Reserve(size_t limit)
{
    if (limit == 0 || limit > SIZE_MAX / 2) return nullptr;
    limit = WholeLargePages(limit);
    // Over-ask by one large page, then trim both ends so the block starts on a boundary.
    size_t asked = limit + kOsLargePageSize;
    void* raw = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<uintptr_t>(raw);
    auto first = (start + kOsLargePageSize - 1) & ~uintptr_t(kOsLargePageSize - 1);
    if (first != start) munmap(raw, first - start);
    size_t tail = (start + asked) - (first + limit);
    if (tail != 0) munmap(reinterpret_cast<void*>(first + limit), tail);
    OsMemory_AdviseLargePages(reinterpret_cast<void*>(first), limit);
    return reinterpret_cast<void*>(first);
}

void OsMemory_Release(void* block, size_t limit)
{
    if (block != nullptr) munmap(block, WholeLargePages(limit));
}

bool OsMemory_EnableRemoteBarrier()
{
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

bool OsMemory_RemoteBarrier()
{
    return syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}
