// sequence_builtins.cpp: see sequence_builtins.h. Every handler sets its default result
// first; a sequence or track that does not resolve leaves it, unless the row raises.
#include "sequence/sequence_builtins.h"

#include "ds/ds_async_map.h"
#include "platform/memory_manager.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence_accessors.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_track.h"
#include "sequence/sequence_value.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"
#include "vm/function_table.h"
#include "vm/value_slots.h"
#include "vm/vm_error.h"
#include "vm/vm_services.h"

#include <algorithm>
#include <vector>

namespace {

// The ids of a track list, in list order.
void MakeTrackIdArray(RValue& result, const CSequenceBaseTrack* first)
{
    // An empty list leaves the vector empty, and the result is then an array of length 0, since
    // the copy loop reads nothing for a count of 0.
    std::vector<int32_t> ids;
    for (const CSequenceBaseTrack* track = first; track != nullptr; track = track->m_next)
        ids.push_back(track->m_id);
    Accessor_SetRealArray(result, ids.data(), int32_t(ids.size()));
}

// The sequence of argument 0 after the count check (the default result set before).
CSequence* SequenceArgument(RValue& result, int argc, RValue* args, int want)
{
    // Set before any check, so a wrong count or an unresolved sequence returns -1. The setters
    // below never replace it, so they return -1 on success as well.
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, want)) return nullptr;
    // Argument 0 may be read only once the count check has passed, because args need not hold it
    // before that.
    return Sequence_FromValue(args, 0);
}

// The fallback differs by caller: 0 for the keyframe count and the sub-track list, -1 for the
// name, the type and the curves.
CSequenceBaseTrack* TrackArgument(RValue& result, double fallback, int argc, RValue* args, int want)
{
    result = RValue_MakeReal(fallback);
    if (!KVCheckArgCount(argc, want)) return nullptr;
    return SequenceTrack_FromValue(args, 0);
}

void F_SequenceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 0)) return;
    CSequence* sequence = g_SequenceManager.CreateSequence();
    if (sequence == nullptr) {
        KVError("sequence_create() - could not create new sequence");
        return;
    }
    // The script gets the sequence object itself rather than its id, and this replaces the -1 set
    // at the start.
    result = RValue_MakeObject(sequence);
}

void F_SequenceDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) {
        KVError("sequence_destroy() - requires a sequence ID or object");
        return;
    }
    CSequence* sequence = Sequence_FromValue(args, 0);
    if (sequence == nullptr) {
        KVError("sequence_destroy() - specified sequence not valid");
        return;
    }
    // This test must come before the manager is called: a sequence read from the game data is
    // refused here and stays as it was.
    if (sequence->m_fromData) {
        KVError("sequence_destroy() - can't delete a sequence created in the IDE");
        return;
    }
    // The result is still -1 after a successful destroy, so a script cannot tell success from the
    // return value.
    g_SequenceManager.DestroySequence(sequence);
}

void F_SequenceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The default is 0 here rather than -1, so a call with the wrong number of arguments also
    // answers that nothing exists.
    result = RValue_MakeReal(0);
    if (argc != 1) {
        KVError("sequence_exists() - requires a sequence ID or struct");
        return;
    }
    bool exists = false;
    // An object has to pass two tests: it must be of the sequence kind, and the manager must
    // contain it. A sequence object that the manager does not contain therefore gives 0.
    if (RValue_Kind(args[0]) == VALUE_OBJECT) {
        const KVObjectBase* object = Sequence_ObjectOfKind(args[0], OBJECT_KIND_SEQUENCE);
        exists = object != nullptr && g_SequenceManager.ContainsSequence(object);
    } else {
        // Any value that is not an object is read as an integer id and looked up in the manager.
        exists = g_SequenceManager.SequenceExists(KVGetInt32(args, 0));
    }
    result = RValue_MakeReal(exists ? 1 : 0);
}

