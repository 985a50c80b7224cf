// sequence_track.h: tracks, the timed lanes of a sequence. Every track (object kind 10) has
// an id in the manager's track table, a type fixed by its class, a name, tags, sub-tracks
// and the curves embedded in its keys; most classes hold a keyframe store of their key type.
// A link tag makes a track use another track's keyframes.
// Invariants: the track table names a track from its construction until the collector
// releases it; a link is only followed to a track of the same type, and a chain of links
// that comes back to a track already on it ends with no store, so no key is ever read as
// another type and no walk goes on for ever.
#pragma once

#include <cstdint>

#include "platform/hash_map.h"
#include "sequence/keyframe.h"
#include "sequence/sequence_base.h"

class CAnimCurve;
class CSequenceBaseTrack;
class TrackEvalNode;

enum ETrackTagKind : int32_t
{
    TAG_LINK = 0,
    TAG_INVISIBLE = 1,
    TAG_DISABLE = 2,
};

// Tags are plain heap records, owned by their track's tag map.
struct TrackTag
{
    explicit TrackTag(int32_t tagKind) : kind(tagKind) {}
    virtual ~TrackTag() = default;
    int32_t kind;
};

struct TagLink final : TrackTag
{
    explicit TagLink(int32_t trackId) : TrackTag(TAG_LINK), linkedTrackId(trackId) {}
    ~TagLink() override { linkedTrack = nullptr; }
    int32_t linkedTrackId;
    CSequenceBaseTrack* linkedTrack = nullptr; // cached once found
};

struct TagInvisible final : TrackTag
{
    TagInvisible() : TrackTag(TAG_INVISIBLE) {}
};

struct TagDisable final : TrackTag
{
    TagDisable() : TrackTag(TAG_DISABLE) {}
};

using CTrackTagMap = CHashMap<int32_t, TrackTag*, SHashInt>;

// The next id a new track takes.
extern int32_t g_TrackIdCounter;

// Puts the track at the front of a list of tracks linked through m_next and m_prev (a
// sequence's tracks or a track's sub-tracks); the owner gets the write barrier.
void SequenceTrack_PushFront(KVObjectBase* owner, CSequenceBaseTrack** first, CSequenceBaseTrack** last,
                             CSequenceBaseTrack* track);

class CSequenceBaseTrack : public CSequenceBaseClass
{
  public:
    CSequenceBaseTrack();
    ~CSequenceBaseTrack() override;
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    void Free(bool keepSmallMap) override;
    void ReleaseWeakRefs() override;

    // Gives the track its script class; whoever makes a track calls it afterwards.
    virtual void InitScriptObject();
    // The address of the track's store pointer; null for the classes without a store.
    virtual IKeyframeStore** GetKeyframeStoreSlot() { return nullptr; }
    IKeyframeStore* GetKeyframeStore()
    {
        IKeyframeStore** slot = GetKeyframeStoreSlot();
        return slot != nullptr ? *slot : nullptr;
    }
    // Attaches a store (its key type must be the track's) through the write barrier.
    void SetKeyframeStore(IKeyframeStore* store);

    // The track becomes the first of this track's sub-tracks, and this its parent.
    void AddSubTrack(CSequenceBaseTrack* track);
    void AddOwnedCurve(CAnimCurve* curve);
    // Stores a tag, replacing (and deleting) an earlier one of its kind.
    void SetTag(TrackTag* tag);
    bool HasTag(int32_t kind) const;
    bool IsVisible() const { return !HasTag(TAG_INVISIBLE); }
    bool IsEnabled() const { return !HasTag(TAG_DISABLE); }
    void SetVisible(bool visible) { SetTagAbsent(TAG_INVISIBLE, visible); }
    void SetEnabled(bool enabled) { SetTagAbsent(TAG_DISABLE, enabled); }
    // The track a link tag names, once it is in the track table; null without a link.
    CSequenceBaseTrack* GetLinkedTrack();
    // The store of the track that this one's links lead to (its own without a link); links
    // to tracks of another type are not followed; null for a chain that comes back.
    IKeyframeStore* GetLinkedKeyframeStore();
    // The last track of the chain of links of the same type (this one without a link);
    // null for a chain that comes back.
    CSequenceBaseTrack* GetLinkedChainEnd();
    // Parameter sub-tracks (types 3 to 6) carry a node value of their kind (m_subType).
    bool IsParameterTrack() const { return m_type >= TRACK_REAL && m_type <= TRACK_STRING; }
    // The parameter sub-tracks' values at the head into the node, for the parameter bits of
    // `mask` (track_eval.cpp).
    void EvaluateParameters(float head, float length, TrackEvalNode* node, uint32_t mask);
    // A channel of the track at the end of its links, read with that track's evaluate
    // operation (real and colour tracks); false for anything else or no value.
    bool EvaluateLinked(int32_t channel, float position, float length, void* out);
    int32_t GetNumKeyframes();
    // The first owned curve with that id; null when none.
    CAnimCurve* FindOwnedCurve(int32_t curveId) const;
    void SetName(const char* name);
    // subType from the name, by the table of built-in names (case-insensitive); 0 otherwise.
    void SetBuiltinNameFromName();

