// memory_manager.h: the process-wide allocator behind every engine allocation and the
// global operator new/delete.
// Small sizes (up to 512 bytes, and exactly 16384) come from fixed-size block pools once
// Init has run; everything else is a C-heap block behind a 32-byte header with the markers
// 0xDEADC0DE / 0xBAADB00B. Blocks are recognised without reading memory the manager does
// not own: pool blocks by the page table, heap blocks by a registry of live blocks.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

class CBucketBase;

// Called with the failure text and true when an allocation fails; start-up installs a hook
// that raises a script runtime error and does not return.
using MemoryFailureHook = void (*)(const char* message, bool always);
using MemoryDumpCallback = void (*)(void* user, const char* name, int64_t value);

struct SMemoryStats
{
    int64_t bytesInUse; // heap blocks only (pool pages count as heap blocks)
    int64_t peakBytesInUse;
    uint32_t blockCount; // live heap blocks
};

class MemoryManager
{
  public:
    // The file and line name the call site; they are not recorded.
    static void* Alloc(size_t size, const char* file, int line, bool clear);
    static void* AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear);
    static void Free(void* block);
    static void* Realloc(void* block, size_t size, const char* file, int line);
    static void* ReallocArray(void** block, size_t size, const char* file, int line);
    template <class T> static T* ReallocArray(T** block, size_t size, const char* file, int line)
    {
        *block = static_cast<T*>(Realloc(*block, size, file, line));
        return *block;
    }
    static bool IsAllocated(const void* block);

    static void Init();
    static void DumpMemory(MemoryDumpCallback callback, void* user, bool quiet);
    static int64_t GetBucketStats(); // bytes the pools hold free
    static SMemoryStats GetStats();

    static void PushContext(const char* name);
    static void PopContext();
    static void OnBucketGrow(size_t pageSize);
    static void ReportBadFree(void* block);
    static void SetFailureHook(MemoryFailureHook hook);
    // A request of `size` bytes that cannot be met, reported as a failed allocation (the
    // totals, then the failure hook, which raises on the main thread). For sizes whose
    // arithmetic would overflow, so no allocation is even tried.
    static void ReportFailure(uint64_t size);

    // The interpreter's stack pool, counted by GetBucketStats.
    static void SetInterpreterStackPool(CBucketBase* pool);
    // Blocks of that pool the interpreter keeps out of it while they are free: counted as
    // the pool's free blocks.
    static void SetInterpreterKeptBlocks(const std::atomic<uint32_t>* count);
    // Called by registered pools for every new page; false when the table cannot grow.
    static bool AddPage(void* first, void* last);
};

// Allocation entry points with the C library's shapes, for C libraries (JSON). They never
// throw: a failure is null.
extern "C" {
void* MemoryManager_Calloc(size_t count, size_t size) noexcept;
void* MemoryManager_Malloc(size_t size) noexcept;
void* MemoryManager_Realloc(void* block, size_t size) noexcept;
void MemoryManager_Free(void* block) noexcept;
char* MemoryManager_Strdup(const char* text) noexcept;
}

// The main loop calls this right after "Entering main loop.".
void Platform_OnEnterMainLoop();