void F_SequenceGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) {
        KVError("sequence_get() - requires a sequence ID");
        return;
    }
    CSequence* sequence = Sequence_FromValue(args, 0);
    // Raises for an unresolved sequence, whereas the property getters below just leave their
    // default of -1.
    if (sequence == nullptr) {
        KVError("sequence_get() - specified sequence not valid");
        return;
    }
    result = RValue_MakeObject(sequence);
}

void F_SequenceGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A sequence without a name gives an empty string, which a script can tell apart from the -1
    // of an unresolved sequence.
    if (CSequence* sequence = SequenceArgument(result, argc, args, 1)) Accessor_SetText(result, sequence->m_name);
}

void F_SequenceGetLength(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CSequence* sequence = SequenceArgument(result, argc, args, 1)) result = RValue_MakeReal(sequence->m_length);
}

void F_SequenceGetFps(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CSequence* sequence = SequenceArgument(result, argc, args, 1))
        result = RValue_MakeReal(sequence->m_playbackSpeed);
}

void F_SequenceGetLoopmode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CSequence* sequence = SequenceArgument(result, argc, args, 1)) result = RValue_MakeReal(sequence->m_loopmode);
}

void F_SequenceName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // SetName stores its own copy, so the sequence does not depend on the lifetime of the
    // argument's text.
    if (CSequence* sequence = SequenceArgument(result, argc, args, 2)) sequence->SetName(KVGetString(args, 1));
}

void F_SequenceLength(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The length is read as an integer and held at 0 or more: an argument of -5 stores 0.
    if (CSequence* sequence = SequenceArgument(result, argc, args, 2))
        sequence->m_length = float(std::max(KVGetInt32(args, 1), 0));
}

void F_SequenceFps(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CSequence* sequence = SequenceArgument(result, argc, args, 2)) {
        const float speed = float(KVGetReal(args, 1));
        // Written as a test for greater than 0, so a NaN speed becomes 0 just as a negative one
        // does.
        sequence->m_playbackSpeed = speed > 0.0f ? speed : 0.0f;
    }
}

void F_SequenceLoopmode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The number is stored as given. The playback mode switches in sequence.cpp leave the head
    // alone for values other than 0, 1 and 2.
    if (CSequence* sequence = SequenceArgument(result, argc, args, 2)) sequence->m_loopmode = KVGetInt32(args, 1);
}

void F_SequenceGetTracks(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Lists the ids of the top-level tracks only; a script reaches the sub-tracks through
    // sequence_track_get_tracks.
    if (CSequence* sequence = SequenceArgument(result, argc, args, 1))
        MakeTrackIdArray(result, sequence->m_firstTrack);
}

void F_SequenceGetObjects(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CSequence* sequence = SequenceArgument(result, argc, args, 1);
    if (sequence == nullptr) return;
    int32_t count = 0;
    // The array belongs to this handler. It is copied into the script array first and freed
    // afterwards; with no objects it is null and the count of 0 keeps the copy from reading it.
    int32_t* objects = CSequence::GetObjects(sequence, &count);
    Accessor_SetRealArray(result, objects, count);
    MemoryManager::Free(objects);
}

void F_SequenceInstanceOverrideObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 3) {
        KVError("sequence_instance_override_object() - wrong number of arguments");
        return;
    }
    // Only an instance object is accepted, not an id. The kind check returns null for anything
    // else, which is what makes the downcast valid.
    auto* instance = static_cast<CSequenceInstance*>(Sequence_ObjectOfKind(args[0], OBJECT_KIND_SEQUENCE_INSTANCE));
    if (instance == nullptr) {
        KVError("sequence_instance_override_object() - specified sequence instance is not valid");
        return;
    }
    CSequence* sequence = g_SequenceManager.GetSequence(instance->m_sequence);
    // An instance whose sequence no longer resolves leaves -1 without raising, unlike the invalid
    // instance above.
    if (sequence == nullptr) return;
    const int32_t object = KVGetInt32(args, 1);
    const int32_t replacement = KVGetInt32(args, 2);
    // Popped again however the call leaves (an event of a new instance may raise).
    CTrackPathScope onPath(sequence);
    // The scope object lives to the end of the function, so the sequence is on the track path for
    // the whole walk that starts at its first track.
    instance->SyncInstances(sequence->m_firstTrack, object, replacement, -1);
}

