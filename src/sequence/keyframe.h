// keyframe.h: keyframes and keyframe stores. A keyframe covers a span of a sequence's
// timeline and maps channel numbers to keys of one type; a store keeps a track's (or a
// sequence's event) keyframes in ascending order of their frame.
// Invariants: a store built by AddKeyframe never holds two keyframes of one frame; a store
// holds only keyframes of its own key type (m_keyType), which is what makes the typed view
// of KeyframeStore_As safe. Keyframes own their channel maps, not the keys in them.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/hash_map.h"
#include "sequence/sequence_base.h"
#include "sequence/track_key.h"

// T is a key pointer type (CRealTrackKey* ...).
template <class T> class Keyframe final : public CSequenceBaseClass
{
  public:
    using Key = std::remove_pointer_t<T>;
    using ChannelMap = CHashMap<int32_t, T, SHashInt>;

    Keyframe();
    ~Keyframe() override;
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    void Update() override;

    // The key of the first used cell of the channel map (cell order); null when empty.
    T GetFirstKey() const;
    T GetKey(int32_t channel) const;
    // Drops the channel map it has and takes this one.
    void SetChannels(ChannelMap* channels);

    float m_frame = 0.0f;
    float m_length = 0.0f;
    bool m_stretch = false; // reaches to the next keyframe instead of using m_length
    bool m_disabled = false;
    ChannelMap* m_channels; // owned
};

// Real keyframes follow the curves their keys name instead of the keys.
template <> void Keyframe<CRealTrackKey*>::Update();

// The searches of every store (keyframe.cpp). A keyframe spans [frame, frame + length]; a
// stretch keyframe reaches the next keyframe's frame, the last one without bound.
class IKeyframeStore : public CSequenceBaseClass
{
  public:
    explicit IKeyframeStore(int32_t keyType);
    virtual int32_t GetNumKeyframes() const = 0;
    // The keyframes crossed by a head that moved from `from` to `to` in direction
    // `direction` under playback mode `mode` (0 one-shot, 1 loop, 2 ping-pong) of a
    // sequence `length` long; `rate` is 1 / the step, `wrapped` whether the move crossed an
    // end. Up to two index ranges (firsts[i], lasts[i]), in the order to walk them (a first
    // above its last runs downwards), -1 for none; true when one was found.
    virtual bool GetKeyframesCrossed(int32_t mode, float rate, float length, float from, float to, float direction,
                                     int32_t firsts[2], int32_t lasts[2], bool inclusiveEnd, bool wrapped) const = 0;
    // The keyframe whose span [frame, frame + span) holds the position; the last one also
    // holds `end` when its span ends there. -1 when none.
    virtual int32_t FindKeyframeAt(float position, float end) const = 0;
    // A keyframe's length; for a stretch keyframe the next one's frame (`end` for the last)
    // minus its frame minus 1; 0 for an index outside the store.
    virtual float GetKeyframeLength(int32_t index, float end) const = 0;
    // A keyframe's frame; 0 for an index outside the store.
    virtual float GetKeyframeFrame(int32_t index) const = 0;

    int32_t m_keyType; // the kind of its keys (a track type, or 15/16 for event keys)
};

template <class T> class CKeyFrameStore final : public IKeyframeStore
{
  public:
    using Key = std::remove_pointer_t<T>;

    CKeyFrameStore();
    ~CKeyFrameStore() override;
    bool MarkForGC(uint32_t* bitmap, int32_t bitmapSlots) override;
    void Update() override;
    int32_t GetNumKeyframes() const override { return m_count; }

    // Inserts a keyframe at its place by frame and hands it the channel map; false, with
    // the store unchanged and the map still the caller's, when a keyframe of that frame
    // exists (or the array cannot grow).
    bool AddKeyframe(float frame, float length, bool stretch, bool disabled,
                     typename Keyframe<T>::ChannelMap* channels);
    Keyframe<T>* At(int32_t i) const { return uint32_t(i) < uint32_t(m_count) ? m_keyframes[i] : nullptr; }

    bool GetKeyframesCrossed(int32_t mode, float rate, float length, float from, float to, float direction,
                             int32_t firsts[2], int32_t lasts[2], bool inclusiveEnd, bool wrapped) const override;
    int32_t FindKeyframeAt(float position, float end) const override;
    float GetKeyframeLength(int32_t index, float end) const override;
    float GetKeyframeFrame(int32_t index) const override { return index >= 0 && index < m_count ? m_keyframes[index]->m_frame : 0.0f; }
    // The keyframes whose span meets [min(from, to), max(from, to)]: the lower bound counts
    // when moving forwards, the upper one when moving backwards, and the other one only
    // when `inclusiveEnd` and it is `end` (forwards) or 0 (backwards). On success *first and
    // *last are set, in the order from `from` to `to`.
    bool FindKeyframeRange(float from, float to, int32_t* first, int32_t* last, float direction, bool inclusiveEnd,
                           float end) const;

    Keyframe<T>** m_keyframes = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

// The store's typed view; null when it holds keys of another type.
template <class T> CKeyFrameStore<T*>* KeyframeStore_As(IKeyframeStore* store)
{
    return store != nullptr && store->m_keyType == T::kKeyType ? static_cast<CKeyFrameStore<T*>*>(store) : nullptr;
}

// A new empty store for the key type (a track type with keys, or 15/16); null for others.
IKeyframeStore* KeyframeStore_New(int32_t keyType);

#define SEQUENCE_KEY_TYPES(X)                                                                                    \
    X(CAudioTrackKey)                                                                                            \
    X(CBoolTrackKey)                                                                                             \
    X(CColorTrackKey)                                                                                            \
    X(CGraphicTrackKey)                                                                                          \
    X(CInstanceTrackKey)                                                                                         \
    X(CMessageEventKey)                                                                                          \
    X(CMomentEventKey)                                                                                           \
    X(CRealTrackKey)                                                                                             \
    X(CSequenceTrackKey)                                                                                         \
    X(CSpriteFramesTrackKey)                                                                                     \
    X(CStringTrackKey)                                                                                           \
    X(CTextTrackKey)

#define SEQUENCE_DECLARE_KEY_TYPE(K)                                                                             \
    extern template class Keyframe<K*>;                                                                          \
    extern template class CKeyFrameStore<K*>;
SEQUENCE_KEY_TYPES(SEQUENCE_DECLARE_KEY_TYPE)
#undef SEQUENCE_DECLARE_KEY_TYPE
