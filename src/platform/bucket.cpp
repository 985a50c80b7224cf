// bucket.cpp: CBucketBase. All list and counter changes happen under the pool's lock;
// the lock's holder comes from the C heap because the memory manager builds its own pools
// while it is still deciding where memory comes from.
#include "platform/bucket.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/memory_manager.h"
#include "platform/mutex.h"

namespace {

// Hands out equal-sized blocks from pages it carves itself. Unless LUMENO_HEAP_ONLY is set, a
// request pops the free list, an empty list makes a new page first, and a returned block is pushed
// back for reuse. TakeChain and ReturnChain move whole runs of blocks under one lock acquisition.
// MakePage and InPages take no lock themselves: their callers hold it, because the page and free
// lists are shared state.
constexpr uintptr_t kPageHeader = 16; // next-page link, owning pool
constexpr int kFillByte = 0x78;

void*& NextOf(void* block)
{
    return *static_cast<void**>(block);
}

uintptr_t FirstBlock(uintptr_t page, uint32_t blockSize)
{
    // With a block size of 32 and a page at 0x1000, 0x1030 is rounded down to 0x1020. The first
    // block starts at most blockSize bytes past the header, which is why MakePage asks for
    // blockSize extra bytes.
    return (page + kPageHeader + blockSize) & ~uintptr_t(blockSize - 1);
}

} // namespace

CBucketBase::CBucketBase(uint32_t blockSize, uint32_t pageSize, bool registered)
    : m_blockSize(blockSize), m_pageSize(pageSize), m_blockBytes((pageSize / blockSize - 1) * blockSize),
      m_registered(registered), m_pages(nullptr), m_freeList(nullptr), m_used(0), m_freeCount(0),
      m_lock(nullptr)
{
    CBucketBase::Init();
}

CBucketBase::~CBucketBase()
{
    if (!m_registered) {
        while (m_pages) {
            void* next = NextOf(m_pages);
            ::operator delete(m_pages);
            m_pages = next;
        }
    }
    m_lock->~Mutex();
    std::free(m_lock);
}

void CBucketBase::Init()
{
    // A second call keeps the existing lock, and resets the lists only while there are no pages,
    // so blocks in circulation are not forgotten.
    if (!m_lock) {
        void* holder = std::malloc(sizeof(Mutex));
        if (!holder) std::abort(); // a pool without its lock cannot be used at all
        Mutex::Init(static_cast<Mutex*>(holder), "BucketMutex");
        m_lock = static_cast<Mutex*>(holder);
    }
    if (!m_pages) {
        m_freeList = nullptr;
        m_used = 0;
        m_freeCount = 0;
    }
}

bool CBucketBase::MakePage()
{
    size_t pageBytes = size_t(m_pageSize) + m_blockSize + kPageHeader;
    void* page;
    if (m_registered) {
        page = MemoryManager::Alloc(pageBytes, "MemoryManager", 1814, false);
    } else {
        MemoryManager::OnBucketGrow(m_pageSize);
        page = ::operator new(pageBytes, std::nothrow);
    }
    if (!page) return false;
    auto start = reinterpret_cast<uintptr_t>(page);
    std::memset(reinterpret_cast<void*>(start + kPageHeader), kFillByte, pageBytes - kPageHeader);
    if (m_registered) {
        static_cast<CBucketBase**>(page)[1] = this;
        // The end address is inclusive. On failure the page is released before it joins m_pages,
        // so the pool is left unchanged.
        if (!MemoryManager::AddPage(page, reinterpret_cast<void*>(start + pageBytes - 1))) {
            MemoryManager::Free(page);
            return false;
        }
    }
    NextOf(page) = m_pages;
    m_pages = page;

    uintptr_t block = FirstBlock(start, m_blockSize);
    uint32_t count = m_blockBytes / m_blockSize;
    // Pushing upwards leaves the highest block at the head. A page size of 4096 with blocks of 32
    // gives 127 blocks.
    for (uint32_t i = 0; i < count; ++i, block += m_blockSize) {
        NextOf(reinterpret_cast<void*>(block)) = m_freeList;
        m_freeList = reinterpret_cast<void*>(block);
    }
    m_freeCount += count;
    return true;
}