void F_SequenceTrackGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CSequenceBaseTrack* track = TrackArgument(result, -1, argc, args, 1)) Accessor_SetText(result, track->m_name);
}

void F_SequenceTrackGetType(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CSequenceBaseTrack* track = TrackArgument(result, -1, argc, args, 1)) result = RValue_MakeReal(track->m_type);
}

void F_SequenceTrackGetNumkeyframes(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (CSequenceBaseTrack* track = TrackArgument(result, 0, argc, args, 1))
        result = RValue_MakeReal(track->GetNumKeyframes());
}

void F_SequenceTrackGetTracks(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A track without sub-tracks gives an empty array, while a track that does not resolve gives
    // the number 0.
    if (CSequenceBaseTrack* track = TrackArgument(result, 0, argc, args, 1))
        MakeTrackIdArray(result, track->m_firstChild);
}

void F_SequenceTrackGetAnimcurves(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CSequenceBaseTrack* track = TrackArgument(result, -1, argc, args, 1);
    if (track == nullptr) return;
    std::vector<int32_t> ids;
    // Covers just the curves the track owns. Curves its keys refer to in the shared curve manager
    // are not listed.
    for (int32_t i = 0; i < track->m_ownedCurveCount; ++i)
        ids.push_back(track->m_ownedCurves[i]->m_id);
    Accessor_SetRealArray(result, ids.data(), int32_t(ids.size()));
}

// The map of one keyframe: the four entries every keyframe has, then those of its key.
template <class TKey, class... TRest>
int32_t KeyframeMap(const Keyframe<TKey*>* keyframe, TRest... rest)
{
    // Each entry takes three arguments: name, number and text. A text key passes 15 extra
    // arguments, so its map has 4 + 15 / 3 = 9 entries. An incomplete triple would make this count
    // disagree with the arguments.
    constexpr int32_t kCount = 4 + int32_t(sizeof...(TRest)) / 3;
    return DsMap_CreateFromPairs(kCount, "key", double(keyframe->m_frame), nullptr, "length",
                                 double(keyframe->m_length), nullptr, "stretch", keyframe->m_stretch ? 1.0 : 0.0,
                                 nullptr, "disabled", keyframe->m_disabled ? 1.0 : 0.0, nullptr, rest...);
}

// A typed null, so that TRest deduces const char* for it, the same type a real text has. A bare
// nullptr in the extra arguments would deduce std::nullptr_t.
const char* const kNoText = nullptr;

// Yields the id of the curve a real key uses, or -1 both when the key names none and when the
// lookup finds none.
int32_t RealCurveIndex(CSequenceBaseTrack* track, const CRealTrackKey* key)
{
    if (key->m_curve == -1) return -1;
    // An embedded curve is searched for among the track's own curves and any other in the manager,
    // so the same number can mean different curves depending on the flag.
    const CAnimCurve* curve =
        key->m_hasEmbeddedCurve ? track->FindOwnedCurve(key->m_curve) : g_AnimCurveManager.GetCurve(key->m_curve);
    return curve != nullptr ? curve->m_id : -1;
}

// The primary template has no body. A key class used by DescribeKeyframeAt needs its own
// specialisation below, or the program does not build.
template <class TKey> int32_t DescribeKeyframe(CSequenceBaseTrack* track, const Keyframe<TKey*>* keyframe);

template <> int32_t DescribeKeyframe(CSequenceBaseTrack*, const Keyframe<CGraphicTrackKey*>* keyframe)
{
    // Only the first key of the keyframe is described, here and in the other specialisations; keys
    // on further channels do not appear in the map. Without any key, the map has just the four
    // common entries.
    const CGraphicTrackKey* key = keyframe->GetFirstKey();
    if (key == nullptr) return KeyframeMap(keyframe);
    return KeyframeMap(keyframe, "sprite_index", double(key->m_spriteIndex), kNoText);
}

