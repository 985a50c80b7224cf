// os_memory.cpp: Linux backend of os_memory.h (transparent huge pages through madvise).
#include "os/os_memory.h"

#include <sys/mman.h>

#include <cstdint>

bool OsMemory_AdviseLargePages(void* start, size_t size)
{
    auto first = (reinterpret_cast<uintptr_t>(start) + kOsLargePageSize - 1) & ~uintptr_t(kOsLargePageSize - 1);
    auto end = (reinterpret_cast<uintptr_t>(start) + size) & ~uintptr_t(kOsLargePageSize - 1);
    if (end <= first) return false;
    return madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) == 0;
}
