// sequence_track.cpp: see sequence_track.h.
#include "sequence/sequence_track.h"

#include <cfloat>
#include <strings.h>

#include "platform/memory_manager.h"
#include "sequence/anim_curve.h"
#include "sequence/parameter_track.h"
#include "sequence/sequence_classes.h"
#include "sequence/sequence_manager.h"

// Builds tracks, ties them to their curves, tags and sub-tracks, and resolves which keyframes they
// play. A track enters the manager's table in its constructor and leaves it in ReleaseOwnedCurves,
// which both Free and ReleaseWeakRefs call. SequenceTrack_New sets the type before it attaches a
// store, because SetKeyframeStore checks the store against that type. Keyframe queries follow link
// tags to the end of the chain and use the store found there, while GetImageIndex reads the
// track's own store.
int32_t g_TrackIdCounter = 0;

namespace {

struct SBuiltinName
{
    const char* name;
    int32_t subType;
};

// Several names may share a number (rotation and image_angle are both 8, frameSize and frame_size
// both 20), so a number does not lead back to one name.
constexpr SBuiltinName kBuiltinNames[] = {
    {"position", 14},         {"scale", 15},
    {"gain", 5},              {"pitch", 6},
    {"falloff", 7},           {"rotation", 8},
    {"blend_add", 9},         {"blend_multiply", 10},
    {"mask", 12},             {"subject", 13},
    {"origin", 16},           {"image_speed", 17},
    {"image_index", 18},      {"image_angle", 8},
    {"image_blend", 10},      {"frameSize", 20},
    {"frame_size", 20},       {"characterSpacing", 21},
    {"character_spacing", 21}, {"lineSpacing", 22},
    {"line_spacing", 22},     {"paragraphSpacing", 23},
    {"paragraph_spacing", 23},
};

// The capacity doubles from 1, so it passes through powers of two; doubling 2^30 would give 2^31,
// one more than int32_t can hold.
constexpr int32_t kMaxOwnedCurves = 1 << 30;

void DeleteTag(int32_t, TrackTag* tag)
{
    delete tag;
}

} // namespace

int32_t SequenceTrack_BuiltinName(const char* name)
{
    if (name == nullptr) return 0;
    for (const SBuiltinName& entry : kBuiltinNames)
        if (strcasecmp(entry.name, name) == 0) return entry.subType;
    return 0;
}

// The track is in the manager's table before its type is known: m_type is still 0 here and is set
// by SequenceTrack_New.
CSequenceBaseTrack::CSequenceBaseTrack() : m_id(g_TrackIdCounter++)
{
    m_objectKind = OBJECT_KIND_SEQUENCE_TRACK;
    g_SequenceManager.AddTrack(this);
}

CSequenceBaseTrack::~CSequenceBaseTrack()
{
    // Only the array of pointers goes here; the curves are destroyed earlier, in
    // ReleaseOwnedCurves.
    MemoryManager::Free(m_ownedCurves);
    delete m_tags; // its deleter deletes every tag
    Sequence_FreeText(m_name);
}

void CSequenceBaseTrack::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::Track);
}

bool CSequenceBaseTrack::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    for (int32_t i = 0; i < m_ownedCurveCount; ++i)
        if (m_ownedCurves[i] != nullptr) m_ownedCurves[i]->PushToMarkStack(false);
    if (m_parent != nullptr) m_parent->PushToMarkStack(false);
    for (CSequenceBaseTrack* child = m_firstChild; child != nullptr; child = child->m_next)
        child->PushToMarkStack(false);
    // Siblings are pushed forwards only; the earlier ones are reached through the parent, if there
    // is one, which pushes its whole child list.
    for (CSequenceBaseTrack* next = m_next; next != nullptr; next = next->m_next)
        next->PushToMarkStack(false);
    // This is the store at the end of the links, so a track without a link pushes its own. The
    // linked track pushed next is just the first step of the chain and pushes its own link when it
    // is marked.
    if (IKeyframeStore* store = GetLinkedKeyframeStore()) store->PushToMarkStack(false);
    if (CSequenceBaseTrack* linked = GetLinkedTrack()) linked->PushToMarkStack(false);
    return true;
}

