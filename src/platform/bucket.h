// bucket.h: pools of equal-sized blocks carved from large pages, each pool with its own lock.
// Page layout: next-page link (8 bytes), owning pool (8 bytes, registered pools), then
// P + B bytes of blocks. The first block is the first B-aligned address after the two
// header words and P / B - 1 blocks follow, so every block is aligned to its own size.
// Pages are never given back while the pool lives. Free blocks are linked through their
// first word; the newest free block is handed out first.
// A registered pool enters its pages in the memory manager's page table, which is how the
// manager recognises its blocks; an unregistered pool checks its own pages instead.
// With LUMENO_HEAP_ONLY every block is a separate heap block, so sanitizers see each one.
#pragma once
#include <cstdint>

class Mutex;

class CBucketBase
{
  public:
    CBucketBase(uint32_t blockSize, uint32_t pageSize, bool registered);
    virtual ~CBucketBase(); // unregistered pools free their pages; registered ones live on
    CBucketBase(const CBucketBase&) = delete;
    CBucketBase& operator=(const CBucketBase&) = delete;

    virtual void Init();   // empty lists, counters 0, the "BucketMutex" (done on construction)
    virtual void Verify(); // a free block outside every page stops the process
    uint32_t BlockSize() const { return m_blockSize; }
    virtual bool FreeBlock(void* block); // false (nothing taken) for a foreign pointer

    void* Alloc(bool clear); // null only when no page can be made

    // Moves up to `count` free blocks out as a chain linked through their first words (the
    // last one links to null); returns how many were moved. For per-thread caches.
    uint32_t TakeChain(uint32_t count, void** head);
    // Gives back a chain of `count` blocks from `head` to `tail` taken by TakeChain.
    void ReturnChain(void* head, void* tail, uint32_t count);

    uint32_t UsedCount(); // blocks handed out and not returned
    uint32_t FreeCount(); // blocks on the free list

  private:
    bool MakePage();
    bool InPages(const void* block) const;

    const uint32_t m_blockSize;
    const uint32_t m_pageSize;
    const uint32_t m_blockBytes; // bytes of blocks in a page: (P / B - 1) * B
    const bool m_registered;

    void* m_pages; // guarded by m_lock, as are the next three
    void* m_freeList;
    uint32_t m_used;
    uint32_t m_freeCount;
    Mutex* m_lock;
};

template <uint32_t B, uint32_t P, int R> class CBucket : public CBucketBase
{
    static_assert(B >= 8 && (B & (B - 1)) == 0, "blocks hold a link and align to their size");
    static_assert(P % B == 0 && P / B >= 2, "a page holds at least one block");

  public:
    CBucket() : CBucketBase(B, P, R != 0) {}
};
