// keyframe.cpp: see keyframe.h.
#include "sequence/keyframe.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "platform/memory_manager.h"
#include "sequence/anim_curve.h"
#include "sequence/keyframe_view.h"
#include "sequence/sequence_classes.h"
#include "sequence/struct_init.h"

namespace {

constexpr int32_t kMaxCapacity = 1 << 30; // doubling stops here, before an int32 wraps

} // namespace

// ---- Keyframe -------------------------------------------------------------------------------

template <class T> Keyframe<T>::Keyframe() : m_channels(new ChannelMap(1))
{
    // The initializer list has already made a map, so the methods here read m_channels without a
    // null check; a map passed to SetChannels must not be null for the same reason.
    m_objectKind = OBJECT_KIND_KEYFRAME;
    Keyframe_InitScriptObject(this);
}

// Frees the map alone. The keys in it are garbage collected objects that MarkForGC keeps alive
// while the keyframe is reached.
template <class T> Keyframe<T>::~Keyframe()
{
    delete m_channels;
}

// When the base call returns false the keys are not visited. Otherwise they go on the mark stack
// to be handled later, so the marking does not recurse from here into the keys.
template <class T> bool Keyframe<T>::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    for (int i = 0; i < m_channels->Capacity(); ++i)
        if (m_channels->IsUsed(i) && m_channels->Slot(i).value != nullptr)
            m_channels->Slot(i).value->PushToMarkStack(false);
    return true;
}

// Raises the keyframe's stamp to the newest one among its changed keys. `since` keeps the stamp
// from entry while m_changeStamp climbs, so each key is asked about the same moment whatever the
// cell order: from stamp 5, changed keys at 9 and 7 leave it at 9.
template <class T> void Keyframe<T>::Update()
{
    const int32_t since = m_changeStamp;
    for (int i = 0; i < m_channels->Capacity(); ++i) {
        if (!m_channels->IsUsed(i)) continue;
        Key* key = m_channels->Slot(i).value;
        if (key != nullptr && key->ChangedSince(since) && key->m_changeStamp > m_changeStamp)
            m_changeStamp = key->m_changeStamp;
    }
}

// A real keyframe changes with the curves of the table that its keys name, not with the
// keys themselves; embedded curves are not asked.
template <> void Keyframe<CRealTrackKey*>::Update()
{
    const int32_t since = m_changeStamp;
    for (int i = 0; i < m_channels->Capacity(); ++i) {
        if (!m_channels->IsUsed(i) || m_channels->Slot(i).value == nullptr) continue;
        // A key whose m_curve names no curve in the table gets null here and adds nothing to the
        // stamp.
        CAnimCurve* curve = g_AnimCurveManager.GetCurve(m_channels->Slot(i).value->m_curve);
        if (curve != nullptr && curve->ChangedSince(since) && curve->m_changeStamp > m_changeStamp)
            m_changeStamp = curve->m_changeStamp;
    }
}

// The cells lie in hash order, so the key returned need not be the one with the lowest channel
// number.
template <class T> T Keyframe<T>::GetFirstKey() const
{
    for (int i = 0; i < m_channels->Capacity(); ++i)
        if (m_channels->IsUsed(i)) return m_channels->Slot(i).value;
    return nullptr;
}

template <class T> T Keyframe<T>::GetKey(int32_t channel) const
{
    T* key = m_channels->Find(channel);
    return key != nullptr ? *key : nullptr;
}

// The old map is deleted first, so the argument must be another map, made with new, that nobody
// else will delete. No write barrier is raised here: AddKeyframe and SetChannelsOf raise one for
// each key themselves.
template <class T> void Keyframe<T>::SetChannels(ChannelMap* channels)
{
    delete m_channels;
    m_channels = channels;
}

// ---- Stores ---------------------------------------------------------------------------------

IKeyframeStore::IKeyframeStore(int32_t keyType) : m_keyType(keyType)
{
    m_objectKind = OBJECT_KIND_KEYFRAME_STORE;
    Struct_InitObject(this);
    m_className = "SequenceKeyframeStore";
}

// The key class's own type number goes to the base as m_keyType. KeyframeStore_As and VisitStore
// pick the static_cast by that number, so it has to match T.
template <class T> CKeyFrameStore<T>::CKeyFrameStore() : IKeyframeStore(Key::kKeyType)
{
    KeyframeStore_AddKeyframesProperty(this);
}

