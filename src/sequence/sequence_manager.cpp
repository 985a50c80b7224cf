// sequence_manager.cpp: see sequence_manager.h; also the module's end: Sequence_FreeAll.
#include "sequence/sequence_manager.h"

#include <cstring>

#include "audio/audio_core.h"
#include "audio/audio_emitter.h"
#include "platform/memory_manager.h"
#include "room/layer.h"
#include "room/layer_manager.h"
#include "runtime/game_file.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_lifecycle.h"
#include "sequence/sequence_track.h"
#include "value/gc.h"

// Owns the tables that turn ids into sequences, sequence instances and tracks. Sequences and
// instances share the same slot helpers: entering pins the object for the collector, and leaving
// unpins it and opens the slot for reuse. Being in a table is therefore what keeps an unused
// object alive, and an id is only good while its object is listed. Clear unpins before it frees
// the arrays, whereas Forget frees them without touching the objects, for the time when the
// collector has already let go of them.
CSequenceManager g_SequenceManager;

namespace {

void ForgetSequenceTables()
{
    g_SequenceManager.Forget();
}

// The slot rule; the slot taken, or -1.
template <class T> int32_t EnterInTable(T**& slots, int32_t& count, int32_t& capacity, T* object)
{
    if (count == capacity) {
        // Keeps the byte size of the doubled array within int32_t. With 8-byte pointers the
        // largest capacity that may still double is 134217727, which gives 268435454 slots and
        // 2147483632 bytes.
        if (capacity > INT32_MAX / 2 / int32_t(sizeof(T*))) {
            MemoryManager::ReportFailure(uint64_t(capacity) * 2 * sizeof(T*));
            return -1;
        }
        const int32_t grown = capacity == 0 ? 1 : capacity * 2;
        auto* array = static_cast<T**>(MemoryManager::Realloc(slots, sizeof(T*) * size_t(grown), __FILE__, __LINE__));
        if (array == nullptr) return -1;
        // Null means a free slot, so the new part must be zeroed before the search below reads it.
        // Growing from 4 to 8 clears slots 4 to 7.
        std::memset(static_cast<void*>(array + capacity), 0, sizeof(T*) * size_t(grown - capacity));
        slots = array;
        capacity = grown;
    }
    // Holes are filled from the bottom. With capacity 4 and slots 0, 1 and 3 taken, the count is
    // 3, nothing grows and the object gets slot 2, so ids of removed objects come back into use.
    for (int32_t slot = 0; slot < capacity; ++slot) {
        if (slots[slot] != nullptr) continue;
        slots[slot] = object;
        ++count;
        GC_AddRoot(object);
        GC_AddShutdownHook(ForgetSequenceTables);
        return slot;
    }
    // Reached only if the count disagrees with the slots, since a full table has grown or returned
    // by now.
    return -1;
}

template <class T> void UnpinTable(T** slots, int32_t capacity)
{
    for (int32_t i = 0; i < capacity; ++i)
        if (slots[i] != nullptr) GC_RemoveRoot(slots[i]);
}

// Empties the first slot that holds the object and unpins it; false when none does.
template <class T> bool LeaveTable(T** slots, int32_t& count, int32_t capacity, const T* object)
{
    for (int32_t i = 0; i < capacity; ++i) {
        if (slots[i] != object) continue;
        slots[i] = nullptr;
        // The lower count lets EnterInTable reuse the hole instead of growing the array.
        --count;
        GC_RemoveRoot(const_cast<T*>(object));
        return true;
    }
    return false;
}

} // namespace

CSequenceManager::CSequenceManager() = default;

// At exit the collector has let go of everything: only the arrays are left to free.
CSequenceManager::~CSequenceManager()
{
    Forget();
}

bool CSequenceManager::AddSequence(CSequence* sequence)
{
    const int32_t slot = EnterInTable(m_sequences, m_sequenceCount, m_sequenceCapacity, sequence);
    if (slot < 0) return false;
    sequence->m_id = slot;
    return true;
}

CSequence* CSequenceManager::CreateSequence()
{
    auto* sequence = new CSequence();
    if (AddSequence(sequence)) return sequence;
    // It was never listed or pinned, so it can be deleted directly instead of being left to the
    // collector.
    delete sequence;
    return nullptr;
}

void CSequenceManager::DestroySequence(CSequence* sequence)
{
    // The object keeps its old m_id, which may later name another sequence in the same slot.
    if (sequence != nullptr) LeaveTable(m_sequences, m_sequenceCount, m_sequenceCapacity, sequence);
}

int32_t CSequenceManager::FindSequence(const char* name) const
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < m_sequenceCapacity; ++i) {
        const CSequence* sequence = m_sequences[i];
        if (sequence != nullptr && sequence->m_name != nullptr && std::strcmp(sequence->m_name, name) == 0) return i;
    }
    return -1;
}

CSequence* CSequenceManager::FindSequenceByName(const char* name) const
{
    // A failed search gives -1, which GetSequence compares as 4294967295, beyond the capacity, and
    // so answers null.
    return GetSequence(FindSequence(name));
}

