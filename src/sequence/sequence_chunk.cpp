// sequence_chunk.cpp: see sequence_chunk.h. Records follow each other without gaps, except
// that a track's keyframe list starts at the next multiple of 4 from the start of the file.
// The lists of tracks and sub-tracks come out in the reverse of their file order, since each
// new track goes to the front.
#include "sequence/sequence_chunk.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/memory_manager.h"
#include "runtime/game_file.h"
#include "sequence/anim_curve.h"
#include "sequence/anim_curve_chunk.h"
#include "sequence/parameter_track.h"
#include "sequence/sequence.h"
#include "sequence/sequence_lifecycle.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_reader.h"
#include "sequence/sequence_track.h"

namespace {

// These sizes are the least bytes one record can take, passed to r.Count with each list. A
// keyframe header is five 4-byte words (5 * 4 = 20) and a track's fixed part is eight (8 * 4 =
// 32). A binding is an index and a name word, and an event channel is a channel and a count, 8
// bytes each. A field added to a record must be added here too.
constexpr uint64_t kKeyframeHeaderBytes = 20;
constexpr uint64_t kTrackRecordBytes = 32;
constexpr uint64_t kBindingBytes = 8;
constexpr uint64_t kEventChannelBytes = 8;
constexpr int32_t kBoundEventCount = 7; // 0 "event_create" .. 6 "event_async_system"
constexpr float kMessageSnap = 0.0002f; // an event this close before the end is at the end

struct STrackTypeName
{
    const char* name;
    int32_t type;
};

// Names are held without their two leading characters, because TrackTypeOf compares from the third
// character on. Matches are exact and case-sensitive, so the order of the rows does not matter.
constexpr STrackTypeName kTrackTypes[] = {
    {"GraphicTrack", TRACK_GRAPHIC},        {"AudioTrack", TRACK_AUDIO},
    {"RealTrack", TRACK_REAL},              {"ColourTrack", TRACK_COLOUR},
    {"BoolTrack", TRACK_BOOL},              {"StringTrack", TRACK_STRING},
    {"SequenceTrack", TRACK_SEQUENCE},      {"ClipMaskTrack", TRACK_CLIPMASK},
    {"ClipMask_Mask", TRACK_CLIPMASK_MASK}, {"ClipMask_Subject", TRACK_CLIPMASK_SUBJECT},
    {"GroupTrack", TRACK_GROUP},            {"SpriteFramesTrack", TRACK_SPRITE_FRAMES},
    {"InstanceTrack", TRACK_INSTANCE},      {"TextTrack", TRACK_TEXT},
};

// The name of an owned resource that an embedded curve record follows.
constexpr char kCurveResource[] = "VXAnimCurve";

// Maps a stored type name to its TRACK_ value, or to 0, which Sequence_LoadTrack reports as an
// unknown type. The first two characters are skipped, not compared: "VXRealTrack" is looked up as
// "RealTrack" and gives TRACK_REAL. The length test keeps typeName + 2 inside the string; a name
// of just two characters becomes empty and matches no row.
int32_t TrackTypeOf(const char* typeName)
{
    // The stored name begins with the two characters that also begin kCurveResource.
    if (typeName == nullptr || std::strlen(typeName) < 2) return 0;
    for (const STrackTypeName& entry : kTrackTypes)
        if (std::strcmp(entry.name, typeName + 2) == 0) return entry.type;
    return 0;
}

// The fixed part of a keyframe in file order. Words are kept as read; ReadKeyframe turns stretch
// and disabled into flags, where any nonzero value is true.
struct SKeyframeHeader
{
    float frame;
    float length;
    int32_t stretch;
    int32_t disabled;
    // Number of channel records that follow the header directly.
    int32_t channels;
};

bool ReadKeyframeHeader(CSequenceReader& r, uint64_t channelBytes, SKeyframeHeader* h)
{
    // The && chain reads the words in file order and stops at the first fault, so the order of the
    // operands is the file format. channelBytes is the least size of one channel record of the
    // caller's key type.
    return r.F32(&h->frame, "keyframe runs past the file") && r.F32(&h->length, "keyframe runs past the file") &&
           r.I32(&h->stretch, "keyframe runs past the file") && r.I32(&h->disabled, "keyframe runs past the file") &&
           r.Count(&h->channels, channelBytes, "channel count runs past the file");
}

// Reads a keyframe's channel records into a new map (a later record of one channel replaces
// the earlier key) and adds the keyframe; a keyframe whose frame the store has is dropped.
template <class TKey, class TReadKey>
bool ReadKeyframe(CSequenceReader& r, CKeyFrameStore<TKey*>* store, const SKeyframeHeader& h, float frame,
                  float length, TReadKey readKey)
{
    // The unique_ptr deletes the map on each path where the store does not take it: a channel
    // record that fails to read, or a keyframe the store refuses.
    auto channels = std::make_unique<typename Keyframe<TKey*>::ChannelMap>(1);
    for (int32_t i = 0; i < h.channels; ++i) {
        TKey* key = readKey(r);
        if (key == nullptr) return false;
        channels->Insert(key->m_channel, key);
    }
    // All channel records are read before the keyframe is offered, so a refused keyframe still
    // leaves the cursor at the next one. The map is released only once the store has accepted it;
    // releasing it earlier would leak it on a refusal. frame and length come as separate arguments
    // because ReadEventKeyframes changes them, while the flags come straight from the header.
    if (store->AddKeyframe(frame, length, h.stretch != 0, h.disabled != 0, channels.get())) channels.release();
    // A refused keyframe is not a fault, so loading goes on.
    return true;
}

// ---- Channel records by key type ------------------------------------------------------------

template <class TKey> TKey* NewKey(CSequenceReader& r)
{
    // Each channel record starts with its channel number. It is read before the key is created, so
    // a fault here creates nothing. The typed readers below call this first and then read their
    // own fields.
    int32_t channel = 0;
    if (!r.I32(&channel, "channel record runs past the file")) return nullptr;
    auto* key = new TKey();
    key->m_channel = channel;
    return key;
}

// A key whose one field is an int32.
template <class TKey, int32_t TKey::*Field> TKey* ReadIntKey(CSequenceReader& r)
{
    // Field is a pointer to member fixed at compile time, so one body serves the graphic,
    // sequence, sprite frames and instance keys. The record is two words, which is the 8 that
    // LoadKeyframes passes for these types.
    TKey* key = NewKey<TKey>(r);
    if (key == nullptr || !r.I32(&(key->*Field), "channel record runs past the file")) return nullptr;
    return key;
}

CAudioTrackKey* ReadAudioKey(CSequenceReader& r)
{
    // Three words follow the channel, in the order sound, emitter, playback mode; with the channel
    // that makes the 16 bytes given in LoadKeyframes.
    CAudioTrackKey* key = NewKey<CAudioTrackKey>(r);
    if (key == nullptr || !r.I32(&key->m_soundIndex, "channel record runs past the file") ||
        !r.I32(&key->m_emitterIndex, "channel record runs past the file") ||
        !r.I32(&key->m_playbackMode, "channel record runs past the file"))
        return nullptr;
    return key;
}

CBoolTrackKey* ReadBoolKey(CSequenceReader& r)
{
    CBoolTrackKey* key = NewKey<CBoolTrackKey>(r);
    uint32_t value = 0;
    if (key == nullptr || !r.U32(&value, "channel record runs past the file")) return nullptr;
    // Only the low byte of the word counts: 1 reads as true, while 0x100 reads as false.
    key->m_value = (value & 0xFF) != 0;
    return key;
}

// The has-embedded-curve word and the curve id; an embedded curve record follows the
// record when the word is set, and the key holds that curve (in no table) instead of an id.
bool ReadCurveReference(CSequenceReader& r, CCurveTrackKey* key)
{
    // Both words are present whether or not a curve is embedded, so both are read before the flag
    // is tested. Otherwise the cursor would be one word off for the curve record or the next
    // channel.
    int32_t embedded = 0;
    if (!r.I32(&embedded, "channel record runs past the file") ||
        !r.I32(&key->m_curve, "channel record runs past the file"))
        return false;
    if (embedded == 0) return true;
    CAnimCurve* curve = AnimCurve_ReadRecord(r, false);
    if (curve == nullptr) return false;
    key->m_hasEmbeddedCurve = true;
    key->m_embeddedCurve = curve;
    // The id read above gives way to -1, so the key refers to its curve through m_embeddedCurve
    // alone.
    key->m_curve = -1;
    // Tells the collector that the key now refers to the new curve.
    GC_WriteBarrier(key, curve);
    return true;
}

CColorTrackKey* ReadColourKey(CSequenceReader& r)
{
    CColorTrackKey* key = NewKey<CColorTrackKey>(r);
    // ReadCurveReference has to come last, since an embedded curve record starts right after its
    // two words. The 16 bytes given for this type (channel, colour, flag, id) are therefore a
    // minimum; an embedded curve adds to them.
    if (key == nullptr || !r.U32(&key->m_colour, "channel record runs past the file") || !ReadCurveReference(r, key))
        return nullptr;
    return key;
}

CRealTrackKey* ReadRealKey(CSequenceReader& r)
{
    CRealTrackKey* key = NewKey<CRealTrackKey>(r);
    // Same layout as a colour key, with a float in place of the colour word.
    if (key == nullptr || !r.F32(&key->m_value, "channel record runs past the file") || !ReadCurveReference(r, key))
        return nullptr;
    return key;
}

CStringTrackKey* ReadStringKey(CSequenceReader& r)
{
    CStringTrackKey* key = NewKey<CStringTrackKey>(r);
    const char* text = nullptr;
    if (key == nullptr || !r.Text(&text, "string lies outside the file")) return nullptr;
    key->m_value = Sequence_CopyText(text);
    return key;
}

CTextTrackKey* ReadTextKey(CSequenceReader& r)
{
    CTextTrackKey* key = NewKey<CTextTrackKey>(r);
    const char* text = nullptr;
    int32_t wrap = 0;
    // The five words are channel, text, wrap, alignment and font, hence 20 bytes in LoadKeyframes.
    // The copy of the text is made only after all of them have been read.
    if (key == nullptr || !r.Text(&text, "text lies outside the file") ||
        !r.I32(&wrap, "channel record runs past the file") ||
        !r.I32(&key->m_alignment, "channel record runs past the file") ||
        !r.I32(&key->m_fontIndex, "channel record runs past the file"))
        return nullptr;
    key->m_text = Sequence_CopyText(text);
    // Only the value 1 turns wrapping on; 2 would leave it off, unlike the bool key, where any
    // nonzero low byte is true.
    key->m_wrap = wrap == 1;
    return key;
}

CMessageEventKey* ReadMessageKey(CSequenceReader& r)
{
    CMessageEventKey* key = NewKey<CMessageEventKey>(r);
    int32_t count = 0;
    // Each message takes one 4-byte word in the record, so a record with 3 messages is 4 + 4 + 3 *
    // 4 = 20 bytes long.
    if (key == nullptr || !r.Count(&count, 4, "message count runs past the file")) return nullptr;
    // With no messages there is no allocation, and the key gets a null array with a count of 0.
    auto** events = count > 0 ? static_cast<char**>(MemoryManager::Alloc(sizeof(char*) * size_t(count), __FILE__,
                                                                         __LINE__, true))
                              : nullptr;
    key->SetEvents(events, count); // the key owns the array from here, whatever follows
    for (int32_t i = 0; i < count && events != nullptr; ++i) {
        const char* text = nullptr;
        if (!r.Text(&text, "message lies outside the file")) return nullptr;
        events[i] = Sequence_CopyText(text);
    }
    return key;
}

CMomentEventKey* ReadMomentKey(CSequenceReader& r)
{
    CMomentEventKey* key = NewKey<CMomentEventKey>(r);
    int32_t count = 0;
    // The count only tells whether a script name follows. At 0 the record ends here, 8 bytes long
    // with its channel word, and m_script is left as the constructor set it.
    if (key == nullptr || !r.I32(&count, "moment record runs past the file")) return nullptr;
    if (count > 0) {
        const char* name = nullptr;
        if (!r.Text(&name, "moment name lies outside the file")) return nullptr;
        key->m_script = Sequence_CopyText(name);
    }
    return key;
}

// ---- Keyframe lists -------------------------------------------------------------------------

// A track's keyframe list, into the store its link leads to (when that track has the same
// type and a store), else its own.
template <class TKey, class TReadKey>
bool LoadTrackKeyframes(CSequenceReader& r, CSequenceBaseTrack* track, uint64_t channelBytes, TReadKey readKey)
{
    // The list starts on a 4-byte boundary, so a cursor at 102 moves to 104 and one at 104 stays.
    // Without this step, the interpolation or count word would be read from the padding.
    r.Align4();
    CKeyFrameStore<TKey*>* store = nullptr;
    CSequenceBaseTrack* linked = track->GetLinkedTrack();
    // The types must match because the linked store holds keys of its own track's type; TKey was
    // chosen from this track's type.
    if (linked != nullptr && linked->m_type == track->m_type)
        store = KeyframeStore_As<TKey>(linked->GetLinkedKeyframeStore());
    if (store == nullptr) store = KeyframeStore_As<TKey>(track->GetKeyframeStore());
    if (store == nullptr) return r.Fail("track has no keyframe store");
    // Real and colour lists have one extra word, the interpolation, ahead of the count. It is
    // stored on this track even when the keyframes go into a linked track's store.
    if (track->m_type == TRACK_REAL || track->m_type == TRACK_COLOUR) {
        if (!r.I32(&static_cast<CSequenceParameterTrack*>(track)->m_interpolation, "keyframe list runs past the file"))
            return false;
    }
    int32_t count = 0;
    if (!r.Count(&count, kKeyframeHeaderBytes, "keyframe count runs past the file")) return false;
    // A fault ends the load at once, but the keyframes added before it stay in the store.
    for (int32_t i = 0; i < count; ++i) {
        SKeyframeHeader h;
        if (!ReadKeyframeHeader(r, channelBytes, &h) || !ReadKeyframe(r, store, h, h.frame, h.length, readKey))
            return false;
    }
    return true;
}

// Real stores keep the table curves their keys name alive.
void RecordRealCurves(CSequenceBaseTrack* track)
{
    // Runs after the whole list is loaded and walks the complete store, so keyframes that were
    // already in a shared store are covered again.
    CKeyFrameStore<CRealTrackKey*>* store = KeyframeStore_As<CRealTrackKey>(track->GetLinkedKeyframeStore());
    if (store == nullptr) return;
    for (int32_t i = 0; i < store->m_count; ++i) {
        auto* channels = store->m_keyframes[i]->m_channels;
        // The loop goes over slots, not entries: the map has unused slots, whose values must not
        // be touched, so IsUsed is asked first.
        for (int c = 0; c < channels->Capacity(); ++c)
            if (channels->IsUsed(c))
                GC_WriteBarrier(store, g_AnimCurveManager.GetCurve(channels->Slot(c).value->m_curve));
    }
}

// Pairs each track type with its key class, its reader and the least bytes of one channel record,
// including the channel word. The three must agree: the key class selects the store, and the size
// has to equal the words the reader takes, such as four words or 16 bytes for audio. A type
// without a case here reads nothing and does not align the cursor.
bool LoadKeyframes(CSequenceReader& r, CSequenceBaseTrack* track)
{
    switch (track->m_type) {
    case TRACK_GRAPHIC:
        return LoadTrackKeyframes<CGraphicTrackKey>(r, track, 8,
                                                    ReadIntKey<CGraphicTrackKey, &CGraphicTrackKey::m_spriteIndex>);
    case TRACK_AUDIO:
        return LoadTrackKeyframes<CAudioTrackKey>(r, track, 16, ReadAudioKey);
    case TRACK_REAL:
        if (!LoadTrackKeyframes<CRealTrackKey>(r, track, 16, ReadRealKey)) return false;
        RecordRealCurves(track);
        return true;
    case TRACK_COLOUR:
        return LoadTrackKeyframes<CColorTrackKey>(r, track, 16, ReadColourKey);
    case TRACK_BOOL:
        return LoadTrackKeyframes<CBoolTrackKey>(r, track, 8, ReadBoolKey);
    case TRACK_STRING:
        return LoadTrackKeyframes<CStringTrackKey>(r, track, 8, ReadStringKey);
    case TRACK_SEQUENCE:
        return LoadTrackKeyframes<CSequenceTrackKey>(r, track, 8,
                                                     ReadIntKey<CSequenceTrackKey, &CSequenceTrackKey::m_sequence>);
    case TRACK_SPRITE_FRAMES:
        return LoadTrackKeyframes<CSpriteFramesTrackKey>(
            r, track, 8, ReadIntKey<CSpriteFramesTrackKey, &CSpriteFramesTrackKey::m_imageIndex>);
    case TRACK_INSTANCE:
        return LoadTrackKeyframes<CInstanceTrackKey>(r, track, 8,
                                                     ReadIntKey<CInstanceTrackKey, &CInstanceTrackKey::m_objectIndex>);
    case TRACK_TEXT:
        return LoadTrackKeyframes<CTextTrackKey>(r, track, 20, ReadTextKey);
    default:
        return true; // clip masks and groups have no keyframes
    }
}

// ---- Track records --------------------------------------------------------------------------

bool ReadTags(CSequenceReader& r, CSequenceBaseTrack* track, int32_t count)
{
    // A tag is one kind word, and only a link carries a second word, the track id. A list of one
    // link and one invisible tag therefore takes 8 + 4 = 12 bytes. A new kind with data needs its
    // own case, or its data would be read as the next tag's kind.
    for (int32_t i = 0; i < count; ++i) {
        int32_t kind = 0;
        if (!r.I32(&kind, "tag runs past the file")) return false;
        switch (kind) {
        case TAG_LINK: {
            int32_t id = 0;
            if (!r.I32(&id, "tag runs past the file")) return false;
            track->SetTag(new TagLink(id));
            break;
        }
        case TAG_INVISIBLE:
            track->SetTag(new TagInvisible());
            break;
        case TAG_DISABLE:
            track->SetTag(new TagDisable());
            break;
        default:
            break; // stands alone and makes no tag
        }
    }
    return true;
}

bool ReadOwnedResources(CSequenceReader& r, CSequenceBaseTrack* track, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const char* type = nullptr;
        if (!r.Text(&type, "resource type lies outside the file")) return false;
        // A resource of another type is passed over with only its type word read; no data is
        // skipped for it.
        if (type == nullptr || std::strcmp(type, kCurveResource) != 0) continue;
        CAnimCurve* curve = AnimCurve_ReadRecord(r, true);
        if (curve == nullptr) return false;
        track->AddOwnedCurve(curve);
    }
    return true;
}

