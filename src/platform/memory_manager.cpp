// memory_manager.cpp: MemoryManager and the global operator new/delete.
// Invariants:
// - Nothing here reads memory it did not hand out. A pointer is a pool block when the page
//   table (pool pages, sorted) says so, and a heap block when the live-block registry holds
//   it; anything else is foreign and goes to the C library's free untouched. So a library
//   that frees through our operator delete what it took elsewhere cannot make us fault.
// - Every object here is constant-initialised: operator new runs before main.
// - Lock order: a stripe lock, then a pool's lock, then "MemoryManagerMutex". Nothing that
//   holds "MemoryManagerMutex" takes another lock or prints.
#include "platform/memory_manager.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/bucket.h"
#include "platform/console.h"
#include "platform/mutex.h"

namespace {

constexpr size_t kHeaderSize = 32;
constexpr uint32_t kMarkerA = 0xDEADC0DE;
constexpr uint32_t kMarkerB = 0xBAADB00B;
constexpr uint32_t kAlignMarker = 0x1234ABCD;
constexpr uint32_t kAlignShiftBit = 0x80000000u;
constexpr int kPoolCount = 8;
constexpr int kStripeCount = 32;

// ---- locks -----------------------------------------------------------------------------

// Placement into static storage that is never destroyed: frees during process exit still
// find their locks.
Mutex* ManagerMutex()
{
    alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
    static Mutex* mutex = [] {
        Mutex::Init(reinterpret_cast<Mutex*>(storage), "MemoryManagerMutex");
        return reinterpret_cast<Mutex*>(storage);
    }();
    return mutex;
}

Mutex* StripeMutex(const void* block)
{
    alignas(Mutex) static unsigned char storage[kStripeCount][sizeof(Mutex)];
    static Mutex* stripes = [] {
        MutexLock hold(ManagerMutex());
        for (auto& slot : storage)
            Mutex::Init(reinterpret_cast<Mutex*>(slot), "MemoryManagerReallocMutex");
        return reinterpret_cast<Mutex*>(storage);
    }();
    auto p = reinterpret_cast<uint64_t>(block);
    return &stripes[(((p >> 8) ^ p) * 7) & (kStripeCount - 1)];
}

// ---- live heap blocks --------------------------------------------------------------------

// Open addressing with linear probing and backward-shift deletion, in C-heap memory.
// Pointers are stored inverted so that leak checkers scanning this table do not take it
// for a reference to every live block.
struct SLiveBlock
{
    uintptr_t key;   // ~pointer handed out; 0 = empty slot
    uintptr_t value; // plain block: size << 1; aligned pointer: ~underlying block (bit 0 set)

    bool IsAligned() const { return value & 1; }
    size_t Size() const { return value >> 1; }
    const void* Base() const { return reinterpret_cast<const void*>(~value); }
};

class CLiveBlocks
{
  public:
    // A plain block's size fits in 63 bits: the C heap never gives out more.
    bool InsertPlain(const void* block, size_t size) { return Insert(Key(block), size << 1); }
    // Heap blocks are 16-aligned, so ~base has bit 0 set.
    bool InsertAligned(const void* aligned, const void* base) { return Insert(Key(aligned), Key(base)); }

    const SLiveBlock* Find(const void* block) const
    {
        if (m_capacity == 0) return nullptr;
        uintptr_t key = Key(block);
        for (size_t i = Slot(key);; i = (i + 1) & (m_capacity - 1)) {
            if (m_slots[i].key == key) return &m_slots[i];
            if (m_slots[i].key == 0) return nullptr;
        }
    }

    // Makes sure one more entry goes in without growing; false when growing fails.
    bool ReserveOne() { return (m_count + 1) * 10 <= m_capacity * 7 || Grow(); }

