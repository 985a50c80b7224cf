// sequence.cpp: see sequence.h.
#include "sequence/sequence.h"

#include <iterator>

#include "sequence/sequence_classes.h"
#include "sequence/sequence_track.h"
#include "vm/function_table.h"

namespace {

constexpr const char* kEventNames[] = {
    "event_create",     "event_destroy",    "event_clean_up",     "event_step",
    "event_step_begin", "event_step_end",   "event_async_system", "event_broadcast_message",
};

} // namespace

const char* Sequence_EventName(int32_t eventIndex)
{
    return uint32_t(eventIndex) < std::size(kEventNames) ? kEventNames[eventIndex] : nullptr;
}

CSequence::CSequence()
    : m_messageEventKeyframes(new CKeyFrameStore<CMessageEventKey*>()),
      m_momentKeyframes(new CKeyFrameStore<CMomentEventKey*>())
{
    m_objectKind = OBJECT_KIND_SEQUENCE;
    SequenceClass_Init(this, ESequenceClass::Sequence);
    for (const char* name : kEventNames)
        AddReal(name, -1.0, 0);
    GC_WriteBarrier(this, m_messageEventKeyframes);
    GC_WriteBarrier(this, m_momentKeyframes);
}

CSequence::~CSequence()
{
    Sequence_FreeText(m_name);
}

bool CSequence::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    m_messageEventKeyframes->PushToMarkStack(false);
    m_momentKeyframes->PushToMarkStack(false);
    for (CSequenceBaseTrack* track = m_firstTrack; track != nullptr; track = track->m_next)
        track->PushToMarkStack(false);
    return true;
}

void CSequence::AddTrack(CSequenceBaseTrack* track)
{
    if (track != nullptr) SequenceTrack_PushFront(this, &m_firstTrack, &m_lastTrack, track);
}

void CSequence::BindEventScript(const SSequenceEventBinding& binding)
{
    if (binding.eventIndex == -1 || binding.scriptName == nullptr) return;
    int32_t id = -1;
    if (Function_Find(binding.scriptName, &id)) m_eventScripts.Insert(binding.eventIndex, id);
}

void CSequence::SetName(const char* name)
{
    char* copy = Sequence_CopyText(name);
    Sequence_FreeText(m_name);
    m_name = copy;
}
