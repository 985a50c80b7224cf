// linked_list.h: SLinkedList, a doubly linked list of object pointers whose nodes come from
// the memory manager, with a policy for what emptying the list does to the objects; and
// CList, a growable array of items (room for 32 at first, doubling when full).
// Invariant: SLinkedList's index holds, for every object in the list, its first node and how
// many nodes hold it, so finding and removing cost no walk of a long list.
#pragma once
#include "platform/hash_map.h"
#include "platform/memory_manager.h"

#include <cstdint>
#include <type_traits>

// What Clear (and the destructor) does with the objects still in a list.
enum class ELinkedListPolicy
{
    Keep,
    Delete,
    Free
};

template <typename T> struct SLinkedListNode
{
    SLinkedListNode* m_pNext;
    SLinkedListNode* m_pPrev;
    T* m_pObj;
};

template <typename T> struct SLinkedList
{
    using Node = SLinkedListNode<T>;

    explicit SLinkedList(ELinkedListPolicy policy = ELinkedListPolicy::Keep) : m_policy(policy)
    {
        m_index.Free(); // an empty list holds no slot array
    }
    ~SLinkedList() { Clear(); }
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    // Appends `obj`; null when memory ran out.
    Node* Add(T* obj)
    {
        Node* node = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node), __FILE__, __LINE__, true));
        if (node == nullptr) return nullptr;
        node->m_pObj = obj;
        node->m_pPrev = m_pLast;
        (m_pLast != nullptr ? m_pLast->m_pNext : m_pFirst) = node;
        m_pLast = node;
        ++m_count;
        if (SIndexEntry* entry = m_index.Find(Key(obj)))
            entry->count++;
        else
            m_index.Insert(Key(obj), SIndexEntry{node, 1});
        return node;
    }

    // The first node holding `obj`.
    Node* Find(const T* obj) const
    {
        const SIndexEntry* entry = m_index.Find(Key(obj));
        return entry != nullptr ? entry->first : nullptr;
    }

    // Unlinks the first node holding `obj`; the object itself is left alone.
    bool Remove(const T* obj)
    {
        SIndexEntry* entry = m_index.Find(Key(obj));
        if (entry == nullptr) return false;
        Node* node = entry->first;
        if (entry->count > 1) {
            // Held more than once: the next node holding it lies further on.
            Node* next = node->m_pNext;
            while (next->m_pObj != obj)
                next = next->m_pNext;
            entry->first = next;
            entry->count--;
        } else {
            m_index.Remove(Key(obj));
        }
        (node->m_pPrev != nullptr ? node->m_pPrev->m_pNext : m_pFirst) = node->m_pNext;
        (node->m_pNext != nullptr ? node->m_pNext->m_pPrev : m_pLast) = node->m_pPrev;
        MemoryManager::Free(node);
        --m_count;
        return true;
    }

    // Frees every node and releases the objects by the list's policy.
    void Clear()
    {
        for (Node* node = m_pFirst; node != nullptr;) {
            Node* next = node->m_pNext;
            if (m_policy == ELinkedListPolicy::Delete)
                delete node->m_pObj;
            else if (m_policy == ELinkedListPolicy::Free)
                MemoryManager::Free(static_cast<void*>(node->m_pObj));
            MemoryManager::Free(node);
            node = next;
        }
        m_pFirst = m_pLast = nullptr;
        m_count = 0;
        m_index.Free();
    }

    Node* m_pFirst = nullptr;
    Node* m_pLast = nullptr;
    int m_count = 0;
    ELinkedListPolicy m_policy;

  private:
    struct SIndexEntry
    {
        Node* first;
        int32_t count;
    };
    static int64_t Key(const T* obj) { return int64_t(reinterpret_cast<uintptr_t>(obj)); }

    CHashMap<int64_t, SIndexEntry, SHashInt64> m_index;
};

template <typename T> class CList
{
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    CList() { Reserve(32); }
    ~CList() { MemoryManager::Free(m_items); }
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;

    // Appends `item`, doubling the room when full; false when memory ran out.
    bool Add(T item)
    {
        if (m_count == m_capacity && !Reserve(m_capacity > 0 ? m_capacity * 2 : 32)) return false;
        m_items[m_count++] = item;
        return true;
    }

    // Forgets the items and keeps the room.
    void Clear() { m_count = 0; }

    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    T& operator[](int i) { return m_items[i]; }
    const T& operator[](int i) const { return m_items[i]; }

  private:
    bool Reserve(int capacity)
    {
        T* items = static_cast<T*>(
            MemoryManager::Realloc(m_items, size_t(capacity) * sizeof(T), __FILE__, __LINE__));
        if (items == nullptr) return false;
        m_items = items;
        m_capacity = capacity;
        return true;
    }

    T* m_items = nullptr;
    int m_capacity = 0;
    int m_count = 0;
};
