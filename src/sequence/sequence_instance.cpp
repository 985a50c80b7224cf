// sequence_instance.cpp: see sequence_instance.h.
#include "sequence/sequence_instance.h"

#include "audio/audio_core.h"
#include "audio/audio_emitter.h"
#include "room/instance.h"
#include "sequence/sequence.h"
#include "sequence/sequence_classes.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_track.h"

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
    m_audioStates.Free();
}

void CSequenceInstance::ReleaseWeakRefs()
{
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
        if (m_track->m_type == TRACK_SEQUENCE && m_payload.nested.sequence != nullptr)
            m_payload.nested.sequence->PushToMarkStack(false);
    }
    if (m_next != nullptr) m_next->PushToMarkStack(false);
    if (m_parent != nullptr) m_parent->PushToMarkStack(false);
    if (m_firstChild != nullptr) m_firstChild->PushToMarkStack(false);
    return true;
}