    void Erase(const void* block)
    {
        auto* found = const_cast<SLiveBlock*>(Find(block));
        if (!found) return;
        size_t hole = size_t(found - m_slots);
        size_t mask = m_capacity - 1;
        for (size_t i = (hole + 1) & mask; m_slots[i].key != 0; i = (i + 1) & mask) {
            size_t home = Slot(m_slots[i].key);
            // Move the entry back when the hole lies between its home slot and where it sits.
            if (((i - home) & mask) >= ((i - hole) & mask)) {
                m_slots[hole] = m_slots[i];
                hole = i;
            }
        }
        m_slots[hole] = SLiveBlock{};
        --m_count;
    }

  private:
    static uintptr_t Key(const void* block) { return ~reinterpret_cast<uintptr_t>(block); }
    size_t Slot(uintptr_t key) const
    {
        // Fibonacci hashing: the top bits of the product mix every bit of the address.
        return size_t((~key >> 4) * 0x9E3779B97F4A7C15ull >> (64 - std::countr_zero(m_capacity)));
    }

    bool Insert(uintptr_t key, uintptr_t value)
    {
        if ((m_count + 1) * 10 > m_capacity * 7 && !Grow()) return false;
        size_t i = Slot(key);
        while (m_slots[i].key != 0 && m_slots[i].key != key)
            i = (i + 1) & (m_capacity - 1);
        if (m_slots[i].key == 0) ++m_count;
        m_slots[i] = SLiveBlock{key, value};
        return true;
    }

    bool Grow()
    {
        size_t capacity = m_capacity ? m_capacity * 2 : 1024;
        auto* slots = static_cast<SLiveBlock*>(std::calloc(capacity, sizeof(SLiveBlock)));
        if (!slots) return false;
        SLiveBlock* old = m_slots;
        size_t oldCapacity = m_capacity;
        m_slots = slots;
        m_capacity = capacity;
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (old[i].key == 0) continue;
            size_t j = Slot(old[i].key);
            while (m_slots[j].key != 0)
                j = (j + 1) & (m_capacity - 1);
            m_slots[j] = old[i];
        }
        std::free(old);
        return true;
    }

    SLiveBlock* m_slots = nullptr;
    size_t m_capacity = 0; // power of two
    size_t m_count = 0;
};

// ---- page table --------------------------------------------------------------------------

// Every registered pool page, sorted by address: its first and last byte, its pool and the
// pool's block geometry (so a free need not touch the pool or the page to check a block).
// Writers hold "MemoryManagerMutex"; readers take no lock and retry when the sequence number
// shows a write in progress. A grown array replaces the old one, which is kept because a
// reader may still be searching it; growth by 1.5 keeps that small.
struct SPageHit
{
    uintptr_t page;
    uintptr_t last;
    CBucketBase* pool;
    uint32_t blockSize;
    uint32_t blockBytes; // bytes of blocks in the page, from its first block

    bool IsBlock(uintptr_t p) const
    {
        uintptr_t first = (page + 16 + blockSize) & ~uintptr_t(blockSize - 1);
        return p >= first && p < first + blockBytes && (p & (blockSize - 1)) == 0;
    }
};

class CPageTable
{
  public:
    bool Find(const void* block, SPageHit* hit) const
    {
        auto p = reinterpret_cast<uintptr_t>(block);
        for (;;) {
            uint32_t seq = m_seq.load(std::memory_order_acquire);
            if (seq & 1) continue;
            const SEntry* entry = m_entries.load(std::memory_order_acquire);
            size_t count = m_count.load(std::memory_order_relaxed);
            // Narrow to the last page starting below p without branches on the data: a free
            // of a random block would mispredict every step of a plain binary search.
            for (size_t len = count; len > 1;) {
                size_t half = len / 2;
                entry = entry[half].first.load(std::memory_order_relaxed) < p ? entry + half : entry;
                len -= half;
            }
            bool found = count > 0 && entry->first.load(std::memory_order_relaxed) < p &&
                         p <= entry->last.load(std::memory_order_relaxed);
            if (found) {
                uint64_t geometry = entry->geometry.load(std::memory_order_relaxed);
                hit->page = entry->first.load(std::memory_order_relaxed);
                hit->last = entry->last.load(std::memory_order_relaxed);
                hit->pool = reinterpret_cast<CBucketBase*>(entry->pool.load(std::memory_order_relaxed));
                hit->blockSize = uint32_t(geometry);
                hit->blockBytes = uint32_t(geometry >> 32);
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_seq.load(std::memory_order_relaxed) == seq) return found;
        }
    }