template <> int32_t DescribeKeyframe(CSequenceBaseTrack*, const Keyframe<CAudioTrackKey*>* keyframe)
{
    const CAudioTrackKey* key = keyframe->GetFirstKey();
    if (key == nullptr) return KeyframeMap(keyframe);
    // Three triples on top of the common entries, so an audio keyframe gives a map of 7 entries.
    return KeyframeMap(keyframe, "sound_index", double(key->m_soundIndex), kNoText, "emitter_index",
                       double(key->m_emitterIndex), kNoText, "mode", double(key->m_playbackMode), kNoText);
}

template <> int32_t DescribeKeyframe(CSequenceBaseTrack* track, const Keyframe<CRealTrackKey*>* keyframe)
{
    const CRealTrackKey* key = keyframe->GetFirstKey();
    if (key == nullptr) return KeyframeMap(keyframe);
    // Both entries are written whether or not the key has a curve; a curve_index of -1 tells the
    // script that there is none to use.
    return KeyframeMap(keyframe, "value", double(key->m_value), kNoText, "curve_index",
                       double(RealCurveIndex(track, key)), kNoText);
}

template <> int32_t DescribeKeyframe(CSequenceBaseTrack*, const Keyframe<CColorTrackKey*>* keyframe)
{
    const CColorTrackKey* key = keyframe->GetFirstKey();
    if (key == nullptr) return KeyframeMap(keyframe);
    return KeyframeMap(keyframe, "value", double(key->m_colour), kNoText);
}

template <> int32_t DescribeKeyframe(CSequenceBaseTrack*, const Keyframe<CBoolTrackKey*>* keyframe)
{
    const CBoolTrackKey* key = keyframe->GetFirstKey();
    if (key == nullptr) return KeyframeMap(keyframe);
    return KeyframeMap(keyframe, "value", key->m_value ? 1.0 : 0.0, kNoText);
}

template <> int32_t DescribeKeyframe(CSequenceBaseTrack*, const Keyframe<CStringTrackKey*>* keyframe)
{
    const CStringTrackKey* key = keyframe->GetFirstKey();
    if (key == nullptr) return KeyframeMap(keyframe);
    // A text entry carries 0.0 in the number place and its text in the third. A null text is
    // replaced by an empty one, because a null third argument is what the numeric entries pass.
    return KeyframeMap(keyframe, "value", 0.0, key->m_value != nullptr ? key->m_value : "");
}

template <> int32_t DescribeKeyframe(CSequenceBaseTrack*, const Keyframe<CSequenceTrackKey*>* keyframe)
{
    const CSequenceTrackKey* key = keyframe->GetFirstKey();
    if (key == nullptr) return KeyframeMap(keyframe);
    // The stored index is passed on without a lookup, so it may name a sequence that does not
    // resolve.
    return KeyframeMap(keyframe, "sequence_index", double(key->m_sequence), kNoText);
}

template <> int32_t DescribeKeyframe(CSequenceBaseTrack*, const Keyframe<CInstanceTrackKey*>* keyframe)
{
    const CInstanceTrackKey* key = keyframe->GetFirstKey();
    if (key == nullptr) return KeyframeMap(keyframe);
    // The index can be -1, the value CollectObjects in sequence.cpp skips.
    return KeyframeMap(keyframe, "object_index", double(key->m_objectIndex), kNoText);
}

template <> int32_t DescribeKeyframe(CSequenceBaseTrack*, const Keyframe<CTextTrackKey*>* keyframe)
{
    const CTextTrackKey* key = keyframe->GetFirstKey();
    if (key == nullptr) return KeyframeMap(keyframe);
    // Text and wrap come from fields, while the two alignments are read through the key's methods.
    return KeyframeMap(keyframe, "text", 0.0, key->m_text != nullptr ? key->m_text : "", "wrap",
                       key->m_wrap ? 1.0 : 0.0, kNoText, "alignmentV", double(key->AlignmentV()), kNoText,
                       "alignmentH", double(key->AlignmentH()), kNoText, "font_index", double(key->m_fontIndex),
                       kNoText);
}