void CSequenceBaseTrack::ReleaseOwnedCurves()
{
    for (int32_t i = 0; i < m_ownedCurveCount; ++i)
        if (m_ownedCurves[i] != nullptr) g_AnimCurveManager.DestroyCurve(m_ownedCurves[i]);
    g_SequenceManager.RemoveTrack(this);
}

void CSequenceBaseTrack::ReleaseWeakRefs()
{
    ReleaseOwnedCurves();
    KVObjectBase::ReleaseWeakRefs();
}

void CSequenceBaseTrack::Free(bool keepSmallMap)
{
    // Must come before the delete, since it walks the curve array that the destructor frees.
    ReleaseOwnedCurves();
    FreeProperties(keepSmallMap);
    delete this;
}

void CSequenceBaseTrack::SetKeyframeStore(IKeyframeStore* store)
{
    IKeyframeStore** slot = GetKeyframeStoreSlot();
    // A class without a store has no slot, and a null store detaches the present one. Any other
    // store must match m_type, so the type has to be set first; a mismatch is dropped without a
    // report.
    if (slot == nullptr || (store != nullptr && store->m_keyType != SequenceTrack_KeyType(m_type))) return;
    *slot = store;
    GC_WriteBarrier(this, store);
}

void SequenceTrack_PushFront(KVObjectBase* owner, CSequenceBaseTrack** first, CSequenceBaseTrack** last,
                             CSequenceBaseTrack* track)
{
    // The test is on the last pointer alone, so first and last must be both null or both set.
    // Pushing A and then B gives first B and last A, with B's m_next at A and A's m_prev at B. A
    // track still in another list must be unlinked beforehand, as its links are overwritten here.
    if (*last != nullptr) {
        track->m_next = *first;
        (*first)->m_prev = track;
    } else {
        *last = track;
        track->m_next = nullptr;
    }
    *first = track;
    track->m_prev = nullptr;
    GC_WriteBarrier(owner, track);
}

void CSequenceBaseTrack::AddSubTrack(CSequenceBaseTrack* track)
{
    if (track == nullptr) return;
    track->m_parent = this;
    SequenceTrack_PushFront(this, &m_firstChild, &m_lastChild, track);
}

void CSequenceBaseTrack::AddOwnedCurve(CAnimCurve* curve)
{
    if (curve == nullptr) return;
    if (m_ownedCurveCount == m_ownedCurveCapacity) {
        if (m_ownedCurveCapacity >= kMaxOwnedCurves) {
            MemoryManager::ReportFailure(uint64_t(m_ownedCurveCapacity) * 2 * sizeof(CAnimCurve*));
            return;
        }
        // Capacities run 1, 2, 4, 8: a fifth curve finds 4 slots full and grows the array to 8.
        const int32_t capacity = m_ownedCurveCapacity == 0 ? 1 : m_ownedCurveCapacity * 2;
        auto* grown = static_cast<CAnimCurve**>(
            MemoryManager::Realloc(m_ownedCurves, sizeof(CAnimCurve*) * size_t(capacity), __FILE__, __LINE__));
        // The members change only after the growth has succeeded; on failure the count stays as it
        // was and the curve is not recorded.
        if (grown == nullptr) return;
        m_ownedCurves = grown;
        m_ownedCurveCapacity = capacity;
    }
    m_ownedCurves[m_ownedCurveCount++] = curve;
    GC_WriteBarrier(this, curve);
}

void CSequenceBaseTrack::SetTag(TrackTag* tag)
{
    if (m_tags == nullptr) {
        // The deleter is set before the first insert, so that a tag which is later replaced or
        // removed is deleted by the map.
        m_tags = new CTrackTagMap(8);
        m_tags->SetDeleter(DeleteTag);
    }
    m_tags->Insert(tag->kind, tag);
}

bool CSequenceBaseTrack::HasTag(int32_t kind) const
{
    return m_tags != nullptr && m_tags->Find(kind) != nullptr;
}

void CSequenceBaseTrack::SetTagAbsent(int32_t kind, bool absent)
{
    // Returns when the tag is already in the wanted state. SetVisible(true) asks for TAG_INVISIBLE
    // to be absent, so there is work only if the tag is there; that also means m_tags is not null
    // at the Remove below.
    if (absent != HasTag(kind)) return;
    if (absent)
        m_tags->Remove(kind);
    else if (kind == TAG_INVISIBLE)
        SetTag(new TagInvisible());
    else
        SetTag(new TagDisable());
}

