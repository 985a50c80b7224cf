// track_key.cpp: see track_key.h.
#include "sequence/track_key.h"

#include "platform/memory_manager.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence_classes.h"
#include "sequence/sequence.h"
#include "sequence/sequence_manager.h"

// Builds the typed keys of keyframes, ties each to its script class, and handles the memory and
// references behind them. Construction runs from the base, which sets the object kind, to the
// concrete class, which then calls InitScriptObject. Keys that refer to curves or sequences pass
// them on to the collector when marked, while keys with texts free them in their destructors.
CTrackKeyBase::CTrackKeyBase()
{
    m_objectKind = OBJECT_KIND_TRACK_KEY;
}

void CTrackKeyBase::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::KeyframeData);
}

CAudioTrackKey::CAudioTrackKey()
{
    // A virtual call inside a constructor reaches only the class being constructed, so the base
    // constructor could not make this call on behalf of the derived classes.
    InitScriptObject();
}

void CAudioTrackKey::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::AudioKeyframeData);
}

CBoolTrackKey::CBoolTrackKey()
{
    InitScriptObject();
}

void CBoolTrackKey::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::BoolKeyframeData);
}

// When the base returns false nothing further is pushed. Otherwise both the table's curve and the
// embedded one are kept alive, although UsedCurve picks only one of them.
bool CCurveTrackKey::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    if (CAnimCurve* curve = g_AnimCurveManager.GetCurve(m_curve)) curve->PushToMarkStack(false);
    if (m_embeddedCurve != nullptr) m_embeddedCurve->PushToMarkStack(false);
    return true;
}

CAnimCurve* CCurveTrackKey::UsedCurve() const
{
    // Both the flag and the pointer are needed; a flag without a curve falls back to the table.
    if (m_hasEmbeddedCurve && m_embeddedCurve != nullptr) return m_embeddedCurve;
    return g_AnimCurveManager.GetCurve(m_curve);
}

CColorTrackKey::CColorTrackKey()
{
    InitScriptObject();
}

void CColorTrackKey::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::ColourKeyframeData);
}

CRealTrackKey::CRealTrackKey()
{
    InitScriptObject();
}

void CRealTrackKey::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::RealKeyframeData);
}

CGraphicTrackKey::CGraphicTrackKey()
{
    InitScriptObject();
}

void CGraphicTrackKey::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::GraphicKeyframeData);
}

CInstanceTrackKey::CInstanceTrackKey()
{
    InitScriptObject();
}

void CInstanceTrackKey::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::InstanceKeyframeData);
}

CMessageEventKey::CMessageEventKey()
{
    InitScriptObject();
}

CMessageEventKey::~CMessageEventKey()
{
    SetEvents(nullptr, 0);
}

void CMessageEventKey::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::MessageEventKeyframeData);
}

// The old texts go first, then their array, using the old count. `events` must therefore not be
// the array already held. A null array forces the count to 0, which is how the destructor releases
// everything.
void CMessageEventKey::SetEvents(char** events, int32_t count)
{
    for (int32_t i = 0; i < m_eventCount; ++i)
        Sequence_FreeText(m_events[i]);
    MemoryManager::Free(m_events);
    m_events = events;
    m_eventCount = events != nullptr ? count : 0;
}

CMomentEventKey::CMomentEventKey()
{
    // This class has no override, so the call gives it the base's KeyframeData class.
    InitScriptObject();
    AddReal("event", -1.0, 0);
}

CMomentEventKey::~CMomentEventKey()
{
    Sequence_FreeText(m_script);
}

CSequenceTrackKey::CSequenceTrackKey()
{
    InitScriptObject();
}

bool CSequenceTrackKey::MarkForGC(uint32_t* bitmap, int32_t bitmapSlots)
{
    if (!KVObjectBase::MarkForGC(bitmap, bitmapSlots)) return false;
    // The key holds an index rather than a pointer, so the sequence is looked up at each marking;
    // an index with no sequence marks nothing.
    if (CSequence* sequence = g_SequenceManager.GetSequence(m_sequence)) sequence->PushToMarkStack(false);
    return true;
}

void CSequenceTrackKey::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::SequenceKeyframeData);
}

CSpriteFramesTrackKey::CSpriteFramesTrackKey()
{
    InitScriptObject();
}

void CSpriteFramesTrackKey::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::SpriteFramesKeyframeData);
}

CStringTrackKey::CStringTrackKey()
{
    InitScriptObject();
}

CStringTrackKey::~CStringTrackKey()
{
    Sequence_FreeText(m_value);
}

void CStringTrackKey::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::StringKeyframeData);
}

CTextTrackKey::CTextTrackKey()
{
    InitScriptObject();
}

CTextTrackKey::~CTextTrackKey()
{
    Sequence_FreeText(m_text);
}

void CTextTrackKey::InitScriptObject()
{
    SequenceClass_Init(this, ESequenceClass::TextKeyframeData);
}