// -1 when the store holds no keyframe there.
template <class TKey> int32_t DescribeKeyframeAt(CSequenceBaseTrack* track, int32_t index)
{
    // Stays null when the track's linked store does not hold keyframes of TKey, or when the store
    // has none at the index.
    const Keyframe<TKey*>* keyframe = nullptr;
    if (CKeyFrameStore<TKey*>* store = KeyframeStore_As<TKey>(track->GetLinkedKeyframeStore()))
        keyframe = store->At(index);
    // The type of the keyframe pointer selects the specialisation, so no further switch on the
    // track type is needed.
    return keyframe != nullptr ? DescribeKeyframe(track, keyframe) : -1;
}

void F_SequenceTrackGetKeyframe(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!KVCheckArgCount(argc, 2)) return;
    const int32_t index = KVGetInt32(args, 1);
    // A negative index is refused before the track is looked up; the upper bound has to wait for
    // the track, which knows the number of keyframes.
    if (index < 0) return;
    CSequenceBaseTrack* track = SequenceTrack_FromValue(args, 0);
    if (track == nullptr || index >= track->GetNumKeyframes()) return;
    int32_t map = -1;
    // The track type decides the key class that the store is read as, so each case must pair a
    // type with the class of its keys. A type that is not listed keeps -1.
    switch (track->m_type) {
    case TRACK_GRAPHIC: map = DescribeKeyframeAt<CGraphicTrackKey>(track, index); break;
    case TRACK_AUDIO: map = DescribeKeyframeAt<CAudioTrackKey>(track, index); break;
    case TRACK_REAL: map = DescribeKeyframeAt<CRealTrackKey>(track, index); break;
    case TRACK_COLOUR: map = DescribeKeyframeAt<CColorTrackKey>(track, index); break;
    case TRACK_BOOL: map = DescribeKeyframeAt<CBoolTrackKey>(track, index); break;
    case TRACK_STRING: map = DescribeKeyframeAt<CStringTrackKey>(track, index); break;
    case TRACK_SEQUENCE: map = DescribeKeyframeAt<CSequenceTrackKey>(track, index); break;
    case TRACK_INSTANCE: map = DescribeKeyframeAt<CInstanceTrackKey>(track, index); break;
    case TRACK_TEXT: map = DescribeKeyframeAt<CTextTrackKey>(track, index); break;
    default: break;
    }
    // The result is the id of a map created for this call. The handler keeps no record of it, so
    // each successful call leaves one more map for the script to dispose of.
    result = RValue_MakeReal(map);
}

// ---- constructors ---------------------------------------------------------------------------

void F_SequenceTrackNew(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) {
        KVError("sequencetrack_new() - requires a type parameter");
        return;
    }
    CSequenceBaseTrack* track = SequenceTrack_New(KVGetInt32(args, 0), true);
    // A type without a track class is reported by a null here; the result is already -1 when the
    // error is raised.
    if (track == nullptr) {
        KVError("Unsupported track type");
        return;
    }
    result = RValue_MakeObject(track);
}

// A keyframe of the key class of a track type (or 15/16); null for others.
KVObjectBase* NewKeyframe(int32_t keyType)
{
    switch (keyType) {
#define SEQUENCE_NEW_KEYFRAME(K)                                                                                 \
    case K::kKeyType:                                                                                            \
        return new Keyframe<K*>();
        // The list macro expands to one case per key class, each returning a keyframe of that
        // class. A class added to the list is picked up here and in NewTrackKey without further
        // edits.
        SEQUENCE_KEY_TYPES(SEQUENCE_NEW_KEYFRAME)
#undef SEQUENCE_NEW_KEYFRAME
    default:
        return nullptr;
    }
}

// Makes a bare key that belongs to no keyframe yet. It uses the same class list as NewKeyframe, so
// both accept the same type numbers.
KVObjectBase* NewTrackKey(int32_t keyType)
{
    switch (keyType) {
#define SEQUENCE_NEW_KEY(K)                                                                                      \
    case K::kKeyType:                                                                                            \
        return new K();
        SEQUENCE_KEY_TYPES(SEQUENCE_NEW_KEY)
#undef SEQUENCE_NEW_KEY
    default:
        return nullptr;
    }
}

