// sequence.cpp: see sequence.h.
#include "sequence/sequence.h"

#include <iterator>

#include "draw/sprite.h"
#include "platform/memory_manager.h"
#include "sequence/sequence_classes.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_track.h"
#include "sequence/track_path.h"
#include "value/real_to_integer.h"
#include "vm/function_table.h"

namespace {

// Maps a playback head into a sequence's length and keeps the tracks, name, event scripts and
// keyframe stores of a sequence object. WrapHeadPosition edits a head and direction in place and
// raises flags, while Sequence_ApplyLoopMode returns the mapped head; both take the parity for a
// reflection from Sequence_PingPongTurns. GetObjects puts the sequence on the track path and hands
// its track list to the recursive CollectObjects, which grows one array through AddObject. The
// constructor creates both keyframe stores, so MarkForGC uses them without a null test.
constexpr const char* kEventNames[] = {
    "event_create",     "event_destroy",    "event_clean_up",     "event_step",
    "event_step_begin", "event_step_end",   "event_async_system", "event_broadcast_message",
};

// Appends the object unless the list has it; false when the list cannot grow.
bool AddObject(int32_t** objects, int32_t* count, int32_t object)
{
    for (int32_t i = 0; i < *count; ++i)
        if ((*objects)[i] == object) return true;
    // The list grows by one slot per new index. *objects and *count are written only once the new
    // block exists, so a false return leaves both unchanged.
    auto* grown = static_cast<int32_t*>(
        MemoryManager::Realloc(*objects, sizeof(int32_t) * (size_t(*count) + 1), __FILE__, __LINE__));
    if (grown == nullptr) return false;
    grown[(*count)++] = object;
    *objects = grown;
    return true;
}

// The tracks of the list in order, each followed by its sub-tracks; nested sequences are
// walked where a sequence key names one. The current track path keeps the walk out of
// sequences and tracks it is already inside.
void CollectObjects(CSequenceBaseTrack* first, int32_t** objects, int32_t* count)
{
    for (CSequenceBaseTrack* track = first; track != nullptr; track = track->m_next) {
        // The scope ends with each pass of the loop, so a track is off the path again before its
        // next sibling is entered.
        CTrackPathScope entered(track, true);
        if (!entered.Entered()) continue;
        if (track->m_type == TRACK_INSTANCE) {
            CKeyFrameStore<CInstanceTrackKey*>* store = KeyframeStore_As<CInstanceTrackKey>(track->GetLinkedKeyframeStore());
            for (int32_t i = 0; store != nullptr && i < store->m_count; ++i) {
                auto* channels = store->m_keyframes[i]->m_channels;
                for (int c = 0; c < channels->Capacity(); ++c) {
                    if (!channels->IsUsed(c)) continue;
                    const CInstanceTrackKey* key = channels->Slot(c).value;
                    if (key != nullptr && key->m_objectIndex != -1) AddObject(objects, count, key->m_objectIndex);
                }
            }
        } else if (track->m_type == TRACK_SEQUENCE) {
            CKeyFrameStore<CSequenceTrackKey*>* store = KeyframeStore_As<CSequenceTrackKey>(track->GetLinkedKeyframeStore());
            for (int32_t i = 0; store != nullptr && i < store->m_count; ++i) {
                auto* channels = store->m_keyframes[i]->m_channels;
                for (int c = 0; c < channels->Capacity(); ++c) {
                    if (!channels->IsUsed(c) || channels->Slot(c).value == nullptr) continue;
                    CSequence* nested = g_SequenceManager.GetSequence(channels->Slot(c).value->m_sequence);
                    if (nested == nullptr) continue;
                    // If A names B and B names A, a walk from A enters B, then finds A already on
                    // the path and stops there.
                    CTrackPathScope inside(nested, true);
                    if (inside.Entered()) CollectObjects(nested->m_firstTrack, objects, count);
                }
            }
        }
        // Runs for a track of any type while that track is still on the path, which puts a
        // parent's objects before those of its sub-tracks.
        CollectObjects(track->m_firstChild, objects, count);
    }
}

} // namespace

