// sequence_manager.h: CSequenceManager, the one owner of the sequence table, the instance
// table and the track table (track id -> track, which resolves link tags).
// Slot rule of both tables: when full the capacity doubles (0 becoming 1) with the new slots
// empty; a new object takes the first empty slot, which is its id, and is pinned while it is
// listed. Removal only empties the slot and unpins; the arrays never shrink.
#pragma once

#include <cstdint>

#include "platform/hash_map.h"

class CRoom;
class CSequence;
class CSequenceBaseTrack;
class CSequenceInstance;
class KVObjectBase;

class CSequenceManager
{
  public:
    CSequenceManager();
    ~CSequenceManager();
    CSequenceManager(const CSequenceManager&) = delete;
    CSequenceManager& operator=(const CSequenceManager&) = delete;

    // Enters the sequence by the slot rule and sets its id; false when no slot can be had.
    bool AddSequence(CSequence* sequence);
    CSequence* GetSequence(int32_t id) const
    {
        return uint32_t(id) < uint32_t(m_sequenceCapacity) ? m_sequences[id] : nullptr;
    }
    bool SequenceExists(int32_t id) const { return GetSequence(id) != nullptr; }
    bool ContainsSequence(const KVObjectBase* object) const;
    // Unpins every listed sequence and instance and frees both arrays.
    void Clear();
    // The collector let go of every object: the tables are forgotten without unpinning,
    // and the track ids start again.
    void Forget();

    // Converts the sequence list of an old-format room record (a count, then that many
    // sequence indices) into a layer "Sequence" at depth 0 with one element per index that
    // names a sequence.
    void AddRoomSequences(CRoom* room, const uint8_t* list);

    // The track table; a track enters it when constructed and leaves it when released.
    void AddTrack(CSequenceBaseTrack* track);
    void RemoveTrack(const CSequenceBaseTrack* track);
    CSequenceBaseTrack* FindTrack(int32_t id) const;

    CSequence** m_sequences = nullptr;
    CSequenceInstance** m_instances = nullptr;
    int32_t m_sequenceCount = 0;
    int32_t m_sequenceCapacity = 0;
    int32_t m_instanceCount = 0;
    int32_t m_instanceCapacity = 0;
    CHashMap<int32_t, CSequenceBaseTrack*, SHashInt> m_tracks{8};

  private:
    void FreeTables();
};

extern CSequenceManager g_SequenceManager;