    bool Insert(const SPageHit& page)
    {
        uint32_t count = m_count.load(std::memory_order_relaxed);
        if (count + 1 >= m_capacity && !Grow()) return false;
        SEntry* entries = m_entries.load(std::memory_order_relaxed);
        uint32_t at = 0;
        while (at < count && entries[at].first.load(std::memory_order_relaxed) < page.page)
            ++at;
        uint32_t seq = m_seq.load(std::memory_order_relaxed);
        m_seq.store(seq + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (uint32_t i = count; i > at; --i)
            Copy(entries[i], entries[i - 1]);
        entries[at].first.store(page.page, std::memory_order_relaxed);
        entries[at].last.store(page.last, std::memory_order_relaxed);
        entries[at].pool.store(reinterpret_cast<uintptr_t>(page.pool), std::memory_order_relaxed);
        entries[at].geometry.store(page.blockSize | uint64_t(page.blockBytes) << 32,
                                   std::memory_order_relaxed);
        m_count.store(count + 1, std::memory_order_relaxed);
        m_seq.store(seq + 2, std::memory_order_release);
        return true;
    }

  private:
    struct SEntry
    {
        std::atomic<uintptr_t> first;
        std::atomic<uintptr_t> last;
        std::atomic<uintptr_t> pool;
        std::atomic<uint64_t> geometry; // block size, then bytes of blocks in the page
    };

    static void Copy(SEntry& to, const SEntry& from)
    {
        to.first.store(from.first.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.last.store(from.last.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.pool.store(from.pool.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.geometry.store(from.geometry.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }

    bool Grow()
    {
        uint32_t capacity = m_capacity ? m_capacity + m_capacity / 2 : 16;
        auto* entries = static_cast<SEntry*>(std::calloc(capacity, sizeof(SEntry)));
        if (!entries) return false;
        SEntry* old = m_entries.load(std::memory_order_relaxed);
        uint32_t count = m_count.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < count; ++i)
            Copy(entries[i], old[i]);
        m_entries.store(entries, std::memory_order_release);
        m_capacity = capacity;
        return true;
    }

    std::atomic<uint32_t> m_seq{0};
    std::atomic<SEntry*> m_entries{nullptr};
    std::atomic<uint32_t> m_count{0};
    uint32_t m_capacity = 0; // writers only
};

// ---- shared state ------------------------------------------------------------------------

struct SHeapState // guarded by "MemoryManagerMutex"
{
    CLiveBlocks live;
    SMemoryStats stats;
};

constinit SHeapState g_heap{};
constinit CPageTable g_pages{};

constinit std::atomic<bool> g_poolsEnabled{false};
constinit std::atomic<bool> g_poolsReady{false};
constinit CBucketBase* g_pools[kPoolCount] = {};
constinit std::atomic<CBucketBase*> g_stackPool{nullptr};
constinit std::atomic<const std::atomic<uint32_t>*> g_stackKept{nullptr};
constinit std::atomic<MemoryFailureHook> g_failureHook{nullptr};
constinit std::atomic<bool> g_badFreeSeen{false};

// Pages are never removed from the table, so a page found once stays valid: each thread
// remembers recent ones and most frees skip the search. Slots by 128 KB granule (the
// smallest page size).
constinit thread_local SPageHit t_recentPages[16]{};

[[gnu::noinline]] const SPageHit* FindPageAndRemember(const void* block, SPageHit* slot)
{
    SPageHit found;
    if (!g_pages.Find(block, &found)) return nullptr;
    *slot = found;
    return slot;
}

// The page holding `block` (this thread's remembered copy), or null.
[[gnu::always_inline]] inline const SPageHit* FindPage(const void* block)
{
    auto p = reinterpret_cast<uintptr_t>(block);
    SPageHit* recent = &t_recentPages[(p >> 17) & 15];
    if (p > recent->page && p <= recent->last) [[likely]]
        return recent;
    return FindPageAndRemember(block, recent);
}

struct SManagerPools
{
    CBucket<8, 0x20000, 1> b8;
    CBucket<16, 0x40000, 1> b16;
    CBucket<32, 0x40000, 1> b32;
    CBucket<64, 0x80000, 1> b64;
    CBucket<128, 0x80000, 1> b128;
    CBucket<256, 0x100000, 1> b256;
    CBucket<512, 0x200000, 1> b512;
    CBucket<16384, 0x40000, 1> b16384;
};

// The pools are never destroyed: blocks may be freed until the process is gone.
void CreatePools()
{
    alignas(SManagerPools) static unsigned char storage[sizeof(SManagerPools)];
    MutexLock hold(ManagerMutex());
    if (g_poolsReady.load(std::memory_order_relaxed)) return;
    auto* pools = new (storage) SManagerPools();
    CBucketBase* all[kPoolCount] = {&pools->b8,   &pools->b16,  &pools->b32,  &pools->b64,
                                    &pools->b128, &pools->b256, &pools->b512, &pools->b16384};
    std::copy(all, all + kPoolCount, g_pools);
    g_poolsReady.store(true, std::memory_order_release);
}

// -1 when no pool serves the size.
int PoolIndex(size_t size)
{
    if (size <= 8) return 0;
    if (size <= 512) return std::bit_width(size - 1) - 3;
    return size == 16384 ? 7 : -1;
}

int PoolIndexOf(uint32_t blockSize)
{
    return blockSize == 16384 ? 7 : std::countr_zero(blockSize) - 3;
}

// ---- per-thread block caches -------------------------------------------------------------

// Each thread keeps a short list of free blocks per pool, so the common allocation and free
// touch no lock; blocks move to and from the pools in batches. Blocks in a cache count as
// used for their pool. The cache is handed back when the thread ends; after that the thread
// goes straight to the pools.
constexpr uint32_t kCacheBatch[kPoolCount] = {32, 32, 32, 32, 32, 16, 16, 2};

enum : uint8_t
{
    kCacheUnused,
    kCacheLive,
    kCacheGone
};

struct SThreadCache
{
    void* head[kPoolCount];
    uint32_t count[kPoolCount];
    uint8_t state;
};

constinit thread_local SThreadCache t_cache{};

struct CThreadCacheReturn
{
    void Arm() {}
    ~CThreadCacheReturn()
    {
        SThreadCache& cache = t_cache;
        cache.state = kCacheGone;
        for (int i = 0; i < kPoolCount; ++i) {
            if (cache.count[i] == 0) continue;
            void* tail = cache.head[i];
            while (*static_cast<void**>(tail))
                tail = *static_cast<void**>(tail);
            g_pools[i]->ReturnChain(cache.head[i], tail, cache.count[i]);
            cache.head[i] = nullptr;
            cache.count[i] = 0;
        }
    }
};

thread_local CThreadCacheReturn t_cacheReturn;

void* CacheAlloc(int index)
{
    SThreadCache& cache = t_cache;
    if (cache.state == kCacheGone) return g_pools[index]->Alloc(false);
    if (cache.count[index] == 0) {
        if (cache.state == kCacheUnused) {
            t_cacheReturn.Arm(); // registers the hand-back at thread end
            cache.state = kCacheLive;
        }
        cache.count[index] = g_pools[index]->TakeChain(kCacheBatch[index], &cache.head[index]);
        if (cache.count[index] == 0) return nullptr;
    }
    void* block = cache.head[index];
    cache.head[index] = *static_cast<void**>(block);
    --cache.count[index];
    return block;
}

void CacheFree(int index, void* block)
{
    SThreadCache& cache = t_cache;
    if (cache.state == kCacheGone) {
        g_pools[index]->FreeBlock(block);
        return;
    }
    if (cache.state == kCacheUnused) {
        t_cacheReturn.Arm();
        cache.state = kCacheLive;
    }
    *static_cast<void**>(block) = cache.head[index];
    cache.head[index] = block;
    uint32_t batch = kCacheBatch[index];
    if (++cache.count[index] <= 2 * batch) return;
    // Keep the most recently freed blocks (still warm) and give back the older ones.
    void* keepTail = cache.head[index];
    for (uint32_t i = 1; i < cache.count[index] - batch; ++i)
        keepTail = *static_cast<void**>(keepTail);
    void* giveHead = *static_cast<void**>(keepTail);
    void* giveTail = giveHead;
    while (*static_cast<void**>(giveTail))
        giveTail = *static_cast<void**>(giveTail);
    *static_cast<void**>(keepTail) = nullptr;
    g_pools[index]->ReturnChain(giveHead, giveTail, batch);
    cache.count[index] -= batch;
}

// ---- heap blocks -------------------------------------------------------------------------

void WriteHeader(unsigned char* raw, size_t size)
{
    uint32_t size32 = static_cast<uint32_t>(size);
    std::memset(raw, 0, 8);
    std::memcpy(raw + 8, &size32, 4);
    std::memcpy(raw + 12, &kMarkerA, 4);
    std::memcpy(raw + 16, &kMarkerB, 4);
    std::memset(raw + 20, 0, 8);
}

void AddToStats(int64_t size, int32_t blocks)
{
    SMemoryStats& stats = g_heap.stats;
    stats.bytesInUse += size;
    stats.blockCount += blocks;
    stats.peakBytesInUse = std::max(stats.peakBytesInUse, stats.bytesInUse);
}

void* HeapAlloc(size_t size)
{
    if (size > SIZE_MAX - kHeaderSize) return nullptr;
    auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeaderSize));
    if (!raw) return nullptr;
    WriteHeader(raw, size);
    void* block = raw + kHeaderSize;
    {
        MutexLock hold(ManagerMutex());
        if (g_heap.live.InsertPlain(block, size)) {
            AddToStats(int64_t(size), 1);
            return block;
        }
    }
    std::free(raw);
    return nullptr;
}

// A pool block when the pools serve this size, else a heap block; null when neither can.
void* PoolOrHeapAlloc(size_t size, bool clear)
{
    int index = PoolIndex(size);
    if (index >= 0 && g_poolsEnabled.load(std::memory_order_relaxed)) {
        if (!g_poolsReady.load(std::memory_order_acquire)) CreatePools();
        if (void* block = CacheAlloc(index)) {
            if (clear) std::memset(block, 0, g_pools[index]->BlockSize());
            return block;
        }
    }
    void* block = HeapAlloc(size);
    if (block && clear) std::memset(block, 0, size);
    return block;
}

// Looks up a heap block (plain or aligned) under "MemoryManagerMutex". Gives the
// underlying plain block and, for an aligned pointer, how far into it the pointer lies.
bool FindHeapBlock(const void* block, const void** plain, size_t* shift, size_t* size)
{
    const SLiveBlock* entry = g_heap.live.Find(block);
    if (!entry) return false;
    *plain = block;
    *shift = 0;
    if (entry->IsAligned()) {
        *plain = entry->Base();
        *shift = size_t(static_cast<const unsigned char*>(block) - static_cast<const unsigned char*>(*plain));
        entry = g_heap.live.Find(*plain);
        if (!entry) return false;
    }
    *size = entry->Size();
    return true;
}

// The two statistics lines; also the first half of an allocation failure report.
void PrintTotals(int64_t used, int64_t peak)
{
    if (!g_OutputConsole) return;
    auto megabytes = [](int64_t bytes) { return double(float(bytes) * (1.0f / 1024) * (1.0f / 1024)); };
    g_OutputConsole->Output("Total memory used = %lld(0x%08llx) bytes %.2fMB\n", (long long)used,
                            (unsigned long long)used, megabytes(used));
    g_OutputConsole->Output("Peak memory used = %lld(0x%08llx) bytes %.2fMB\n", (long long)peak,
                            (unsigned long long)peak, megabytes(peak));
}

void ReportFailureOf(uint64_t size)
{
    MemoryFailureHook hook = g_failureHook.load(std::memory_order_acquire);
    if (!hook) return;
    MemoryManager::DumpMemory(nullptr, nullptr, false);
    char message[1024];
    std::snprintf(message, sizeof message, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  (unsigned long long)size);
    hook(message, true);
}

// Resizes a plain heap block with the C library, in place when it can (a big block moves by
// remapping pages, not by copying). Growth is zero-filled; the header and the statistics
// follow the new size. The whole change happens under "MemoryManagerMutex" with room for the
// new entry made first, so the live table never names a freed address and always learns
// the new one; null (the old block intact) when memory runs out.
void* HeapResize(void* block, size_t oldSize, size_t size)
{
    unsigned char* grown = nullptr;
    if (size <= SIZE_MAX - kHeaderSize) {
        MutexLock hold(ManagerMutex());
        if (g_heap.live.ReserveOne()) {
            grown = static_cast<unsigned char*>(
                std::realloc(static_cast<unsigned char*>(block) - kHeaderSize, size + kHeaderSize));
            if (grown) {
                g_heap.live.Erase(block);
                g_heap.live.InsertPlain(grown + kHeaderSize, size);
                AddToStats(int64_t(size) - int64_t(oldSize), 0);
            }
        }
    }
    if (!grown) {
        ReportFailureOf(size);
        return nullptr;
    }
    WriteHeader(grown, size);
    if (size > oldSize) std::memset(grown + kHeaderSize + oldSize, 0, size - oldSize);
    return grown + kHeaderSize;
}

} // namespace

// ---- MemoryManager -----------------------------------------------------------------------

void* MemoryManager::Alloc(size_t size, const char* file, int line, bool clear)
{
    if (size == 0) return nullptr;
    void* block = PoolOrHeapAlloc(size, clear);
    if (!block) ReportFailureOf(size);
    return block;
}

void* MemoryManager::AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear)
{
    if (size == 0 || !std::has_single_bit(alignment) || alignment > kAlignShiftBit ||
        size > SIZE_MAX - (alignment - 1))
        return nullptr;
    void* block = PoolOrHeapAlloc(size + alignment - 1, false);
    if (!block) return nullptr;
    auto start = reinterpret_cast<uintptr_t>(block);
    uintptr_t aligned = (start + alignment - 1) & ~uintptr_t(alignment - 1);
    if (aligned != start) {
        // Only heap blocks shift (pool blocks align to their own size), and those are
        // 16-aligned, so the shift is at least 16 and the marker pair lies inside the block.
        uint32_t offset = uint32_t(aligned - start) | kAlignShiftBit;
        std::memcpy(reinterpret_cast<void*>(aligned - 8), &kAlignMarker, 4);
        std::memcpy(reinterpret_cast<void*>(aligned - 4), &offset, 4);
        MutexLock hold(ManagerMutex());
        if (!g_heap.live.InsertAligned(reinterpret_cast<void*>(aligned), block)) {
            Free(block);
            return nullptr;
        }
    }
    // Clear up to the end of the underlying block: a later resize counts those bytes as
    // the block's own and copies them.
    if (clear) std::memset(reinterpret_cast<void*>(aligned), 0, size + alignment - 1 - (aligned - start));
    return reinterpret_cast<void*>(aligned);
}

