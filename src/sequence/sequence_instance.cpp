// sequence_instance.cpp: see sequence_instance.h.
#include "sequence/sequence_instance.h"

#include <vector>

#include "audio/audio_core.h"
#include "audio/audio_emitter.h"
#include "room/instance.h"
#include "sequence/sequence.h"
#include "sequence/sequence_classes.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_track.h"

// Keeps hold of what a playing sequence drives outside itself: sound voices, audio emitters and
// room instances, each recorded in a map keyed by track path. Room instances are recorded by id,
// so each use here looks the id up again and skips one that is gone. Pause and Play work on the
// records without dropping them, while ReleaseDrivenInstances and ReleaseAudioStates give up what
// they name. Both classes here also tell the collector which other objects they need.
CSequenceInstance::CSequenceInstance()
{
    m_objectKind = OBJECT_KIND_SEQUENCE_INSTANCE;
    SequenceClass_Init(this, ESequenceClass::SequenceInstance);
}

CSequenceInstance::~CSequenceInstance()
{
    m_drivenInstances.Free();
    m_audioStates.Free();
}

bool CSequenceInstance::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    // The sequence is held as a table index, so it has to be looked up before it can be marked.
    // Once its slot is empty, nothing is pushed for it.
    if (CSequence* sequence = g_SequenceManager.GetSequence(m_sequence)) sequence->PushToMarkStack(false);
    if (m_activeTracks != nullptr) m_activeTracks->PushToMarkStack(false);
    for (int i = 0; i < m_drivenInstances.Capacity(); ++i) {
        if (!m_drivenInstances.IsUsed(i)) continue;
        const int32_t id = m_drivenInstances.ValueAt(i).instanceId;
        if (id < 0) continue;
        if (CInstance* instance = Instance_Find(id)) instance->PushToMarkStack(false);
    }
    return true;
}

void CSequenceInstance::ReleaseAudioStates()
{
    for (int i = 0; i < m_audioStates.Capacity(); ++i) {
        if (!m_audioStates.IsUsed(i)) continue;
        SSequenceAudioState& state = m_audioStates.ValueAt(i);
        if (state.voice >= 0) Audio_StopSound(state.voice);
        if (state.emitter >= 0) Audio_FreeEmitter(state.emitter);
    }
    // The numbers in the records are dead after the loop, so the records go with them; a second
    // call finds no used cell.
    m_audioStates.Free();
}

namespace {

// An instance leaves (or joins) the sequence that drives it.
void MarkDriven(CInstance* instance, CSequenceInstance* owner)
{
    // Both flags and the back pointer change together, so an instance never carries the flags
    // without an owner.
    constexpr uint32_t kDriven = INSTF_IN_SEQUENCE | INSTF_SEQUENCE_OWNED;
    if (owner != nullptr)
        instance->m_instanceFlags |= kDriven;
    else
        instance->m_instanceFlags &= ~kDriven;
    instance->m_pSequenceInstance = owner;
    GC_WriteBarrier(instance, owner);
}

} // namespace

// The records are settled before any destroy event runs: a script there may change the
// map (an override) or destroy this instance again.
void CSequenceInstance::ReleaseDrivenInstances()
{
    struct SReleased
    {
        int32_t id;
        bool created;
    };
    std::vector<SReleased> released;
    for (int i = 0; i < m_drivenInstances.Capacity(); ++i) {
        if (!m_drivenInstances.IsUsed(i)) continue;
        SSequenceDrivenInstance& record = m_drivenInstances.ValueAt(i);
        if (record.instanceId < 0 || Instance_Find(record.instanceId) == nullptr) continue;
        released.push_back({record.instanceId, record.created == 1});
        // Cleared before any script can run, so a nested call skips this record. With ids 100001
        // (created) and 100002 (adopted), both records become -1 here, then both instances are
        // released below but only 100001 is destroyed.
        record.instanceId = -1;
    }
    for (const SReleased& r : released) {
        // Looked up again because the destroy event of an earlier entry may have removed this
        // instance.
        CInstance* instance = Instance_Find(r.id);
        if (instance == nullptr) continue;
        MarkDriven(instance, nullptr);
        if (r.created) instance->PerformDestroy();
    }
}

void CSequenceInstance::SetInstancesDriven(bool driven)
{
    for (int i = 0; i < m_drivenInstances.Capacity(); ++i) {
        if (!m_drivenInstances.IsUsed(i)) continue;
        const int32_t id = m_drivenInstances.ValueAt(i).instanceId;
        if (id < 0) continue;
        if (CInstance* instance = Instance_Find(id)) MarkDriven(instance, driven ? this : nullptr);
    }
}

void CSequenceInstance::Pause()
{
    if (m_paused) return;
    m_paused = true;
    for (int i = 0; i < m_audioStates.Capacity(); ++i) {
        if (!m_audioStates.IsUsed(i)) continue;
        const int32_t voice = m_audioStates.ValueAt(i).voice;
        if (voice >= 0 && !Audio_IsPaused(voice)) Audio_PauseSound(voice);
    }
    // The records keep their instance ids, so the same instances can be marked again later. Play
    // does not do that itself; it only resumes voices.
    SetInstancesDriven(false);
}

void CSequenceInstance::Play()
{
    if (!m_paused) return;
    m_paused = false;
    for (int i = 0; i < m_audioStates.Capacity(); ++i) {
        if (!m_audioStates.IsUsed(i)) continue;
        const int32_t voice = m_audioStates.ValueAt(i).voice;
        if (voice >= 0 && Audio_IsPaused(voice)) Audio_ResumeSound(voice);
    }
}

void CSequenceInstance::ReleaseWeakRefs()
{
    // Voices and emitters are plain numbers that the collector does not follow, so they are given
    // back here, before the base class lets go of the object.
    ReleaseAudioStates();
    KVObjectBase::ReleaseWeakRefs();
}

TrackEvalNode::TrackEvalNode(TrackEvalNode* parent) : m_parent(parent)
{
    m_objectKind = OBJECT_KIND_EVAL_NODE;
    SequenceClass_Init(this, ESequenceClass::EvalNode);
}

bool TrackEvalNode::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    if (m_track != nullptr) {
        m_track->PushToMarkStack(false);
        // The payload is a union, so the track type decides whether its bytes are a sequence
        // pointer. For another type the same bytes may be a sprite index or a float and must not
        // be followed.
        if (m_track->m_type == TRACK_SEQUENCE && m_payload.nested.sequence != nullptr)
            m_payload.nested.sequence->PushToMarkStack(false);
    }
    if (m_next != nullptr) m_next->PushToMarkStack(false);
    if (m_parent != nullptr) m_parent->PushToMarkStack(false);
    if (m_firstChild != nullptr) m_firstChild->PushToMarkStack(false);
    return true;
}