void F_SequenceKeyframeNew(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) {
        KVError("sequencekeyframe_new() - requires a type parameter");
        return;
    }
    // The type argument is read only after the count check above, so args[0] is known to exist.
    KVObjectBase* keyframe = NewKeyframe(KVGetInt32(args, 0));
    if (keyframe == nullptr) {
        KVError("Unsupported keyframe type");
        return;
    }
    result = RValue_MakeObject(keyframe);
}

void F_SequenceKeyframedataNew(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) {
        KVError("sequencekeyframedata_new() - requires a type parameter");
        return;
    }
    KVObjectBase* key = NewTrackKey(KVGetInt32(args, 0));
    if (key == nullptr) {
        KVError("Unsupported keyframe type");
        return;
    }
    // The result holds the one reference this handler makes to the new key; attaching the key to a
    // keyframe is up to the script.
    result = RValue_MakeObject(key);
}

} // namespace

// Resolves a track from either form a script may pass. An object of another kind gives null and is
// not tried as an id; any value that is not an object is read as an integer id for the manager.
CSequenceBaseTrack* SequenceTrack_FromValue(RValue* args, int32_t index)
{
    if (RValue_Kind(args[index]) == VALUE_OBJECT)
        return static_cast<CSequenceBaseTrack*>(Sequence_ObjectOfKind(args[index], OBJECT_KIND_SEQUENCE_TRACK));
    return g_SequenceManager.FindTrack(KVGetInt32(args, index));
}

// The number in each row equals the argument count its handler checks for, so the two must be
// changed together. The rows for name, length, fps and loopmode without "get" are the setters and
// take 2.
void Sequence_RegisterBuiltins()
{
    Function_Add("sequence_create", F_SequenceCreate, 0);
    Function_Add("sequence_destroy", F_SequenceDestroy, 1);
    Function_Add("sequence_exists", F_SequenceExists, 1);
    Function_Add("sequence_get", F_SequenceGet, 1);
    Function_Add("sequence_get_name", F_SequenceGetName, 1);
    Function_Add("sequence_get_length", F_SequenceGetLength, 1);
    Function_Add("sequence_get_fps", F_SequenceGetFps, 1);
    Function_Add("sequence_get_loopmode", F_SequenceGetLoopmode, 1);
    Function_Add("sequence_name", F_SequenceName, 2);
    Function_Add("sequence_length", F_SequenceLength, 2);
    Function_Add("sequence_fps", F_SequenceFps, 2);
    Function_Add("sequence_loopmode", F_SequenceLoopmode, 2);
    Function_Add("sequence_get_tracks", F_SequenceGetTracks, 1);
    Function_Add("sequence_get_objects", F_SequenceGetObjects, 1);
    Function_Add("sequence_instance_override_object", F_SequenceInstanceOverrideObject, 3);
    Function_Add("sequence_track_get_name", F_SequenceTrackGetName, 1);
    Function_Add("sequence_track_get_type", F_SequenceTrackGetType, 1);
    Function_Add("sequence_track_get_numkeyframes", F_SequenceTrackGetNumkeyframes, 1);
    Function_Add("sequence_track_get_tracks", F_SequenceTrackGetTracks, 1);
    Function_Add("sequence_track_get_animcurves", F_SequenceTrackGetAnimcurves, 1);
    Function_Add("sequence_track_get_keyframe", F_SequenceTrackGetKeyframe, 2);
}

// Adds the three factories separately from the other functions. Each takes one type number, and
// raises with -1 already set as the result when that number has no class.
void Sequence_RegisterConstructors()
{
    Function_Add("sequence_track_new", F_SequenceTrackNew, 1);
    Function_Add("sequence_keyframe_new", F_SequenceKeyframeNew, 1);
    Function_Add("sequence_keyframedata_new", F_SequenceKeyframedataNew, 1);
}