bool ReadSubTracks(CSequenceReader& r, CSequenceBaseTrack* track, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // The depth covers just the recursive call and is restored before the result is tested, so
        // it stays balanced after a fault too. Sequence_LoadTrack checks it on entry, which bounds
        // the recursion however the file nests its tracks.
        ++r.m_depth;
        CSequenceBaseTrack* child = Sequence_LoadTrack(r);
        --r.m_depth;
        if (child == nullptr) return false;
        track->AddSubTrack(child);
    }
    return true;
}

// ---- Sequence records -----------------------------------------------------------------------

// A message or moment keyframe sits at the end when it lies within kMessageSnap before it;
// event keyframes have no length.
template <class TKey, class TReadKey>
bool ReadEventKeyframes(CSequenceReader& r, CSequence* sequence, CKeyFrameStore<TKey*>* store, TReadKey readKey)
{
    int32_t count = 0;
    if (!r.Count(&count, kKeyframeHeaderBytes, "event keyframe count runs past the file")) return false;
    for (int32_t i = 0; i < count; ++i) {
        SKeyframeHeader h;
        if (!ReadKeyframeHeader(r, kEventChannelBytes, &h)) return false;
        float frame = h.frame;
        // Relies on m_length, so the sequence's own fields must be read first. With a length of
        // 60, a frame of 59.9999 becomes 60, while 59.99 stays as it is. Frames at or after the
        // end are not changed.
        if (sequence->m_length > frame && frame > sequence->m_length - kMessageSnap) frame = sequence->m_length;
        // The stored length is read but replaced with 0; stretch and disabled still come from the
        // header.
        if (!ReadKeyframe(r, store, h, frame, 0.0f, readKey)) return false;
    }
    return true;
}