const char* CSequenceManager::GetSequenceName(int32_t id) const
{
    const CSequence* sequence = GetSequence(id);
    return sequence != nullptr ? sequence->m_name : nullptr;
}

CSequenceInstance* CSequenceManager::CreateInstance()
{
    auto* instance = new CSequenceInstance();
    const int32_t slot = EnterInTable(m_instances, m_instanceCount, m_instanceCapacity, instance);
    if (slot >= 0) {
        instance->m_id = slot;
        return instance;
    }
    delete instance;
    return nullptr;
}

void CSequenceManager::DestroyInstance(CSequenceInstance* instance)
{
    if (instance == nullptr) return;
    // Destroy events run in here while the instance is still listed. If one of them destroys this
    // instance again, its records are already settled and LeaveTable below finds nothing the
    // second time.
    instance->ReleaseDrivenInstances();
    for (int i = 0; i < instance->m_audioStates.Capacity(); ++i) {
        if (!instance->m_audioStates.IsUsed(i)) continue;
        SSequenceAudioState& state = instance->m_audioStates.ValueAt(i);
        if (state.emitter < 0) continue;
        if (state.voice >= 0) Audio_StopSound(state.voice); // -1 would name every voice of no sound
        Audio_FreeEmitter(state.emitter);
        // The object lives on until it is collected, and ReleaseAudioStates then walks these
        // records again; -1 keeps it from stopping or freeing the same numbers twice.
        state.voice = state.emitter = -1;
    }
    LeaveTable(m_instances, m_instanceCount, m_instanceCapacity, instance);
}

bool CSequenceManager::ContainsSequence(const KVObjectBase* object) const
{
    if (object == nullptr) return false;
    for (int32_t i = 0; i < m_sequenceCapacity; ++i)
        if (m_sequences[i] == object) return true;
    return false;
}

void CSequenceManager::Clear()
{
    // The arrays are the only list of what is pinned, so unpinning has to come before they are
    // freed.
    UnpinTable(m_sequences, m_sequenceCapacity);
    UnpinTable(m_instances, m_instanceCapacity);
    FreeTables();
}

void CSequenceManager::FreeTables()
{
    MemoryManager::Free(m_sequences);
    MemoryManager::Free(m_instances);
    // Null arrays with zero capacity make each id lookup answer null and let the next entry start
    // again from an empty table.
    m_sequences = nullptr;
    m_instances = nullptr;
    m_sequenceCount = m_sequenceCapacity = 0;
    m_instanceCount = m_instanceCapacity = 0;
}

void CSequenceManager::Forget()
{
    FreeTables();
    // The track table and the id counter start over together; an old entry left behind would clash
    // with a new track given the same id.
    m_tracks.Init(8);
    g_TrackIdCounter = 0;
}

void CSequenceManager::AddRoomSequences(CRoom* room, const uint8_t* list)
{
    if (room == nullptr || list == nullptr) return;
    const auto count = int32_t(GameFile_U32(list));
    if (count <= 0) return;
    CLayer* layer = Layer_Create(room, 0, "Sequence");
    Layer_SetMaxDataId(layer->m_id);
    for (int32_t i = 0; i < count; ++i) {
        // Entries follow the 4-byte count, so entry 2 is read at byte 12. The 64-bit product keeps
        // the offset from overflowing for a large count.
        const int32_t index = GameFile_I32(list + 4 + 4 * uint64_t(i));
        if (index < 0 || index >= m_sequenceCount || GetSequence(index) == nullptr) continue;
        CLayerSequenceElement* element = Layer_NewSequenceElement();
        element->m_sequenceIndex = index;
        // No instance exists yet. GetInstance answers null for -1, so the sequence update passes
        // over the element until it is given one.
        element->m_instanceIndex = -1;
        element->m_x = 0.0f;
        element->m_y = 0.0f;
        Layer_AddElement(room, layer, element, false);
    }
}

void CSequenceManager::AddTrack(CSequenceBaseTrack* track)
{
    m_tracks.Insert(track->m_id, track);
    GC_AddShutdownHook(ForgetSequenceTables);
}

void CSequenceManager::RemoveTrack(const CSequenceBaseTrack* track)
{
    CSequenceBaseTrack** found = m_tracks.Find(track->m_id);
    // The id alone is not enough: after Forget restarts the counter, a newer track may hold the
    // same id, and its entry must stay when the older one is released.
    if (found != nullptr && *found == track) m_tracks.Remove(track->m_id);
}

CSequenceBaseTrack* CSequenceManager::FindTrack(int32_t id) const
{
    CSequenceBaseTrack* const* found = m_tracks.Find(id);
    return found != nullptr ? *found : nullptr;
}

void SequenceManager_AddRoomSequences(CRoom* room, const uint8_t* list)
{
    g_SequenceManager.AddRoomSequences(room, list);
}

void Sequence_FreeAll()
{
    g_SequenceManager.Clear();
    g_AnimCurveManager.Clear();
}