int64_t Sequence_PingPongTurns(float x, float m)
{
    // With m 10, an x of 25 gives 2 turns and an x of 15 gives 1.
    return m > 0.0f ? Real_ToInt64Saturated(x / m) : 0;
}

float Sequence_ApplyLoopMode(int32_t loopmode, float head, float length, float* direction)
{
    switch (loopmode) {
    case 0:
        // The negated test also sends a NaN head to 0.
        if (!(head > 0.0f)) return 0.0f;
        return head > length ? length : head;
    case 1:
        return head < 0.0f || head >= length ? Math_WrapFloat(head, length) : head;
    case 2: {
        if (head < 0.0f) head = -head;
        // A head inside the length, or a NaN, returns here and leaves *direction as the caller set
        // it.
        if (!(head >= length)) return head;
        const int64_t turns = Sequence_PingPongTurns(head, length);
        head = Math_WrapFloat(head, length);
        // With length 10, head 13 has 1 turn, wraps to 3 and reflects to 7 with direction -1; head
        // 23 has 2 turns and stays at 3 with direction +1.
        if ((turns & 1) != 0) head = length - head;
        if (direction != nullptr) *direction = (turns & 1) != 0 ? -1.0f : 1.0f;
        return head;
    }
    default:
        return head;
    }
}

const char* Sequence_EventName(int32_t eventIndex)
{
    // The unsigned cast turns -1 into 4294967295, so one comparison rejects both ends of the
    // range.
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
    // A false from the base ends the marking here, before the stores and tracks are pushed.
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
    // A name that is not found leaves an earlier binding of the same event index in place.
    if (Function_Find(binding.scriptName, &id)) m_eventScripts.Insert(binding.eventIndex, id);
}

void CSequence::SetName(const char* name)
{
    // The copy is made before the old text is freed, so the sequence's own m_name may be passed
    // in. A null name clears it.
    char* copy = Sequence_CopyText(name);
    Sequence_FreeText(m_name);
    m_name = copy;
}

void CSequence::WrapHeadPosition(const CSequence* sequence, float& h, float& d, bool& finished, bool& wrapped)
{
    if (sequence == nullptr) return;
    const float length = sequence->m_length;
    switch (sequence->m_loopmode) {
    case 0:
        if (h > 0.0f) {
            if (h < length) return;
            h = length;
            // With length 10, a head of 10 finishes when d is 1, but is only clamped when d is -1.
            if (d > 0.0f) finished = wrapped = true;
        } else { // a NaN head comes here too
            h = 0.0f;
            if (d < 0.0f) finished = wrapped = true;
        }
        break;
    case 1:
        if (h < 0.0f || h >= length) {
            h = Math_WrapFloat(h, length);
            wrapped = true;
        }
        break;
    case 2:
        if (h < 0.0f || h >= length) {
            if (h < 0.0f) h = -h;
            // The turns must be counted before the wrap, which discards them. With length 10, a
            // head of -3 becomes 3, has 0 turns and leaves with d at 1.
            const int64_t turns = Sequence_PingPongTurns(h, length);
            h = Math_WrapFloat(h, length);
            if ((turns & 1) != 0) {
                h = length - h;
                d = -1.0f;
            } else {
                d = 1.0f;
            }
            wrapped = true;
        }
        break;
    default:
        break;
    }
}

int32_t* CSequence::GetObjects(CSequence* sequence, int32_t* count)
{
    *count = 0;
    int32_t* objects = nullptr;
    if (sequence == nullptr) return nullptr;
    CTrackPathScope entered(sequence, true);
    if (entered.Entered()) CollectObjects(sequence->m_firstTrack, &objects, count);
    return objects;
}
