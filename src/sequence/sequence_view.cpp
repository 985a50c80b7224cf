// sequence_view.cpp: the script view of sequences and sequence instances. Out-of-range modes
// and unknown sequences are reported on the debug console and change nothing; malformed
// arrays raise before anything changes.
#include "sequence/sequence_view.h"
#include "sequence/eval_node_view.h"

#include "platform/console.h"
#include "room/layer.h"
#include "room/layer_store.h"
#include "room/room.h"
#include "runtime/event_state.h"
#include "runtime/run_state.h"
#include "sequence/keyframe_view.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_track.h"
#include "sequence/track_view.h"
#include "value/gc.h"
#include "value/object.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"

#include <vector>

namespace {

// Exposes sequences and their instances to scripts through two property tables, which
// SequenceView_Rows hands out by script class. Each row pairs a getter with a setter, or with null
// where there is no setter. A getter takes its array index from argument 0; a setter takes the
// value from argument 0 and the index from argument 1. Plain numeric fields use the shared
// Accessor templates, while the setters written here add limits, kind checks or list handling and
// test the value before they change the object.
CSequence* Sequence(CInstance* self)
{
    return Accessor_Target<CSequence>(self);
}

void GetName(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0))) Accessor_SetText(result, Sequence(self)->m_name);
}

void SetName(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc >= 1 && Accessor_WholeOnly(Accessor_Index(argc, args, 1))) Sequence(self)->SetName(KVGetString(args, 0));
}

// A mode write: outside 0 .. highest (unsigned) it is reported and left.
template <int32_t CSequence::*Field, uint32_t Highest>
void SetMode(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue* value = Accessor_WholeValue(argc, args);
    if (value == nullptr) return;
    const int32_t mode = RValue_ToInt32(value);
    // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295, far above the
    // limits used here, 2 and 1.
    if (uint32_t(mode) > Highest) {
        // The message is picked by the template's field, and whatever is not m_loopmode gets the
        // playbackSpeedType text; a third mode property needs its own case.
        g_DebugConsole->Output(Field == &CSequence::m_loopmode
                                   ? "Trying to set loopmode property of sequence to out-of-bounds value %f\n"
                                   : "Trying to set playbackSpeedType property of sequence to out-of-bounds value %f\n",
                               RValue_ToReal(value));
        return;
    }
    Sequence(self)->*Field = mode;
}

void SetLength(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (RValue* value = Accessor_WholeValue(argc, args)) {
        const float length = Accessor_Real(*value);
        // A negative length is stored as 0, so this setter cannot put the upper limit used by
        // SetHeadPosition below its lower limit of 0.
        Sequence(self)->m_length = length < 0.0f ? 0.0f : length;
    }
}

// A volume that is not above 0 (NaN too) is 0.
float Volume(const RValue& value)
{
    const float volume = Accessor_Real(value);
    return volume > 0.0f ? volume : 0.0f;
}

void SetSequenceVolume(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (RValue* value = Accessor_WholeValue(argc, args)) Sequence(self)->m_volume = Volume(*value);
}

// One body serves the message and moment events; the store type and the member that holds it are
// template arguments given in the property table.
template <class TStore, TStore* CSequence::*Store>
void GetEventKeyframes(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!Accessor_WholeOnly(Accessor_Index(argc, args, 0))) return;
    TStore* store = Sequence(self)->*Store;
    // A sequence without this store reads as the number -1, not as an empty array, so a script can
    // tell the two apart.
    if (store == nullptr) {
        result = RValue_MakeReal(-1);
        return;
    }
    KeyframeStore_GetKeyframes(store, result, kWholeValueIndex);
}

template <class TStore, TStore* CSequence::*Store>
void SetEventKeyframes(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    // Keyframes are replaced only as a whole. An index raises an error here, before the store is
    // looked at.
    if (Accessor_Index(argc, args, 1) != kWholeValueIndex) {
        KVError("Can't currently set an individual element of the keyframes property");
        return;
    }
    TStore* store = Sequence(self)->*Store;
    // Writing needs a store that already exists: where the getter answers -1, this raises an error
    // and creates nothing.
    if (store == nullptr) {
        KVError("Sequence data is corrupted");
        return;
    }
    KeyframeStore_SetKeyframes(store, args[0]);
}

using MessageStore = CKeyFrameStore<CMessageEventKey*>;
using MomentStore = CKeyFrameStore<CMomentEventKey*>;

void GetTracks(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Track_GetList(result, Sequence(self)->m_firstTrack, Accessor_Index(argc, args, 0));
}

