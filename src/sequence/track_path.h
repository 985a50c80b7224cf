// track_path.h: TrackPath, the chain of pointers that names one track, keyframe or key inside
// nested sequences (outermost first), and TrackPathMap, a hash map keyed by it that owns a
// copy of every key path.
// The hash XORs each element's low 32 bits shifted left by 31 - n and right by n, with
// n = (k + 7) mod 32 for element k: a shift pair, not a rotation (the left shift is one short).
// The walks of a playing sequence keep one current track path (g_TrackPath): what they
// entered, outermost first. A track or sequence already on it is not entered again, so a
// sequence that nests itself or a track that is its own sub-track ends the walk there.
#pragma once

#include <cstdint>

#include "platform/hash_map.h"

class TrackPath
{
  public:
    TrackPath() = default;
    TrackPath(const uint64_t* elements, int32_t count);
    TrackPath(const TrackPath& other);
    TrackPath& operator=(const TrackPath& other);
    ~TrackPath();

    // Capacity doubles from 1; false when it cannot grow (the path is unchanged).
    bool Append(uint64_t element);
    // Drops the last element; an empty path stays empty.
    void Pop() { m_count = m_count > 0 ? m_count - 1 : 0; }
    bool Contains(uint64_t element) const;
    static uint32_t Hash(const TrackPath& path);
    static bool Equals(const TrackPath& a, const TrackPath& b);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    uint64_t* m_elements = nullptr; // owned, m_capacity entries of which m_count are used
};

extern TrackPath g_TrackPath;

// One element of the current track path for the scope's length. Entered() is false when
// the element could not be pushed, or (with `guard`) was on the path already: the walk
// does not go into it.
class CTrackPathScope
{
  public:
    explicit CTrackPathScope(const void* element, bool guard = false);
    ~CTrackPathScope()
    {
        if (m_entered) g_TrackPath.Pop();
    }
    CTrackPathScope(const CTrackPathScope&) = delete;
    CTrackPathScope& operator=(const CTrackPathScope&) = delete;
    bool Entered() const { return m_entered; }

  private:
    bool m_entered;
};

// The bytes a TrackPathMap stores for a key: the path's count and its own copy of the array.
struct STrackPathKey
{
    int32_t count;
    const uint64_t* elements;
};

struct SHashTrackPath
{
    static uint32_t Hash(STrackPathKey key);
    static bool Equal(STrackPathKey a, STrackPathKey b);
};

// The key copies that TrackPathMap keeps.
STrackPathKey TrackPath_CopyKey(const TrackPath& path);
void TrackPath_ReleaseKey(STrackPathKey key);

template <typename TValue> class TrackPathMap
{
  public:
    explicit TrackPathMap(int capacity = 8) : m_map(capacity) { m_map.SetDeleter(FreeKey); }

    // Stores a copy of the path; an equal path keeps its copy and takes the value.
    void Insert(const TrackPath& path, TValue value)
    {
        if (TValue* found = Find(path)) {
            *found = value;
            return;
        }
        m_map.Insert(TrackPath_CopyKey(path), value);
    }
    TValue* Find(const TrackPath& path) const { return m_map.Find({path.m_count, path.m_elements}); }
    bool Remove(const TrackPath& path) { return m_map.Remove({path.m_count, path.m_elements}); }
    // Drops every entry and key copy and the cell array.
    void Free() { m_map.Free(); }
    int Count() const { return m_map.Count(); }
    int Capacity() const { return m_map.Capacity(); }
    bool IsUsed(int slot) const { return m_map.IsUsed(slot); }
    TValue& ValueAt(int slot) { return m_map.Slot(slot).value; }

  private:
    static void FreeKey(STrackPathKey key, TValue) { TrackPath_ReleaseKey(key); }

    CHashMap<STrackPathKey, TValue, SHashTrackPath> m_map;
};