void MemoryManager::Free(void* block)
{
    if (!block) return;
    if (const SPageHit* hit = FindPage(block)) {
        if (!hit->IsBlock(reinterpret_cast<uintptr_t>(block)))
            ReportBadFree(block); // inside a pool page but not a block: ignore it
        else if (int index = PoolIndexOf(hit->blockSize); g_pools[index] == hit->pool)
            CacheFree(index, block);
        else
            hit->pool->FreeBlock(block); // a registered pool of someone else's
        return;
    }
    MutexLock stripe(StripeMutex(block));
    void* raw = nullptr;
    {
        MutexLock hold(ManagerMutex());
        const void* plain;
        size_t shift, size;
        if (FindHeapBlock(block, &plain, &shift, &size)) {
            if (shift != 0) g_heap.live.Erase(block);
            g_heap.live.Erase(plain);
            AddToStats(-int64_t(size), -1);
            raw = const_cast<unsigned char*>(static_cast<const unsigned char*>(plain)) - kHeaderSize;
        }
    }
    std::free(raw ? raw : block); // a block we never handed out goes back where it came from
}

void* MemoryManager::Realloc(void* block, size_t size, const char* file, int line)
{
    if (!block) return Alloc(size, file, line, true);
    MutexLock stripe(StripeMutex(block));
    size_t oldSize = 0;
    bool known = false;
    bool heapPlain = false; // a heap block handed out unshifted: the C library can resize it
    if (const SPageHit* hit = FindPage(block)) {
        known = hit->IsBlock(reinterpret_cast<uintptr_t>(block));
        oldSize = hit->blockSize;
    } else {
        MutexLock hold(ManagerMutex());
        const void* plain;
        size_t shift, plainSize;
        known = FindHeapBlock(block, &plain, &shift, &plainSize);
        oldSize = plainSize - shift;
        heapPlain = known && shift == 0;
    }
    if (!known) {
        if (g_DebugConsole) g_DebugConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
        __builtin_trap(); // a programming error: the caller's pointer is not ours
    }
    if (size == oldSize) return block;
    if (size == 0) {
        Free(block);
        return nullptr;
    }
    if (heapPlain && PoolIndex(size) < 0) return HeapResize(block, oldSize, size);
    void* moved = Alloc(size, file, line, true);
    if (!moved) return nullptr;
    std::memcpy(moved, block, std::min(oldSize, size));
    Free(block);
    return moved;
}