CSequenceBaseTrack* CSequenceBaseTrack::GetLinkedTrack()
{
    if (m_tags == nullptr) return nullptr;
    TrackTag** tag = m_tags->Find(TAG_LINK);
    if (tag == nullptr) return nullptr;
    // The cast rests on the rule that only a TagLink is stored under TAG_LINK.
    auto* link = static_cast<TagLink*>(*tag);
    // A lookup that finds nothing leaves the cache null, so the next call searches again and a
    // link to a track made later still resolves.
    if (link->linkedTrack == nullptr) {
        link->linkedTrack = g_SequenceManager.FindTrack(link->linkedTrackId);
        GC_WriteBarrier(this, link->linkedTrack);
    }
    return link->linkedTrack;
}

// Floyd's two walkers: the fast one meeting the slow one means the chain comes back.
CSequenceBaseTrack* CSequenceBaseTrack::GetLinkedChainEnd()
{
    // Each step is compared with the type of the track the walk began at; a link to another type
    // counts as the end of the chain.
    auto step = [this](CSequenceBaseTrack* t) -> CSequenceBaseTrack* {
        CSequenceBaseTrack* next = t != nullptr ? t->GetLinkedTrack() : nullptr;
        return next != nullptr && next->m_type == m_type ? next : nullptr;
    };
    CSequenceBaseTrack* slow = this;
    CSequenceBaseTrack* fast = this;
    // For A to B to C without a further link, fast reaches C in one turn and the next turn returns
    // C. For A to B and back to A, slow and fast meet at A in the second turn and the result is
    // null. A track linked to itself is caught in the first turn.
    for (;;) {
        CSequenceBaseTrack* next = step(fast);
        if (next == nullptr) return fast;
        fast = step(next);
        if (fast == nullptr) return next;
        slow = step(slow);
        if (slow == fast) return nullptr;
    }
}

IKeyframeStore* CSequenceBaseTrack::GetLinkedKeyframeStore()
{
    CSequenceBaseTrack* end = GetLinkedChainEnd();
    return end != nullptr ? end->GetKeyframeStore() : nullptr;
}

int32_t CSequenceBaseTrack::GetNumKeyframes()
{
    IKeyframeStore* store = GetLinkedKeyframeStore();
    return store != nullptr ? store->GetNumKeyframes() : 0;
}

CAnimCurve* CSequenceBaseTrack::FindOwnedCurve(int32_t curveId) const
{
    for (int32_t i = 0; i < m_ownedCurveCount; ++i)
        if (m_ownedCurves[i] != nullptr && m_ownedCurves[i]->m_id == curveId) return m_ownedCurves[i];
    return nullptr;
}

void CSequenceBaseTrack::SetName(const char* name)
{
    // The copy is made before the old text is freed, so a name that points into m_name itself
    // still works.
    char* copy = Sequence_CopyText(name);
    Sequence_FreeText(m_name);
    m_name = copy;
}

void CSequenceBaseTrack::SetBuiltinNameFromName()
{
    // Call it after SetName; a name outside the table puts m_subType back to 0.
    m_subType = SequenceTrack_BuiltinName(m_name);
}

// ---- Sprite frames ---------------------------------------------------------------------------

