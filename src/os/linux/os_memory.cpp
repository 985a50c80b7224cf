// os_memory.cpp: Linux backend of os_memory.h (transparent huge pages through madvise, the
// remote barrier through membarrier's private expedited command).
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

bool OsMemory_EnableRemoteBarrier()
{
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

bool OsMemory_RemoteBarrier()
{
    return syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}