void* MemoryManager::ReallocArray(void** block, size_t size, const char* file, int line)
{
    *block = Realloc(*block, size, file, line);
    return *block;
}

bool MemoryManager::IsAllocated(const void* block)
{
    if (!block) return false;
    MutexLock hold(ManagerMutex());
    return g_heap.live.Find(block) != nullptr;
}

void MemoryManager::Init()
{
    ManagerMutex();
#if !LUMENO_HEAP_ONLY
    g_poolsEnabled.store(true, std::memory_order_relaxed);
#endif
}

void MemoryManager::DumpMemory(MemoryDumpCallback callback, void* user, bool quiet)
{
    SMemoryStats stats = GetStats();
    int64_t used = stats.bytesInUse - GetBucketStats();
    if (callback) callback(user, "totalUsed", used);
    if (!quiet) PrintTotals(used, stats.peakBytesInUse);
}

int64_t MemoryManager::GetBucketStats()
{
    int64_t freeBytes = 0;
    if (g_poolsReady.load(std::memory_order_acquire)) {
        for (CBucketBase* pool : g_pools)
            freeBytes += int64_t(pool->FreeCount()) * pool->BlockSize();
    }
    if (CBucketBase* stack = g_stackPool.load(std::memory_order_acquire)) {
        const std::atomic<uint32_t>* kept = g_stackKept.load(std::memory_order_acquire);
        const int64_t keptCount = kept != nullptr ? int64_t(kept->load(std::memory_order_relaxed)) : 0;
        freeBytes += (int64_t(stack->FreeCount()) + keptCount) * stack->BlockSize();
    }
    return freeBytes;
}