    int32_t m_id;
    int32_t m_type = 0;
    char* m_name = nullptr; // owned
    int32_t m_subType = 0;
    int32_t m_traits = 0;
    bool m_creationTrack = false;
    CAnimCurve** m_ownedCurves = nullptr; // owned array; the curves are also in the curve table
    int32_t m_ownedCurveCount = 0;
    int32_t m_ownedCurveCapacity = 0;
    CSequenceBaseTrack* m_parent = nullptr;
    CSequenceBaseTrack* m_firstChild = nullptr;
    CSequenceBaseTrack* m_lastChild = nullptr;
    CTrackTagMap* m_tags = nullptr; // made with the first tag
    CSequenceBaseTrack* m_next = nullptr;
    CSequenceBaseTrack* m_prev = nullptr;

  private:
    void ReleaseOwnedCurves();
    // Removes (and deletes) the flag tag of that kind, or adds one.
    void SetTagAbsent(int32_t kind, bool absent);
};

// A track class with a keyframe store of key type TKey.
template <class TKey> class CSequenceKeyTrack : public CSequenceBaseTrack
{
  public:
    IKeyframeStore** GetKeyframeStoreSlot() override { return &m_keyframeStore; }
    CKeyFrameStore<TKey*>* Store() { return KeyframeStore_As<TKey>(m_keyframeStore); }

    IKeyframeStore* m_keyframeStore = nullptr;
};

class CSequenceGraphicTrack final : public CSequenceKeyTrack<CGraphicTrackKey>
{
};
class CSequenceAudioTrack final : public CSequenceKeyTrack<CAudioTrackKey>
{
};
class CSequenceBoolTrack final : public CSequenceKeyTrack<CBoolTrackKey>
{
};
class CSequenceStringTrack final : public CSequenceKeyTrack<CStringTrackKey>
{
};
class CSequenceSequenceTrack final : public CSequenceKeyTrack<CSequenceTrackKey>
{
};
class CSequenceInstanceTrack final : public CSequenceKeyTrack<CInstanceTrackKey>
{
};
class CSequenceTextTrack final : public CSequenceKeyTrack<CTextTrackKey>
{
};

class CSequenceSpriteFramesTrack final : public CSequenceKeyTrack<CSpriteFramesTrackKey>
{
  public:
    // The image index shown at a head position of the track's own store: interpolated
    // towards the next keyframe's image; -1 when no keyframe with a key covers it.
    float GetImageIndex(float position);
};

class CSequenceClipMaskTrack final : public CSequenceBaseTrack
{
  public:
    void InitScriptObject() override;
};
class CSequenceClipMask_MaskTrack final : public CSequenceBaseTrack
{
};
class CSequenceClipMask_SubjectTrack final : public CSequenceBaseTrack
{
};
class CSequenceGroupTrack final : public CSequenceBaseTrack
{
};

// The key type a track type's store holds; 0 for the types without a store.
int32_t SequenceTrack_KeyType(int32_t type);
// A new track of that type with its class's script object, given an empty store when its
// class has one and `withStore`; null for a type that names no track class.
CSequenceBaseTrack* SequenceTrack_New(int32_t type, bool withStore);
// The built-in name number of a name (the subType table); 0 for null or no match.
int32_t SequenceTrack_BuiltinName(const char* name);
