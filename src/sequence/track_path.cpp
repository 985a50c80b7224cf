// track_path.cpp: see track_path.h.
#include "sequence/track_path.h"

#include <cstring>

#include "platform/memory_manager.h"

namespace {

// Stores chains of element addresses, compares and hashes them by value, and keeps the one path
// that the walks share. Paths and map keys use the same copy, hash and equality helpers, so a
// lookup with a borrowed array finds the key stored as a copy. Scopes push onto the shared path
// and pop from it, and so must nest strictly.
uint64_t* CopyElements(const uint64_t* elements, int32_t count)
{
    if (count <= 0) return nullptr;
    auto* copy = static_cast<uint64_t*>(
        MemoryManager::Alloc(sizeof(uint64_t) * size_t(count), __FILE__, __LINE__, false));
    if (copy != nullptr) std::memcpy(copy, elements, sizeof(uint64_t) * size_t(count));
    return copy;
}

uint32_t HashElements(const uint64_t* elements, int32_t count)
{
    uint32_t h = 0;
    for (int32_t k = 0; k < count; ++k) {
        const auto w = uint32_t(elements[k]);
        // n stays within 0..31, so neither shift is ever out of range. For element 0, n is 7: a
        // low word of 0x80 gives 0x80000000 | 1.
        const uint32_t n = uint32_t(k + 7) & 31u;
        h ^= (w << (31 - n)) | (w >> n);
    }
    return h;
}

bool SameElements(const uint64_t* a, int32_t countA, const uint64_t* b, int32_t countB)
{
    if (countA != countB) return false;
    // Empty paths may hold null arrays, so they are equal without calling memcmp.
    return countA <= 0 || std::memcmp(a, b, sizeof(uint64_t) * size_t(countA)) == 0;
}

} // namespace

TrackPath g_TrackPath;

TrackPath::TrackPath(const uint64_t* elements, int32_t count)
    : m_count(count > 0 ? count : 0), m_capacity(m_count), m_elements(CopyElements(elements, count))
{
    // If the copy failed the path becomes empty, so the count never covers missing elements.
    if (m_elements == nullptr) m_count = m_capacity = 0;
}

TrackPath::TrackPath(const TrackPath& other) : TrackPath(other.m_elements, other.m_count)
{
}

TrackPath& TrackPath::operator=(const TrackPath& other)
{
    // Without this test the source array would be freed before it was copied.
    if (this == &other) return *this;
    MemoryManager::Free(m_elements);
    m_elements = CopyElements(other.m_elements, other.m_count);
    m_count = m_capacity = m_elements != nullptr ? other.m_count : 0;
    return *this;
}

TrackPath::~TrackPath()
{
    MemoryManager::Free(m_elements);
}

bool TrackPath::Append(uint64_t element)
{
    if (m_count == m_capacity) {
        // Stops before doubling could overflow int32_t. Five appends to an empty path take the
        // capacity through 1, 2, 4 and 8.
        if (m_capacity > INT32_MAX / 2) return false;
        const int32_t capacity = m_capacity == 0 ? 1 : m_capacity * 2;
        auto* grown = static_cast<uint64_t*>(
            MemoryManager::Realloc(m_elements, sizeof(uint64_t) * size_t(capacity), __FILE__, __LINE__));
        if (grown == nullptr) return false;
        m_elements = grown;
        m_capacity = capacity;
    }
    m_elements[m_count++] = element;
    return true;
}

bool TrackPath::Contains(uint64_t element) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_elements[i] == element) return true;
    return false;
}

CTrackPathScope::CTrackPathScope(const void* element, bool guard)
{
    const auto value = uint64_t(reinterpret_cast<uintptr_t>(element));
    // Nothing is pushed when the guard finds the element, and m_entered then also keeps the
    // destructor from popping someone else's entry.
    m_entered = !(guard && g_TrackPath.Contains(value)) && g_TrackPath.Append(value);
}

uint32_t TrackPath::Hash(const TrackPath& path)
{
    return HashElements(path.m_elements, path.m_count);
}

bool TrackPath::Equals(const TrackPath& a, const TrackPath& b)
{
    return SameElements(a.m_elements, a.m_count, b.m_elements, b.m_count);
}

uint32_t SHashTrackPath::Hash(STrackPathKey key)
{
    return HashElements(key.elements, key.count);
}

bool SHashTrackPath::Equal(STrackPathKey a, STrackPathKey b)
{
    return SameElements(a.elements, a.count, b.elements, b.count);
}

STrackPathKey TrackPath_CopyKey(const TrackPath& path)
{
    uint64_t* copy = CopyElements(path.m_elements, path.m_count);
    return {copy != nullptr ? path.m_count : 0, copy};
}

void TrackPath_ReleaseKey(STrackPathKey key)
{
    // Only for keys made by TrackPath_CopyKey; the keys that Find and Remove build borrow the
    // path's own array.
    MemoryManager::Free(const_cast<uint64_t*>(key.elements));
}