SMemoryStats MemoryManager::GetStats()
{
    MutexLock hold(ManagerMutex());
    return g_heap.stats;
}

void MemoryManager::PushContext(const char* name)
{
}

void MemoryManager::PopContext()
{
}

void MemoryManager::OnBucketGrow(size_t pageSize)
{
}

void MemoryManager::ReportBadFree(void* block)
{
    g_badFreeSeen.store(true, std::memory_order_relaxed);
}

void MemoryManager::ReportFailure(uint64_t size)
{
    ReportFailureOf(size);
}

void MemoryManager::SetFailureHook(MemoryFailureHook hook)
{
    g_failureHook.store(hook, std::memory_order_release);
}

void MemoryManager::SetInterpreterStackPool(CBucketBase* pool)
{
    g_stackPool.store(pool, std::memory_order_release);
}

void MemoryManager::SetInterpreterKeptBlocks(const std::atomic<uint32_t>* count)
{
    g_stackKept.store(count, std::memory_order_release);
}

bool MemoryManager::AddPage(void* first, void* last)
{
    // The pool has already written itself into the page's second word.
    SPageHit page;
    page.page = reinterpret_cast<uintptr_t>(first);
    page.pool = static_cast<CBucketBase**>(first)[1];
    page.blockSize = page.pool->BlockSize();
    uint32_t pageSize = uint32_t(reinterpret_cast<uintptr_t>(last) + 1 - page.page) - page.blockSize - 16;
    page.blockBytes = (pageSize / page.blockSize - 1) * page.blockSize;
    page.last = reinterpret_cast<uintptr_t>(last);
    MutexLock hold(ManagerMutex());
    return g_pages.Insert(page);
}