#if LUMENO_HEAP_ONLY

// Each block is its own heap block. Blocks above 16 bytes keep their size alignment
// through the aligned form; the heap already gives 16.
void* CBucketBase::Alloc(bool clear)
{
    void* block = m_blockSize <= 16
                      ? MemoryManager::Alloc(m_blockSize, "MemoryManager", 1814, clear)
                      : MemoryManager::AllocAligned(m_blockSize, m_blockSize, "MemoryManager", 1814, clear);
    if (block) {
        MutexLock hold(m_lock);
        ++m_used;
    }
    return block;
}

bool CBucketBase::FreeBlock(void* block)
{
    if (!MemoryManager::IsAllocated(block)) return false;
    MemoryManager::Free(block);
    MutexLock hold(m_lock);
    --m_used;
    return true;
}

#else

void* CBucketBase::Alloc(bool clear)
{
    void* block;
    {
        MutexLock hold(m_lock);
        if (!m_freeList && !MakePage()) return nullptr;
        block = m_freeList;
        m_freeList = NextOf(block);
        ++m_used;
        --m_freeCount;
    }
    // Clearing can wait until the lock is dropped, as the block is already off the list and
    // belongs to this caller. Without clear, its first word still holds the old link.
    if (clear) std::memset(block, 0, m_blockSize);
    return block;
}

bool CBucketBase::FreeBlock(void* block)
{
    MutexLock hold(m_lock);
    if (!m_registered && !InPages(block)) return false;
    NextOf(block) = m_freeList;
    m_freeList = block;
    --m_used;
    ++m_freeCount;
    return true;
}

#endif

uint32_t CBucketBase::TakeChain(uint32_t count, void** head)
{
    // A page is made only for an empty list, so the chain may be shorter than asked: with 3 free
    // blocks and a count of 8, 3 are moved. When 0 is returned, head is not written.
    MutexLock hold(m_lock);
    if (!m_freeList && !MakePage()) return 0;
    void* first = m_freeList;
    void* last = first;
    uint32_t taken = 1;
    while (taken < count && NextOf(last)) {
        last = NextOf(last);
        ++taken;
    }
    m_freeList = NextOf(last);
    NextOf(last) = nullptr;
    m_used += taken;
    m_freeCount -= taken;
    *head = first;
    return taken;
}

void CBucketBase::ReturnChain(void* head, void* tail, uint32_t count)
{
    // The chain is not walked, so count must be its exact length or both counters drift. The
    // tail's link is overwritten to join the old list.
    MutexLock hold(m_lock);
    NextOf(tail) = m_freeList;
    m_freeList = head;
    m_used -= count;
    m_freeCount += count;
}

bool CBucketBase::InPages(const void* block) const
{
    auto p = reinterpret_cast<uintptr_t>(block);
    for (void* page = m_pages; page; page = NextOf(page)) {
        uintptr_t start = reinterpret_cast<uintptr_t>(page) + kPageHeader;
        if (p >= start && p < start + m_pageSize) return true;
    }
    return false;
}

void CBucketBase::Verify()
{
    MutexLock hold(m_lock);
    // A link is followed only after its block passes the page test, so a damaged pointer is
    // reported before it is read through.
    for (void* block = m_freeList; block; block = NextOf(block)) {
        if (!InPages(block)) {
            MemoryManager::ReportBadFree(block);
            __builtin_trap(); // the free list is corrupt; going on would hand it out
        }
    }
}

uint32_t CBucketBase::UsedCount()
{
    MutexLock hold(m_lock);
    return m_used;
}

uint32_t CBucketBase::FreeCount()
{
    MutexLock hold(m_lock);
    return m_freeCount;
}