// Frees the pointer array but none of the keyframes, which belong to the garbage collector.
template <class T> CKeyFrameStore<T>::~CKeyFrameStore()
{
    MemoryManager::Free(m_keyframes);
    m_count = 0;
}

template <class T> bool CKeyFrameStore<T>::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    // Runs to m_count and not to m_capacity, because the slots past the count hold nothing valid.
    for (int32_t i = 0; i < m_count; ++i)
        if (m_keyframes[i] != nullptr) m_keyframes[i]->PushToMarkStack(false);
    return true;
}

template <class T> void CKeyFrameStore<T>::Update()
{
    const int32_t since = m_changeStamp;
    for (int32_t i = 0; i < m_count; ++i) {
        Keyframe<T>* keyframe = m_keyframes[i];
        if (keyframe != nullptr && keyframe->ChangedSince(since) && keyframe->m_changeStamp > m_changeStamp)
            m_changeStamp = keyframe->m_changeStamp;
    }
}

// Everything that can fail comes before the keyframe is made, so a false return leaves the store's
// contents alone and the map with the caller. Adding frame 15 to frames 0, 10, 20 finds place 2,
// moves one pointer up and gives 0, 10, 15, 20.
template <class T>
bool CKeyFrameStore<T>::AddKeyframe(float frame, float length, bool stretch, bool disabled,
                                    typename Keyframe<T>::ChannelMap* channels)
{
    int32_t at = m_count;
    // `at` equal to m_count means no later frame has been met yet, so the first one met fixes the
    // place. The loop still goes on to the end, which catches an equal frame even where the frames
    // are not in order.
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_keyframes[i]->m_frame == frame) return false;
        if (at == m_count && m_keyframes[i]->m_frame > frame) at = i;
    }
    if (m_count == m_capacity) {
        // Capacities run 1, 2, 4 and so on up to the limit. The size for the failure report is
        // worked out in 64 bits, as twice the limit no longer fits an int32.
        if (m_capacity >= kMaxCapacity) {
            MemoryManager::ReportFailure(uint64_t(m_capacity) * 2 * sizeof(Keyframe<T>*));
            return false;
        }
        const int32_t capacity = m_capacity == 0 ? 1 : m_capacity * 2;
        auto* grown = static_cast<Keyframe<T>**>(
            MemoryManager::Realloc(m_keyframes, sizeof(Keyframe<T>*) * size_t(capacity), __FILE__, __LINE__));
        // m_keyframes is replaced only once the new array is known to exist; assigning the result
        // directly would lose the old array on failure.
        if (grown == nullptr) return false;
        m_keyframes = grown;
        m_capacity = capacity;
    }
    auto* keyframe = new Keyframe<T>();
    keyframe->m_frame = frame;
    keyframe->m_length = length;
    keyframe->m_stretch = stretch;
    keyframe->m_disabled = disabled;
    // This also deletes the empty map that the constructor made. From here on the keyframe owns
    // the caller's map.
    keyframe->SetChannels(channels);
    for (int i = 0; i < channels->Capacity(); ++i)
        if (channels->IsUsed(i)) GC_WriteBarrier(keyframe, channels->Slot(i).value);
    // Source and target overlap by all but one slot, hence memmove. When the keyframe goes at the
    // end, zero bytes are moved.
    std::memmove(m_keyframes + at + 1, m_keyframes + at, sizeof(Keyframe<T>*) * size_t(m_count - at));
    m_keyframes[at] = keyframe;
    ++m_count;
    GC_WriteBarrier(this, keyframe);
    keyframe->MarkChanged();
    MarkChanged();
    return true;
}

// ---- Searches -------------------------------------------------------------------------------

