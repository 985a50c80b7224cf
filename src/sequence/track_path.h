// track_path.h: TrackPath, the chain of pointers that names one track, keyframe or key inside
// nested sequences (outermost first), and TrackPathMap, a hash map keyed by it that owns a
// copy of every key path.
// The hash XORs each element's low 32 bits shifted left by 31 - n and right by n, with
// n = (k + 7) mod 32 for element k: a shift pair, not a rotation (the left shift is one short).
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

    void Append(uint64_t element);
    static uint32_t Hash(const TrackPath& path);
    static bool Equals(const TrackPath& a, const TrackPath& b);

    int32_t m_count = 0;
    uint64_t* m_elements = nullptr; // owned, m_count entries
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
