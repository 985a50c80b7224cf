// track_view.cpp: the script view of tracks. A track stands at most once in a list that these
// writes build: a track given twice takes its first place, and a mask or subject track that
// is in the clip mask's list already leaves its place before it takes the new one.
#include "sequence/track_view.h"

#include "platform/console.h"
#include "sequence/keyframe_view.h"
#include "sequence/parameter_track.h"
#include "sequence/sequence_track.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/ref_array.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"

#include <algorithm>
#include <vector>

namespace {

// Backs the script properties of sequence tracks with getter and setter functions, gathered into
// property tables that TrackView_Rows picks from by script class. Each accessor finds its native
// track through `self` and reads an optional element index from the arguments; most go on only for
// the whole value. Child tracks form a doubly linked list through the tracks' own m_next and
// m_prev, with the ends held by the owner, so a track has room for just one place in one list. The
// setters for child tracks therefore check the given value first, then drop old links, and only
// then insert.
CSequenceBaseTrack* Track(CInstance* self)
{
    return Accessor_Target<CSequenceBaseTrack>(self);
}

void GetType(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0))) result = RValue_MakeReal(Track(self)->m_type);
}

void GetName(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0))) Accessor_SetText(result, Track(self)->m_name);
}

void SetName(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    // A write carries its value in args[0], so the index is looked up at position 1, where a read
    // looks at position 0.
    if (argc < 1 || !Accessor_WholeOnly(Accessor_Index(argc, args, 1))) return;
    CSequenceBaseTrack* track = Track(self);
    track->SetName(KVGetString(args, 0));
    track->SetBuiltinNameFromName();
}

void GetSubType(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0))) result = RValue_MakeReal(Track(self)->m_subType);
}

void GetTraits(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0))) result = RValue_MakeInt32(Track(self)->m_traits);
}

void GetTracks(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The index is passed on instead of being refused, so a script can read one child as well as
    // the whole array.
    Track_GetList(result, Track(self)->m_firstChild, Accessor_Index(argc, args, 0));
}

void SetTracks(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The new list is gathered in full before the old one is dropped, so a bad entry leaves the
    // children as they were.
    std::vector<CSequenceBaseTrack*> tracks;
    if (argc < 1 || !Track_TakeList(args[0], Accessor_Index(argc, args, 1), &tracks)) return;
    CSequenceBaseTrack* track = Track(self);
    // A track that stands in both the old and the new list must lose its old links before
    // AddSubTrack gets it.
    Track_ClearList(&track->m_firstChild, &track->m_lastChild);
    // For [A, B, C] the calls go C, B, A, so the order of the children rests on where AddSubTrack
    // inserts; change the two together.
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
        track->AddSubTrack(*it);
}

// With the member function as a template argument, one body serves `visible` and `enabled`, and
// each instance is still a plain function that fits a property row.
template <bool (CSequenceBaseTrack::*Read)() const>
void GetTagFlag(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0))) result = RValue_MakeReal((Track(self)->*Read)() ? 1.0 : 0.0);
}

template <void (CSequenceBaseTrack::*Write)(bool)>
void SetTagFlag(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (RValue* value = Accessor_WholeValue(argc, args)) (Track(self)->*Write)(RValue_ToBool(value));
}

void GetLinked(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        result = RValue_MakeReal(Track(self)->GetLinkedTrack() != nullptr ? 1.0 : 0.0);
}

void GetLinkedTrack(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!Accessor_WholeOnly(Accessor_Index(argc, args, 0))) return;
    CSequenceBaseTrack* linked = Track(self)->GetLinkedTrack();
    // Without a linked track the script gets the number -1 in place of an object.
    result = linked != nullptr ? RValue_MakeObject(linked) : RValue_MakeReal(-1);
}

void GetKeyframes(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    IKeyframeStore* store = Track(self)->GetLinkedKeyframeStore();
    // The store is checked before the index, so without one even an element read yields -1.
    if (store == nullptr) {
        result = RValue_MakeReal(-1);
        return;
    }
    KeyframeStore_GetKeyframes(store, result, Accessor_Index(argc, args, 0));
}

void SetKeyframes(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    // Only a whole array is taken; an element index raises before the store is looked up.
    if (Accessor_Index(argc, args, 1) != kWholeValueIndex) {
        KVError("Can't currently set an individual element of the keyframes property");
        return;
    }
    IKeyframeStore* store = Track(self)->GetLinkedKeyframeStore();
    if (store == nullptr) {
        KVError("Track data is corrupted");
        return;
    }
    KeyframeStore_SetKeyframes(store, args[0]);
}

