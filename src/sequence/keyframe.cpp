// keyframe.cpp: see keyframe.h.
#include "sequence/keyframe.h"

#include <cstring>

#include "platform/memory_manager.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence_classes.h"
#include "sequence/struct_init.h"

namespace {

constexpr int32_t kMaxCapacity = 1 << 30; // doubling stops here, before an int32 wraps

} // namespace

// ---- Keyframe -------------------------------------------------------------------------------

template <class T> Keyframe<T>::Keyframe() : m_channels(new ChannelMap(1))
{
    m_objectKind = OBJECT_KIND_KEYFRAME;
    Keyframe_InitScriptObject(this);
}

template <class T> Keyframe<T>::~Keyframe()
{
    delete m_channels;
}

template <class T> bool Keyframe<T>::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    for (int i = 0; i < m_channels->Capacity(); ++i)
        if (m_channels->IsUsed(i) && m_channels->Slot(i).value != nullptr)
            m_channels->Slot(i).value->PushToMarkStack(false);
    return true;
}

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
        CAnimCurve* curve = g_AnimCurveManager.GetCurve(m_channels->Slot(i).value->m_curve);
        if (curve != nullptr && curve->ChangedSince(since) && curve->m_changeStamp > m_changeStamp)
            m_changeStamp = curve->m_changeStamp;
    }
}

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

template <class T> CKeyFrameStore<T>::CKeyFrameStore() : IKeyframeStore(Key::kKeyType)
{
}

template <class T> CKeyFrameStore<T>::~CKeyFrameStore()
{
    MemoryManager::Free(m_keyframes);
    m_count = 0;
}

template <class T> bool CKeyFrameStore<T>::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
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

template <class T>
bool CKeyFrameStore<T>::AddKeyframe(float frame, float length, bool stretch, bool disabled,
                                    typename Keyframe<T>::ChannelMap* channels)
{
    int32_t at = m_count;
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_keyframes[i]->m_frame == frame) return false;
        if (at == m_count && m_keyframes[i]->m_frame > frame) at = i;
    }
    if (m_count == m_capacity) {
        if (m_capacity >= kMaxCapacity) {
            MemoryManager::ReportFailure(uint64_t(m_capacity) * 2 * sizeof(Keyframe<T>*));
            return false;
        }
        const int32_t capacity = m_capacity == 0 ? 1 : m_capacity * 2;
        auto* grown = static_cast<Keyframe<T>**>(
            MemoryManager::Realloc(m_keyframes, sizeof(Keyframe<T>*) * size_t(capacity), __FILE__, __LINE__));
        if (grown == nullptr) return false;
        m_keyframes = grown;
        m_capacity = capacity;
    }
    auto* keyframe = new Keyframe<T>();
    keyframe->m_frame = frame;
    keyframe->m_length = length;
    keyframe->m_stretch = stretch;
    keyframe->m_disabled = disabled;
    keyframe->SetChannels(channels);
    for (int i = 0; i < channels->Capacity(); ++i)
        if (channels->IsUsed(i)) GC_WriteBarrier(keyframe, channels->Slot(i).value);
    std::memmove(m_keyframes + at + 1, m_keyframes + at, sizeof(Keyframe<T>*) * size_t(m_count - at));
    m_keyframes[at] = keyframe;
    ++m_count;
    GC_WriteBarrier(this, keyframe);
    keyframe->MarkChanged();
    MarkChanged();
    return true;
}

IKeyframeStore* KeyframeStore_New(int32_t keyType)
{
    switch (keyType) {
#define SEQUENCE_NEW_STORE(K)                                                                                    \
    case K::kKeyType:                                                                                            \
        return new CKeyFrameStore<K*>();
        SEQUENCE_KEY_TYPES(SEQUENCE_NEW_STORE)
#undef SEQUENCE_NEW_STORE
    default:
        return nullptr;
    }
}

#define SEQUENCE_DEFINE_KEY_TYPE(K)                                                                              \
    template class Keyframe<K*>;                                                                                 \
    template class CKeyFrameStore<K*>;
SEQUENCE_KEY_TYPES(SEQUENCE_DEFINE_KEY_TYPE)
#undef SEQUENCE_DEFINE_KEY_TYPE