float CSequenceSpriteFramesTrack::GetImageIndex(float x)
{
    CKeyFrameStore<CSpriteFramesTrackKey*>* store = Store();
    const int32_t n = store != nullptr ? store->m_count : 0;
    Keyframe<CSpriteFramesTrackKey*>* const* keys = n > 0 ? store->m_keyframes : nullptr;
    // A stretch keyframe's span is the next keyframe's frame itself, not the distance to it.
    auto covers = [&](int32_t i) {
        const Keyframe<CSpriteFramesTrackKey*>* k = keys[i];
        // Stretch keyframes at 4 and 10 make the first cover 4 up to 14. Ranges can thus overlap,
        // and the first covering keyframe the search tries is the one used.
        const float span = !k->m_stretch ? k->m_length : (i + 1 < n ? keys[i + 1]->m_frame : FLT_MAX);
        return x >= k->m_frame && x < k->m_frame + span;
    };
    int32_t current = -1;
    if (n > 0) {
        int32_t mid = n / 2;
        if (n > 1) {
            // The search needs the keyframes sorted by m_frame. It stops when mid reaches lo
            // without having tested that entry, hence the extra test after the loop: with 4
            // keyframes and x before the second, mid goes 2, 1, 0 and entry 0 is tried there.
            int32_t lo = 0, hi = n;
            while (lo != mid && current < 0) {
                if (covers(mid))
                    current = mid;
                else if (x < keys[mid]->m_frame)
                    hi = mid;
                else
                    lo = mid;
                if (current < 0) mid = (lo + hi) / 2;
            }
        }
        if (current < 0 && covers(mid)) current = mid;
    }
    if (current < 0) return -1.0f;
    const Keyframe<CSpriteFramesTrackKey*>* r = keys[current];
    const Keyframe<CSpriteFramesTrackKey*>* q = current + 1 < n ? keys[current + 1] : nullptr;
    const CSpriteFramesTrackKey* rKey = r->GetFirstKey();
    const CSpriteFramesTrackKey* qKey = q != nullptr ? q->GetFirstKey() : nullptr;
    // With image 2 at frame 10 and image 6 at frame 20, x = 15 gives 2 + 0.5 * 4 = 4.
    if (rKey != nullptr && qKey != nullptr)
        return float(rKey->m_imageIndex) +
               (x - r->m_frame) / (q->m_frame - r->m_frame) * float(qKey->m_imageIndex - rKey->m_imageIndex);
    // Without a key to move towards, the index rises by one image over the keyframe's length:
    // image 3 at frame 10 with length 4 gives 3.5 at x = 12. A length of 0 is taken as 1 to avoid
    // dividing by zero.
    if (rKey != nullptr) {
        float end = r->m_frame + r->m_length;
        if (end == r->m_frame) end += 1.0f;
        return float(rKey->m_imageIndex) + (x - r->m_frame) / (end - r->m_frame);
    }
    if (qKey != nullptr) return float(qKey->m_imageIndex);
    return -1.0f;
}

void CSequenceClipMaskTrack::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::ClipMaskTrack);
}

// ---- Track classes by type ------------------------------------------------------------------

int32_t SequenceTrack_KeyType(int32_t type)
{
    switch (type) {
    case TRACK_GRAPHIC:
    case TRACK_AUDIO:
    case TRACK_REAL:
    case TRACK_COLOUR:
    case TRACK_BOOL:
    case TRACK_STRING:
    case TRACK_SEQUENCE:
    case TRACK_SPRITE_FRAMES:
    case TRACK_INSTANCE:
    case TRACK_TEXT:
        return type;
    // The clip mask types and the group type land here, as do unknown numbers; 0 tells
    // SequenceTrack_New to attach no store.
    default:
        return 0;
    }
}

CSequenceBaseTrack* SequenceTrack_New(int32_t type, bool withStore)
{
    CSequenceBaseTrack* track = nullptr;
    switch (type) {
    case TRACK_GRAPHIC: track = new CSequenceGraphicTrack(); break;
    case TRACK_AUDIO: track = new CSequenceAudioTrack(); break;
    case TRACK_REAL: track = new CSequenceRealTrack(); break;
    case TRACK_COLOUR: track = new CSequenceColorTrack(); break;
    case TRACK_BOOL: track = new CSequenceBoolTrack(); break;
    case TRACK_STRING: track = new CSequenceStringTrack(); break;
    case TRACK_SEQUENCE: track = new CSequenceSequenceTrack(); break;
    case TRACK_CLIPMASK: track = new CSequenceClipMaskTrack(); break;
    case TRACK_CLIPMASK_MASK: track = new CSequenceClipMask_MaskTrack(); break;
    case TRACK_CLIPMASK_SUBJECT: track = new CSequenceClipMask_SubjectTrack(); break;
    case TRACK_GROUP: track = new CSequenceGroupTrack(); break;
    case TRACK_SPRITE_FRAMES: track = new CSequenceSpriteFramesTrack(); break;
    case TRACK_INSTANCE: track = new CSequenceInstanceTrack(); break;
    case TRACK_TEXT: track = new CSequenceTextTrack(); break;
    default: return nullptr;
    }
    track->m_type = type;
    if (withStore && SequenceTrack_KeyType(type) != 0) track->SetKeyframeStore(KeyframeStore_New(type));
    track->InitScriptObject();
    return track;
}