// Linked in at the front one by one: the list reads in the reverse of the array's order.
void SetTracks(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    std::vector<CSequenceBaseTrack*> tracks;
    // The whole array is taken into a local vector first, so a refused array returns before the
    // sequence's present list is touched.
    if (argc < 1 || !Track_TakeList(args[0], Accessor_Index(argc, args, 1), &tracks)) return;
    CSequence* sequence = Sequence(self);
    // The old list must be cleared before the new one is linked: tracks carry their own m_next and
    // m_prev, so a track found in both lists cannot be linked anew while it still hangs in the old
    // one.
    Track_ClearList(&sequence->m_firstTrack, &sequence->m_lastTrack);
    for (CSequenceBaseTrack* track : tracks)
        sequence->AddTrack(track);
}

// The number in a SetMode row is the highest value accepted: loopmode takes 0, 1 or 2 and
// playbackSpeedType 0 or 1. A new mode is refused until its limit is raised here.
constexpr SClassProperty kSequenceRows[] = {
    {"name", GetName, SetName},
    {"loopmode", Accessor_GetInt<CSequence, &CSequence::m_loopmode>, SetMode<&CSequence::m_loopmode, 2>},
    {"playbackSpeed", Accessor_GetFloat<CSequence, &CSequence::m_playbackSpeed>,
     Accessor_SetFloat<CSequence, &CSequence::m_playbackSpeed>},
    {"playbackSpeedType", Accessor_GetInt<CSequence, &CSequence::m_playbackSpeedType>,
     SetMode<&CSequence::m_playbackSpeedType, 1>},
    {"length", Accessor_GetFloat<CSequence, &CSequence::m_length>, SetLength},
    {"xorigin", Accessor_GetFloat<CSequence, &CSequence::m_xorigin>, Accessor_SetFloat<CSequence, &CSequence::m_xorigin>},
    {"yorigin", Accessor_GetFloat<CSequence, &CSequence::m_yorigin>, Accessor_SetFloat<CSequence, &CSequence::m_yorigin>},
    {"volume", Accessor_GetFloat<CSequence, &CSequence::m_volume>, SetSequenceVolume},
    {"messageEventKeyframes", GetEventKeyframes<MessageStore, &CSequence::m_messageEventKeyframes>,
     SetEventKeyframes<MessageStore, &CSequence::m_messageEventKeyframes>},
    {"momentKeyframes", GetEventKeyframes<MomentStore, &CSequence::m_momentKeyframes>,
     SetEventKeyframes<MomentStore, &CSequence::m_momentKeyframes>},
    {"tracks", GetTracks, SetTracks},
};

// ---- SequenceInstance -----------------------------------------------------------------------

CSequenceInstance* Instance(CInstance* self)
{
    return Accessor_Target<CSequenceInstance>(self);
}

void GetInstanceSequence(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!Accessor_WholeOnly(Accessor_Index(argc, args, 0))) return;
    // The instance holds an index, not a pointer, so the sequence is looked up on every read. If
    // the manager has none for it, the script gets the bare index back.
    const int32_t index = Instance(self)->m_sequence;
    CSequence* sequence = g_SequenceManager.GetSequence(index);
    result = sequence != nullptr ? RValue_MakeObject(sequence) : RValue_MakeReal(index);
}

void SetInstanceSequence(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue* value = Accessor_WholeValue(argc, args);
    if (value == nullptr) return;
    CSequence* sequence = nullptr;
    if (RValue_Kind(*value) == VALUE_OBJECT) {
        // Tested ahead of the kind check so that a null object gets its own message; either fault
        // leaves the instance with its present sequence.
        if (value->obj == nullptr) {
            g_DebugConsole->Output("sequence property - invalid sequence specified\n");
            return;
        }
        sequence = static_cast<CSequence*>(Sequence_ObjectOfKind(*value, OBJECT_KIND_SEQUENCE));
        if (sequence == nullptr) {
            g_DebugConsole->Output("sequence property - specified object is not a sequence\n");
            return;
        }
    } else {
        // Whatever is not an object is converted to an index. That includes strings, which
        // Sequence_FromValue would look up by name instead.
        sequence = g_SequenceManager.GetSequence(RValue_ToInt32(value));
        if (sequence == nullptr) {
            g_DebugConsole->Output("sequence property - specified sequence does not exist\n");
            return;
        }
    }
    CSequenceInstance* instance = Instance(self);
    // Only the id is kept, so the barrier is what tells the collector about the sequence. The head
    // position is not changed by this write.
    instance->m_sequence = sequence->m_id;
    GC_WriteBarrier(instance, sequence);
    g_DebugConsole->Output("setting sequence ID %d!!!\n", sequence->m_id);
}

// Clamped to 0 .. the sequence's length; the previous head follows, so no span is crossed.
void SetHeadPosition(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue* value = Accessor_WholeValue(argc, args);
    if (value == nullptr) return;
    CSequenceInstance* instance = Instance(self);
    float head = Accessor_Real(*value);
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0.
    if (!(head > 0.0f)) head = 0.0f;
    // The upper limit applies only while the sequence can be found. With a length of 60, a write
    // of 75 gives 60 and a write of -5 gives 0.
    if (const CSequence* sequence = g_SequenceManager.GetSequence(instance->m_sequence))
        if (!(head < sequence->m_length)) head = sequence->m_length;
    instance->m_headPosition = head;
    instance->m_previousHeadPosition = head;
}