// ---- C entry points ----------------------------------------------------------------------

// C callers cannot unwind, so a raising failure hook ends here as a null result.
extern "C" void* MemoryManager_Calloc(size_t count, size_t size) noexcept
{
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    try {
        return MemoryManager::Alloc(count * size, "MemoryManager", 1013, true);
    } catch (...) {
        return nullptr;
    }
}

extern "C" void* MemoryManager_Malloc(size_t size) noexcept
{
    try {
        return MemoryManager::Alloc(size, "MemoryManager", 1013, false);
    } catch (...) {
        return nullptr;
    }
}

extern "C" void* MemoryManager_Realloc(void* block, size_t size) noexcept
{
    try {
        return MemoryManager::Realloc(block, size, "MemoryManager", 1013);
    } catch (...) {
        return nullptr;
    }
}

extern "C" void MemoryManager_Free(void* block) noexcept
{
    MemoryManager::Free(block);
}

extern "C" char* MemoryManager_Strdup(const char* text) noexcept
{
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(MemoryManager_Calloc(length + 1, 1));
    if (copy) std::memcpy(copy, text, length);
    return copy;
}

void Platform_OnEnterMainLoop()
{
}

// ---- global operator new / delete ----------------------------------------------------------

// Every object starts zeroed. A zero-byte request still needs a unique pointer, and a
// throwing new may not return null.
void* operator new(std::size_t size)
{
    void* block = MemoryManager::Alloc(size ? size : 1, "MemoryManager", 1814, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void* operator new[](std::size_t size)
{
    void* block = MemoryManager::Alloc(size ? size : 1, "MemoryManager", 1820, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return MemoryManager::Alloc(size ? size : 1, "MemoryManager", 1827, true);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return MemoryManager::Alloc(size ? size : 1, "MemoryManager", 1827, true);
    } catch (...) {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    void* block =
        MemoryManager::AllocAligned(size ? size : 1, size_t(alignment), "MemoryManager", 1814, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    void* block =
        MemoryManager::AllocAligned(size ? size : 1, size_t(alignment), "MemoryManager", 1820, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return MemoryManager::AllocAligned(size ? size : 1, size_t(alignment), "MemoryManager", 1827, true);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return MemoryManager::AllocAligned(size ? size : 1, size_t(alignment), "MemoryManager", 1827, true);
}

// Every delete form must be ours too: a library default would hand our blocks to the C heap.
void operator delete(void* block) noexcept
{
    MemoryManager::Free(block);
}
void operator delete[](void* block) noexcept
{
    MemoryManager::Free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    MemoryManager::Free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    MemoryManager::Free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    MemoryManager::Free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    MemoryManager::Free(block);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    MemoryManager::Free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    MemoryManager::Free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    MemoryManager::Free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    MemoryManager::Free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    MemoryManager::Free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    MemoryManager::Free(block);
}