namespace {

// The last of the n keyframes whose frame is at or before x (before it when not
// `inclusive`); 0 when none is. The frames are sorted; the search stays in bounds whatever
// they hold.
template <class T> int32_t LastFrameBefore(Keyframe<T>* const* keyframes, int32_t n, float x, bool inclusive)
{
    // Finds the first keyframe past x, then steps back one. With frames 0, 10, 20 and x = 10, the
    // inclusive search stops at lo = 2 and gives 1; the exclusive one stops at lo = 1 and gives 0.
    int32_t lo = 0, hi = n;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const float frame = keyframes[mid]->m_frame;
        if (inclusive ? frame <= x : frame < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    // A result of 0 can also mean that no keyframe qualified, so a caller has to rule that case
    // out itself, as FindKeyframeRange does for its upper bound with the test against the head.
    return lo > 0 ? lo - 1 : 0;
}

} // namespace

template <class T>
bool CKeyFrameStore<T>::FindKeyframeRange(float from, float to, int32_t* first, int32_t* last, float direction,
                                          bool inclusiveEnd, float end) const
{
    const int32_t n = m_count;
    if (n <= 0) return false;
    const float lo = std::min(from, to), hi = std::max(from, to);
    // A direction of exactly 0 is treated as backwards.
    const bool forwards = direction > 0.0f;
    const bool loIn = forwards || (inclusiveEnd && lo == 0.0f);
    const bool hiIn = !forwards || (inclusiveEnd && hi == end);
    const Keyframe<T>* head = m_keyframes[0];
    const Keyframe<T>* tail = m_keyframes[n - 1];
    if (hi < head->m_frame || (hi == head->m_frame && !hiIn)) return false;
    const float tailEnd = tail->m_frame + tail->m_length;
    if (!tail->m_stretch && (tailEnd < lo || (tailEnd == lo && !loIn))) return false;
    // Keyframe a starts at or before lo but may have ended by then, in which case the next one is
    // the first candidate. With keyframes of length 1 at 0 and 10, moving forwards from 5 to 10
    // gives a = 1 and b = 0, so nothing is found; moving on from 10 to 15 gives a = b = 1. A
    // keyframe on the shared bound thus goes to the move that starts there.
    int32_t a = LastFrameBefore(m_keyframes, n, lo, true);
    const float aEnd = m_keyframes[a]->m_frame + m_keyframes[a]->m_length;
    if (aEnd < lo || (aEnd == lo && !loIn)) ++a;
    const int32_t b = LastFrameBefore(m_keyframes, n, hi, hiIn);
    // Both bounds fall into a gap between two keyframes.
    if (a > b) return false;
    *first = from <= to ? a : b;
    *last = from <= to ? b : a;
    return true;
}

template <class T>
bool CKeyFrameStore<T>::GetKeyframesCrossed(int32_t mode, float rate, float length, float from, float to, float d,
                                            int32_t firsts[2], int32_t lasts[2], bool inclusiveEnd,
                                            bool wrapped) const
{
    // FindKeyframeRange writes its outputs on success only, so a leg that finds nothing, or is not
    // searched, keeps its -1.
    firsts[0] = lasts[0] = firsts[1] = lasts[1] = -1;
    bool found = false;
    auto range = [&](int32_t slot, float a, float b, float direction, bool inclusive, float end) {
        found |= FindKeyframeRange(a, b, &firsts[slot], &lasts[slot], direction, inclusive, end);
    };
    switch (mode) {
    case 0:
        range(0, from, to, d, inclusiveEnd, length);
        break;
    case 1:
        // `wrapped` has to be asked as well as the order of the two positions: a large move can
        // pass the end and still land beyond its start. In a sequence 100 long, a wrapped move
        // from 10 to 20 is searched as 10 to 100 and then 0 to 20.
        if (!wrapped && (d > 0.0f ? from <= to : to <= from)) {
            range(0, from, to, d, inclusiveEnd, length);
        } else if (d > 0.0f) {
            // With inclusiveEnd, a move that ends at `length` already takes in a keyframe placed
            // there, so a move that starts there leaves this leg out.
            if (!(inclusiveEnd && from == length)) range(0, from, length, d, inclusiveEnd, length);
            range(1, 0.0f, to, d, inclusiveEnd, length);
        } else {
            if (!(inclusiveEnd && from == 0.0f)) range(0, from, 0.0f, d, inclusiveEnd, length);
            range(1, length, to, d, inclusiveEnd, length);
        }
        break;
    case 2: {
        // A move a little shorter than a whole step still counts as plain; a shorter one
        // means the head bounced.
        const float step = rate > 0.0f ? 1.0f / rate : 0.0f;
        // With a step of 10, a head at 4 that runs down, turns at 0 and ends at 6 has moved only
        // 2, less than 9.9, so it is searched as 4 to 0 and then 0 to 6. A rate of 0 or less makes
        // the step 0, and then each move in the right order counts as plain.
        if (d > 0.0f) {
            if (!wrapped && from <= to && to - from >= 0.99f * step) {
                range(0, from, to, d, false, -1.0f);
            } else { // turned at 0
                // The first leg ran the other way, hence -d. Going backwards leaves out the lower
                // bound, so a zero length keyframe at 0 is taken by the second leg alone. The -1
                // is not looked at, because inclusive is false.
                if (!(inclusiveEnd && from <= 0.0f)) range(0, from, 0.0f, -d, false, -1.0f);
                range(1, 0.0f, to, d, inclusiveEnd, length);
            }
        } else if (!wrapped && to <= from && from - to >= 0.99f * step) {
            range(0, from, to, d, false, -1.0f);
        } else { // turned at the end
            if (!(inclusiveEnd && length <= from)) range(0, from, length, -d, false, -1.0f);
            range(1, length, to, d, inclusiveEnd, length);
        }
        break;
    }
    default:
        break;
    }
    return found;
}

// Binary search over half-open spans. With frames 0, 10, 20 of length 5, position 12 is held by
// keyframe 1 at the first probe; position 7 narrows down to keyframe 0, whose span ended at 5, and
// gives -1.
template <class T> int32_t CKeyFrameStore<T>::FindKeyframeAt(float x, float end) const
{
    const int32_t n = m_count;
    if (n <= 0) return -1;
    auto span = [&](int32_t i) {
        const Keyframe<T>* k = m_keyframes[i];
        if (!k->m_stretch) return k->m_length;
        return i + 1 < n ? m_keyframes[i + 1]->m_frame - k->m_frame : FLT_MAX;
    };
    auto holds = [&](int32_t i) { return m_keyframes[i]->m_frame <= x && x < m_keyframes[i]->m_frame + span(i); };
    int32_t lo = 0, hi = n, mid = n / 2;
    while (mid != lo) {
        if (holds(mid)) return mid;
        if (x < m_keyframes[mid]->m_frame)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    }
    // The loop stops as soon as mid equals lo, before testing that index, so it is tested here.
    // This is also the only test made when the store has one keyframe.
    if (holds(mid)) return mid;
    // A last keyframe at 90 with length 10 holds positions below 100; for an end of 100 this line
    // gives it position 100 too.
    if (mid == n - 1 && x == end && m_keyframes[mid]->m_frame + span(mid) == end) return mid;
    return -1;
}

// A stretch keyframe at 10 followed by one at 20 has length 20 - 10 - 1 = 9. At() turns away
// negative and too large indices, which gives 0.
template <class T> float CKeyFrameStore<T>::GetKeyframeLength(int32_t index, float end) const
{
    const Keyframe<T>* k = At(index);
    if (k == nullptr) return 0.0f;
    if (!k->m_stretch) return k->m_length;
    const float next = index + 1 < m_count ? m_keyframes[index + 1]->m_frame : end;
    return next - k->m_frame - 1.0f;
}

IKeyframeStore* KeyframeStore_New(int32_t keyType)
{
    switch (keyType) {
#define SEQUENCE_NEW_STORE(K)                                                                                    \
    case K::kKeyType:                                                                                            \
        return new CKeyFrameStore<K*>();
        // Makes one case for each key class in the list, so a class added there gets its store
        // here. Two classes with the same kKeyType would not compile, as their case labels would
        // clash.
        SEQUENCE_KEY_TYPES(SEQUENCE_NEW_STORE)
#undef SEQUENCE_NEW_STORE
    default:
        return nullptr;
    }
}

#define SEQUENCE_DEFINE_KEY_TYPE(K)                                                                              \
    template class Keyframe<K*>;                                                                                 \
    template class CKeyFrameStore<K*>;
// The header declares these instantiations extern, so the template bodies can stay in this file.
// The special Update for real keys is declared in the header and is used in place of the general
// one.
SEQUENCE_KEY_TYPES(SEQUENCE_DEFINE_KEY_TYPE)
#undef SEQUENCE_DEFINE_KEY_TYPE