void SetHeadDirection(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue* value = Accessor_WholeValue(argc, args);
    if (value == nullptr) return;
    const float direction = Accessor_Real(*value);
    // Only the sign counts: 0.2 stores 1 and -7 stores -1. Zero and NaN match neither branch and
    // leave the direction as it was, so this setter cannot stop the head by storing 0.
    if (direction > 0.0f) Instance(self)->m_headDirection = 1.0f;
    else if (direction < 0.0f) Instance(self)->m_headDirection = -1.0f;
}

void SetInstanceVolume(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (RValue* value = Accessor_WholeValue(argc, args)) Instance(self)->m_volume = Volume(*value);
}

void GetActiveTracks(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    EvalNode_GetList(result, Instance(self)->m_activeTracks, Accessor_Index(argc, args, 0));
}

bool ShowsInstance(const CLayerElementBase* element, int32_t instanceId)
{
    // The type test has to stand before the cast, since only an element of that type may be read
    // as a CLayerSequenceElement.
    return element != nullptr && element->m_type == LAYER_ELEMENT_SEQUENCE &&
           static_cast<const CLayerSequenceElement*>(element)->m_instanceIndex == instanceId;
}

// Finds the layer element that shows this instance in the current room and remembers its id. The
// full walk over layers and elements runs only when the remembered id no longer leads to such an
// element.
void GetElementId(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!Accessor_WholeOnly(Accessor_Index(argc, args, 0))) return;
    CSequenceInstance* instance = Instance(self);
    // Set in advance, so -1 is the answer on each path that finds no element.
    result = RValue_MakeReal(-1);
    CRoom* room = g_Run.currentRoom;
    if (room == nullptr) {
        instance->m_cachedElementId = -1;
        return;
    }
    // The remembered id is checked on every read, because the current room or its elements may
    // have changed since it was stored.
    if (instance->m_cachedElementId != -1 &&
        ShowsInstance(Layer_FindElement(room, instance->m_cachedElementId, nullptr), instance->m_id)) {
        result = RValue_MakeReal(instance->m_cachedElementId);
        return;
    }
    // Cleared before the walk, so that a search without a match does not leave the outdated id
    // behind for the next read.
    instance->m_cachedElementId = -1;
    for (CLayer* layer = room->m_layers.m_pFirst; layer != nullptr; layer = layer->m_pNext) {
        for (CLayerElementBase* element = layer->m_elements.m_pFirst; element != nullptr; element = element->m_pNext) {
            // The first match in layer order, then element order, wins; further elements showing
            // the same instance are not looked at.
            if (ShowsInstance(element, instance->m_id)) {
                instance->m_cachedElementId = element->m_id;
                result = RValue_MakeReal(element->m_id);
                return;
            }
        }
    }
}

// The instance is not consulted: the value comes from the global event state, so all instances
// read the same one at a given moment. GetEventData works the same way.
void GetAsyncLoad(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0))) result = RValue_MakeReal(g_EventState.asyncMap);
}

void GetEventData(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0))) result = RValue_MakeReal(g_EventState.eventDataMap);
}

// A null setter marks a property that has no write function here, such as paused and finished, or
// elementID, which is worked out on reading.
constexpr SClassProperty kInstanceRows[] = {
    {"sequence", GetInstanceSequence, SetInstanceSequence},
    {"headPosition", Accessor_GetFloat<CSequenceInstance, &CSequenceInstance::m_headPosition>, SetHeadPosition},
    {"headDirection", Accessor_GetFloat<CSequenceInstance, &CSequenceInstance::m_headDirection>, SetHeadDirection},
    {"speedScale", Accessor_GetFloat<CSequenceInstance, &CSequenceInstance::m_speedScale>,
     Accessor_SetFloat<CSequenceInstance, &CSequenceInstance::m_speedScale>},
    {"volume", Accessor_GetFloat<CSequenceInstance, &CSequenceInstance::m_volume>, SetInstanceVolume},
    {"paused", Accessor_GetFlag<CSequenceInstance, &CSequenceInstance::m_paused>, nullptr},
    {"finished", Accessor_GetFlag<CSequenceInstance, &CSequenceInstance::m_finished>, nullptr},
    {"activeTracks", GetActiveTracks, nullptr},
    {"elementID", GetElementId, nullptr},
    {"async_load", GetAsyncLoad, nullptr},
    {"event_data", GetEventData, nullptr},
};

} // namespace

SClassRows SequenceView_Rows(ESequenceClass scriptClass)
{
    // Any class other than Sequence gets the instance rows, whose accessors treat self as a
    // CSequenceInstance. A further script class therefore needs its own branch here.
    return scriptClass == ESequenceClass::Sequence ? Accessor_Rows(kSequenceRows) : Accessor_Rows(kInstanceRows);
}
