// os_memory.h: advice to the system about how engine memory will be used.
#pragma once

#include <cstddef>

// The large page of the system's memory mapping (x86-64 and most 64-bit Linux systems).
constexpr size_t kOsLargePageSize = size_t(2) << 20;

// Asks that the whole large pages inside [start, start + size) be backed by large pages when
// first touched: a block filled at once then costs one page fault per large page. Only
// advice: false when the system takes none, and the memory behaves the same either way.
bool OsMemory_AdviseLargePages(void* start, size_t size);

// Address space for a block that grows in place up to `limit` bytes: nothing is backed until
// first touched, every byte reads as zero until written, and whole large pages are used
// where the system gives them. Null when the space cannot be had. OsMemory_Release gives it
// back (with the same limit).
void* OsMemory_Reserve(size_t limit);
void OsMemory_Release(void* block, size_t limit);

// A full memory barrier on every thread of the process that is running, as if each had run
// one at that moment: a lock whose one frequent taker skips atomic instructions lets its rare
// takers force the ordering this way. OsMemory_EnableRemoteBarrier prepares it (once, before
// the first use); false when the system offers none, and then OsMemory_RemoteBarrier must
// not be relied on.
bool OsMemory_EnableRemoteBarrier();
bool OsMemory_RemoteBarrier();