// A macro, because each class needs one constexpr array holding the common rows next to its own; a
// row added here reaches all three tables. A null setter marks a row without a write function.
#define TRACK_ROWS                                                                                               \
    {"type", GetType, nullptr}, {"name", GetName, SetName}, {"subType", GetSubType, nullptr},                    \
        {"traits", GetTraits, Accessor_SetInt<CSequenceBaseTrack, &CSequenceBaseTrack::m_traits>},               \
        {"tracks", GetTracks, SetTracks},                                                                        \
        {"visible", GetTagFlag<&CSequenceBaseTrack::IsVisible>, SetTagFlag<&CSequenceBaseTrack::SetVisible>},    \
        {"enabled", GetTagFlag<&CSequenceBaseTrack::IsEnabled>, SetTagFlag<&CSequenceBaseTrack::SetEnabled>},    \
        {"linked", GetLinked, nullptr}, {"linkedTrack", GetLinkedTrack, nullptr},                                \
        {"keyframes", GetKeyframes, SetKeyframes}

constexpr SClassProperty kTrackRows[] = {TRACK_ROWS};

void GetInterpolation(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Reading the target as a CSequenceParameterTrack relies on this row standing only in the
    // table used for RealTrack and ColourTrack.
    if (Accessor_WholeOnly(Accessor_Index(argc, args, 0)))
        result = RValue_MakeReal(Accessor_Target<CSequenceParameterTrack>(self)->m_interpolation);
}

void SetInterpolation(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue* value = Accessor_WholeValue(argc, args);
    if (value == nullptr) return;
    const int32_t mode = RValue_ToInt32(value);
    // The unsigned cast catches negative values with the same test: -1 becomes 4294967295, so only
    // 0 and 1 pass. Anything else is logged and dropped, not raised through KVError.
    if (uint32_t(mode) > 1) {
        g_DebugConsole->Output("Trying to set interpolation property of track to out-of-bounds value %f\n",
                               RValue_ToReal(value));
        return;
    }
    Accessor_Target<CSequenceParameterTrack>(self)->m_interpolation = mode;
}

constexpr SClassProperty kParameterTrackRows[] = {TRACK_ROWS, {"interpolation", GetInterpolation, SetInterpolation}};

// When several children have the type, the first in list order counts, for reads and writes alike.
CSequenceBaseTrack* FirstOfType(CSequenceBaseTrack* first, int32_t type)
{
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->m_next)
        if (t->m_type == type) return t;
    return nullptr;
}

template <int32_t Type> void GetClipPart(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (!Accessor_WholeOnly(Accessor_Index(argc, args, 0))) return;
    CSequenceBaseTrack* part = FirstOfType(Track(self)->m_firstChild, Type);
    result = part != nullptr ? RValue_MakeObject(part) : RValue_MakeReal(-1);
}

// Where a neighbour is missing, the owner's end pointer is changed instead, so head, tail and sole
// child need no extra case. The track must be in the owner's list, or the owner's ends would be
// overwritten with links from elsewhere. m_parent is left as it is.
void Unlink(CSequenceBaseTrack* owner, CSequenceBaseTrack* track)
{
    (track->m_prev != nullptr ? track->m_prev->m_next : owner->m_firstChild) = track->m_next;
    (track->m_next != nullptr ? track->m_next->m_prev : owner->m_lastChild) = track->m_prev;
    track->m_next = track->m_prev = nullptr;
}

bool InList(const CSequenceBaseTrack* first, const CSequenceBaseTrack* track)
{
    for (const CSequenceBaseTrack* t = first; t != nullptr; t = t->m_next)
        if (t == track) return true;
    return false;
}

