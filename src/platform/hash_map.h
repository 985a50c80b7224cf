// hash_map.h: CHashMap, an open-addressing hash map with Robin Hood probing.
// Invariants: the capacity is a power of two; a stored hash is never 0, because 0 marks an
// empty slot; an entry never sits further from its home slot (hash & mask) than the entry
// it displaced, so a lookup stops at the first slot whose resident is closer to home than
// the probe. The map grows (doubling) before an insertion that finds count > 0.6 × capacity.
// Keys and values are copied as bytes; the slot array comes from the memory manager.
#pragma once
#include "platform/memory_manager.h"
#include "platform/murmur_hash.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// Key hashes. Each map's owner names the hash its keys use.
inline uint32_t Hash_Int(int32_t key)
{
    return uint32_t(key) * 0x9E3779B1u + 1u; // the same as 1 − key × 0x61C8864F
}

struct SHashInt
{
    static uint32_t Hash(int32_t key) { return Hash_Int(key); }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

struct SHashIntPlusOne
{
    static uint32_t Hash(int32_t key) { return uint32_t(key) + 1u; }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

struct SHashInt64
{
    static uint32_t Hash(int64_t key) { return uint32_t((uint64_t(key) * 0x9E3779B97F4A7C55ull) >> 32) + 1u; }
    static bool Equal(int64_t a, int64_t b) { return a == b; }
};

// Zero-terminated text keys; the map keeps the pointer, not a copy of the text.
struct SHashString
{
    static uint32_t Hash(const char* key) { return MurmurHash3_x86_32(key, int(std::strlen(key)), 0); }
    static bool Equal(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
};

template <typename TKey, typename TValue, typename THash> class CHashMap
{
    static_assert(std::is_trivially_copyable_v<TKey> && std::is_trivially_copyable_v<TValue>);

  public:
    struct SElement
    {
        TValue value;
        TKey key;
        uint32_t hash; // 0: empty slot
    };
    // Called for an entry that is replaced, removed or dropped by Free.
    using Deleter = void (*)(TKey key, TValue value);

    explicit CHashMap(int capacity = 8) { Init(capacity); }
    ~CHashMap() { Free(); }
    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;

    // Drops any slot array and starts empty with `capacity` (rounded up to a power of two).
    void Init(int capacity)
    {
        Free();
        int size = 1;
        while (size < capacity)
            size <<= 1;
        Allocate(size);
    }

    // Releases every entry (through the deleter when set) and the slot array; the next
    // insertion makes a new array of the same capacity.
    void Free()
    {
        if (m_elements != nullptr && m_deleter != nullptr) {
            for (int i = 0; i < m_capacity; ++i)
                if (m_elements[i].hash != 0) m_deleter(m_elements[i].key, m_elements[i].value);
        }
        MemoryManager::Free(m_elements);
        m_elements = nullptr;
        m_count = 0;
    }

    // Adds the entry, or replaces the value of an equal key (the count stays).
    void Insert(TKey key, TValue value)
    {
        if (m_elements == nullptr) Allocate(m_capacity > 0 ? m_capacity : 8);
        if (m_count > m_threshold) Grow();
        // Out of memory (reported by the memory manager) with no free slot left.
        if (m_elements == nullptr || m_count >= m_capacity) return;
        ++m_count;
        Place(key, value, StoredHash(key), true);
    }

    TValue* Find(TKey key) const
    {
        const int slot = FindSlot(key);
        return slot < 0 ? nullptr : &m_elements[slot].value;
    }

    // Removes the entry of `key`; the entries after it in its probe run move one slot back.
    bool Remove(TKey key)
    {
        int slot = FindSlot(key);
        if (slot < 0) return false;
        if (m_deleter != nullptr) m_deleter(m_elements[slot].key, m_elements[slot].value);
        for (int next = (slot + 1) & m_mask;
             m_elements[next].hash != 0 && Distance(m_elements[next].hash, next) != 0;
             next = (next + 1) & m_mask) {
            m_elements[slot] = m_elements[next];
            slot = next;
        }
        std::memset(&m_elements[slot], 0, sizeof(SElement));
        --m_count;
        return true;
    }

    void SetDeleter(Deleter deleter) { m_deleter = deleter; }
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }

    // The slot holding `key`, or -1; it stays the key's until the map changes.
    int IndexOf(TKey key) const { return FindSlot(key); }

    // Slot-order walk: slots 0 .. Capacity() − 1, used where IsUsed.
    bool IsUsed(int slot) const { return m_elements != nullptr && m_elements[slot].hash != 0; }
    SElement& Slot(int slot) { return m_elements[slot]; }

  private:
    static uint32_t StoredHash(TKey key)
    {
        const uint32_t hash = THash::Hash(key) & 0x7FFFFFFFu;
        return hash != 0 ? hash : 1u;
    }

    int Distance(uint32_t hash, int slot) const
    {
        return (m_capacity + slot - int(hash & uint32_t(m_mask))) & m_mask;
    }

    static SElement* NewSlots(int capacity)
    {
        return static_cast<SElement*>(
            MemoryManager::Alloc(sizeof(SElement) * size_t(capacity), __FILE__, __LINE__, true));
    }

    void SetCapacity(int capacity)
    {
        m_capacity = capacity;
        m_mask = capacity - 1;
        m_threshold = int(float(capacity) * 0.6f);
    }

    void Allocate(int capacity)
    {
        SetCapacity(capacity);
        m_elements = NewSlots(capacity);
    }

    int FindSlot(TKey key) const
    {
        if (m_elements == nullptr) return -1;
        const uint32_t hash = StoredHash(key);
        int slot = int(hash & uint32_t(m_mask));
        for (int distance = 0;; ++distance) {
            const SElement& e = m_elements[slot];
            if (e.hash == 0 || distance > Distance(e.hash, slot)) return -1;
            // Hashes of integer keys are unique, but text keys can collide: compare keys too.
            if (e.hash == hash && THash::Equal(e.key, key)) return slot;
            slot = (slot + 1) & m_mask;
        }
    }

    // Robin Hood placement: the carried entry takes the slot of any resident closer to its
    // own home, and carries that resident on. `replace` lets an equal key take the value.
    void Place(TKey key, TValue value, uint32_t hash, bool replace)
    {
        int slot = int(hash & uint32_t(m_mask));
        int distance = 0;
        while (m_elements[slot].hash != 0) {
            SElement& resident = m_elements[slot];
            const int residentDistance = Distance(resident.hash, slot);
            if (residentDistance < distance) {
                const SElement carried = resident;
                resident = {value, key, hash};
                value = carried.value;
                key = carried.key;
                hash = carried.hash;
                distance = residentDistance;
                replace = false; // the carried entry is already stored once
            } else if (replace && residentDistance == distance && resident.hash == hash &&
                       THash::Equal(resident.key, key)) {
                if (m_deleter != nullptr) m_deleter(resident.key, resident.value);
                resident.value = value;
                resident.key = key;
                --m_count;
                return;
            }
            slot = (slot + 1) & m_mask;
            ++distance;
        }
        m_elements[slot] = {value, key, hash};
    }

    void Grow()
    {
        SElement* grown = NewSlots(m_capacity * 2);
        if (grown == nullptr) return; // keep the current table
        SElement* old = m_elements;
        const int oldCapacity = m_capacity;
        m_elements = grown;
        SetCapacity(oldCapacity * 2);
        for (int i = 0; i < oldCapacity; ++i)
            if (old[i].hash != 0) Place(old[i].key, old[i].value, old[i].hash, false);
        MemoryManager::Free(old);
    }

    int m_capacity = 0;
    int m_count = 0;
    int m_mask = 0;
    int m_threshold = 0;
    SElement* m_elements = nullptr;
    Deleter m_deleter = nullptr;
};
