// hash.h: CHash, a chained hash table keyed by 32-bit integers. The bucket count is fixed
// at construction (a power of two); a key's bucket is key & mask, and each bucket is a
// doubly linked chain that new entries join at the end, so a walk sees them in insertion
// order. The table holds value pointers; it frees its nodes, never the values.
#pragma once
#include "platform/memory_manager.h"

#include <cstdint>

template <typename TValue> class CHash
{
  public:
    struct SNode
    {
        SNode* prev;
        SNode* next;
        int32_t key;
        TValue* value;
    };
    struct SBucket
    {
        SNode* first;
        SNode* last;
    };

    explicit CHash(int bucketCount)
    {
        int size = 1;
        while (size < bucketCount)
            size <<= 1;
        m_buckets = static_cast<SBucket*>(
            MemoryManager::Alloc(sizeof(SBucket) * size_t(size), __FILE__, __LINE__, true));
        m_mask = m_buckets != nullptr ? size - 1 : -1;
    }
    ~CHash()
    {
        for (int i = 0; i <= m_mask; ++i) {
            for (SNode* node = m_buckets[i].first; node != nullptr;) {
                SNode* next = node->next;
                MemoryManager::Free(node);
                node = next;
            }
        }
        MemoryManager::Free(m_buckets);
    }
    CHash(const CHash&) = delete;
    CHash& operator=(const CHash&) = delete;

    // The value of the first entry with `key`, null when there is none.
    TValue* Find(int32_t key) const
    {
        SNode* node = FindNode(key);
        return node != nullptr ? node->value : nullptr;
    }

    // Appends an entry to the key's chain (an equal key already there is kept as well).
    bool Insert(int32_t key, TValue* value)
    {
        if (m_mask < 0) return false;
        SNode* node = static_cast<SNode*>(MemoryManager::Alloc(sizeof(SNode), __FILE__, __LINE__, true));
        if (node == nullptr) return false;
        SBucket& bucket = m_buckets[uint32_t(key) & uint32_t(m_mask)];
        node->key = key;
        node->value = value;
        node->prev = bucket.last;
        if (bucket.last != nullptr)
            bucket.last->next = node;
        else
            bucket.first = node;
        bucket.last = node;
        ++m_count;
        return true;
    }

    // Unlinks and frees the first entry with `key`; the value is the caller's.
    bool Delete(int32_t key)
    {
        SNode* node = FindNode(key);
        if (node == nullptr) return false;
        SBucket& bucket = m_buckets[uint32_t(key) & uint32_t(m_mask)];
        (node->prev != nullptr ? node->prev->next : bucket.first) = node->next;
        (node->next != nullptr ? node->next->prev : bucket.last) = node->prev;
        MemoryManager::Free(node);
        --m_count;
        return true;
    }

    int Count() const { return m_count; }

    // Hash-order walk: buckets 0 .. BucketCount() − 1, each chain from first to last.
    int BucketCount() const { return m_mask + 1; }
    const SBucket& Bucket(int i) const { return m_buckets[i]; }

  private:
    SNode* FindNode(int32_t key) const
    {
        if (m_mask < 0) return nullptr;
        for (SNode* node = m_buckets[uint32_t(key) & uint32_t(m_mask)].first; node != nullptr;
             node = node->next)
            if (node->key == key) return node;
        return nullptr;
    }

    SBucket* m_buckets = nullptr;
    int m_mask = -1; // bucket count − 1; −1 when the bucket array could not be made
    int m_count = 0;
};