bool ReadBindings(CSequenceReader& r, CSequence* sequence)
{
    int32_t count = 0;
    if (!r.Count(&count, kBindingBytes, "binding count runs past the file")) return false;
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = 0;
        const char* name = nullptr;
        if (!r.I32(&index, "binding runs past the file") || !r.Text(&name, "binding name lies outside the file"))
            return false;
        // The binding has been read in full by now, so skipping it keeps the cursor right. One
        // without a name is not counted either.
        if (name == nullptr || name[0] == '\0') continue;
        ++sequence->m_eventScriptCount;
        // Indices past the seven events name no event: they count and bind nothing.
        if (index >= 0 && index < kBoundEventCount) sequence->BindEventScript({index, name});
    }
    return true;
}

} // namespace

CSequenceBaseTrack* Sequence_LoadTrack(CSequenceReader& r)
{
    // Tested before anything is read, so a record nested too deep costs no allocation and no
    // further recursion.
    if (r.m_depth > kMaxTrackNesting) {
        r.Fail("sub-tracks nest too deep");
        return nullptr;
    }
    const char* typeName = nullptr;
    const char* name = nullptr;
    int32_t subType = 0, traits = 0, creation = 0, tags = 0, resources = 0, children = 0;
    if (!r.Text(&typeName, "track type lies outside the file")) return nullptr;
    // The type is resolved before the other fields are read, so an unknown one is reported by its
    // name and not as a later read error.
    const int32_t type = TrackTypeOf(typeName);
    if (type == 0) {
        r.FailNamed("unknown track type", typeName != nullptr ? typeName : "");
        return nullptr;
    }
    // All three counts stand together at the end of the fixed part, ahead of the lists they
    // describe. The sizes passed are the least each entry can take: 4 bytes for a tag's kind or a
    // resource's type, and a whole fixed part for a sub-track.
    if (!r.Text(&name, "track name lies outside the file") || !r.I32(&subType, "track runs past the file") ||
        !r.I32(&traits, "track runs past the file") || !r.I32(&creation, "track runs past the file") ||
        !r.Count(&tags, 4, "tag count runs past the file") ||
        !r.Count(&resources, 4, "resource count runs past the file") ||
        !r.Count(&children, kTrackRecordBytes, "sub-track count runs past the file"))
        return nullptr;
    // The track is created only once the fixed part has been read without a fault.
    CSequenceBaseTrack* track = SequenceTrack_New(type, true);
    track->SetName(name);
    track->m_subType = subType;
    track->m_traits = traits;
    track->m_creationTrack = creation != 0;
    // This order is the order in the file. Tags also have to precede the keyframes for another
    // reason: a link tag decides, through GetLinkedTrack, which store LoadTrackKeyframes fills.
    if (!ReadTags(r, track, tags) || !ReadOwnedResources(r, track, resources) || !ReadSubTracks(r, track, children) ||
        !LoadKeyframes(r, track))
        return nullptr;
    return track;
}