template <int32_t Type> void SetClipPart(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue* value = Accessor_WholeValue(argc, args);
    if (value == nullptr) return;
    auto* given = static_cast<CSequenceBaseTrack*>(Sequence_ObjectOfKind(*value, OBJECT_KIND_SEQUENCE_TRACK));
    if (given == nullptr || given->m_type != Type) {
        KVError(Type == TRACK_CLIPMASK_MASK ? "Attempting to set mask track to an invalid value"
                                            : "Attempting to set subject track to an invalid value");
        return;
    }
    CSequenceBaseTrack* clipMask = Track(self);
    CSequenceBaseTrack* old = FirstOfType(clipMask->m_firstChild, Type);
    // Setting the current part again must stop here: it would otherwise be unlinked and then, with
    // its links already null, be put back as the sole child.
    if (old == given) return;
    // This has to come before old's links are read. With children [old, given], old->m_next is
    // given, and copying it would make given its own successor.
    if (InList(clipMask->m_firstChild, given)) Unlink(clipMask, given);
    if (old != nullptr) {
        // The new part takes over old's exact place, so the other children keep their order.
        given->m_prev = old->m_prev;
        given->m_next = old->m_next;
        (old->m_prev != nullptr ? old->m_prev->m_next : clipMask->m_firstChild) = given;
        (old->m_next != nullptr ? old->m_next->m_prev : clipMask->m_lastChild) = given;
        old->m_next = old->m_prev = nullptr;
        given->m_parent = clipMask;
        // The links were written by hand in this branch, so the collector is told here that
        // clipMask now refers to given.
        GC_WriteBarrier(clipMask, given);
    } else {
        clipMask->AddSubTrack(given);
    }
}

constexpr SClassProperty kClipMaskTrackRows[] = {
    TRACK_ROWS,
    {"mask", GetClipPart<TRACK_CLIPMASK_MASK>, SetClipPart<TRACK_CLIPMASK_MASK>},
    {"subject", GetClipPart<TRACK_CLIPMASK_SUBJECT>, SetClipPart<TRACK_CLIPMASK_SUBJECT>},
};

#undef TRACK_ROWS

} // namespace

void Track_GetList(RValue& result, CSequenceBaseTrack* first, int32_t index)
{
    // The list keeps no count, so it is copied to a vector that gives both the length for the
    // range check and access by index.
    std::vector<KVObjectBase*> tracks;
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->m_next)
        tracks.push_back(t);
    if (index == kWholeValueIndex) {
        Sequence_MakeObjectArray(&result, tracks.data(), int32_t(tracks.size()));
    } else if (Accessor_InRange(index, int32_t(tracks.size()))) {
        result = RValue_MakeObject(tracks[size_t(index)]);
    }
}

bool Track_TakeList(const RValue& value, int32_t index, std::vector<CSequenceBaseTrack*>* tracks)
{
    if (index != kWholeValueIndex) {
        KVError("Can't currently set an individual element of the tracks property");
        return false;
    }
    if (RValue_Kind(value) != VALUE_ARRAY || value.arr == nullptr) return false;
    const RefDynamicArrayOfRValue* array = value.arr;
    // An array of length 0 needs no storage and passes, so assigning an empty array to `tracks`
    // removes all children.
    if (array->m_length > 0 && array->m_items == nullptr) {
        KVError("Invalid array passed to tracks property");
        return false;
    }
    for (int32_t i = 0; i < array->m_length; ++i) {
        auto* track = static_cast<CSequenceBaseTrack*>(Sequence_ObjectOfKind(array->m_items[i], OBJECT_KIND_SEQUENCE_TRACK));
        if (track == nullptr) {
            KVError("Entry %d in array passed to tracks property is not a track", i);
            // Entries before i are already in the vector, so a caller may use it only when the
            // result is true.
            return false;
        }
        // A second place would overwrite the track's single pair of links and break the list; [A,
        // B, A] becomes [A, B].
        if (std::find(tracks->begin(), tracks->end(), track) == tracks->end()) tracks->push_back(track);
    }
    return true;
}

void Track_ClearList(CSequenceBaseTrack** first, CSequenceBaseTrack** last)
{
    for (CSequenceBaseTrack* track = *first; track != nullptr;) {
        // Read before the links are cleared, or the walk would end after the first track.
        CSequenceBaseTrack* next = track->m_next;
        track->m_next = track->m_prev = nullptr;
        track = next;
    }
    *first = *last = nullptr;
}

SClassRows TrackView_Rows(ESequenceClass scriptClass)
{
    switch (scriptClass) {
    case ESequenceClass::Track: return Accessor_Rows(kTrackRows);
    case ESequenceClass::RealTrack:
    case ESequenceClass::ColourTrack: return Accessor_Rows(kParameterTrackRows);
    case ESequenceClass::ClipMaskTrack: return Accessor_Rows(kClipMaskTrackRows);
    // Any other class gets a null table with 0 rows.
    default: return {nullptr, 0};
    }
}
