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
    // A new empty sequence in the table; null when no slot can be had.
    CSequence* CreateSequence();
    // Empties the sequence's slot and unpins it; the collector frees it later.
    void DestroySequence(CSequence* sequence);
    CSequence* GetSequence(int32_t id) const
    {
        return uint32_t(id) < uint32_t(m_sequenceCapacity) ? m_sequences[id] : nullptr;
    }
    bool SequenceExists(int32_t id) const { return GetSequence(id) != nullptr; }
    bool ContainsSequence(const KVObjectBase* object) const;
    // The first sequence in slot order whose name is the text (case-sensitive); -1 / null
    // when none. Sequences without a name never match.
    int32_t FindSequence(const char* name) const;
    CSequence* FindSequenceByName(const char* name) const;
    // Null when the id names no sequence or the sequence has no name.
    const char* GetSequenceName(int32_t id) const;

    // A new sequence instance in the instance table; null when no slot can be had.
    CSequenceInstance* CreateInstance();
    CSequenceInstance* GetInstance(int32_t id) const
    {
        return uint32_t(id) < uint32_t(m_instanceCapacity) ? m_instances[id] : nullptr;
    }
    // Releases the driven instances, stops the sounds and frees the emitters, then empties
    // the instance's slot and unpins it. Nothing for null.
    void DestroyInstance(CSequenceInstance* instance);

    // The event scripts (sequence_events.cpp). Type 0 "event_create", 1 "event_destroy", 12
    // "event_clean_up", 3 with 0 / 1 / 2 "event_step" / "event_step_begin" / "event_step_end";
    // for a room, 3 as before and 7 with 75 "event_async_system" and 76
    // "event_broadcast_message", for every instance of the room's sequence elements that is
    // neither paused nor finished. Anything else runs nothing.
    void PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t number);
    void PerformRoomEvent(CRoom* room, int32_t type, int32_t number);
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