// Reads the fixed fields, then message events, tracks, event bindings and moment events, in file
// order. Fields go straight into the sequence, so after a fault it is left partly filled and the
// callers report failure. A null sequence or reader counts as success and reads nothing.
bool CSequence::Load(CSequence* sequence, CSequenceReader* reader)
{
    if (sequence == nullptr || reader == nullptr) return true;
    CSequenceReader& r = *reader;
    const char* name = nullptr;
    int32_t xorigin = 0, yorigin = 0;
    if (!r.Text(&name, "name lies outside the file") || !r.I32(&sequence->m_loopmode, "record runs past the file") ||
        !r.F32(&sequence->m_playbackSpeed, "record runs past the file") ||
        !r.I32(&sequence->m_playbackSpeedType, "record runs past the file") ||
        !r.F32(&sequence->m_length, "record runs past the file") || !r.I32(&xorigin, "record runs past the file") ||
        !r.I32(&yorigin, "record runs past the file") || !r.F32(&sequence->m_volume, "record runs past the file"))
        return false;
    sequence->SetName(name);
    // The origin is stored as integers in the file but held as floats, hence the two temporaries.
    sequence->m_xorigin = float(xorigin);
    sequence->m_yorigin = float(yorigin);
    if (!ReadEventKeyframes(r, sequence, sequence->m_messageEventKeyframes, ReadMessageKey)) return false;
    int32_t tracks = 0;
    if (!r.Count(&tracks, kTrackRecordBytes, "track count runs past the file")) return false;
    for (int32_t i = 0; i < tracks; ++i) {
        CSequenceBaseTrack* track = Sequence_LoadTrack(r);
        if (track == nullptr) return false;
        sequence->AddTrack(track);
    }
    // The bindings lie between the tracks and the moment list; the && keeps that order and skips
    // the moments when the bindings fail.
    return ReadBindings(r, sequence) && ReadEventKeyframes(r, sequence, sequence->m_momentKeyframes, ReadMomentKey);
}

CSequence* Sequence_LoadSpriteSequence(uint32_t offset, uint32_t spriteIndex)
{
    char context[48];
    std::snprintf(context, sizeof context, "sprite %u's sequence", spriteIndex);
    // The offset is widened before 4 is added, so one close to the top of the 32-bit range does
    // not wrap. The buffer is large enough for the longest label, 28 characters with a ten-digit
    // index.
    CSequenceReader r("SPRT", context, uint64_t(offset) + 4);
    auto* sequence = new CSequence();
    return CSequence::Load(sequence, &r) ? sequence : nullptr;
}

bool SEQN_Load(uint8_t* payload, uint32_t length, uint8_t* fileStart)
{
    uint32_t count = 0;
    if (!SequenceChunk_Count("SEQN", "sequences", payload, length, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto* sequence = new CSequence();
        // The sequence joins the table before its record is read, so each entry of the chunk takes
        // a slot in chunk order, even an entry without a record. After a later fault, the
        // sequences already added stay in the table.
        if (!g_SequenceManager.AddSequence(sequence)) {
            GameFile_Malformed("SEQN", "sequence %u: no slot in the sequence table", i);
            return false;
        }
        sequence->m_fromData = true;
        // The offsets start 8 bytes into the payload, 4 bytes each: entry 3 is at 8 + 4 * 3 = 20.
        // The product is computed in 64 bits so that a large index cannot wrap.
        const uint32_t offset = GameFile_U32(payload + 8 + 4 * uint64_t(i));
        // An offset of 0 means no record: the sequence stays as constructed but keeps its slot and
        // its m_fromData mark.
        if (offset == 0) continue;
        char context[32];
        std::snprintf(context, sizeof context, "sequence %u", i);
        CSequenceReader r("SEQN", context, offset);
        if (!CSequence::Load(sequence, &r)) return false;
    }
    return true;
}
