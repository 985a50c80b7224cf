// skeleton_skin.cpp: see skeleton_skin.h.
#include "skeleton/skeleton_skin.h"

#include "skeleton/sk_data.h"
#include "skeleton/skeleton_sprite.h"
#include "value/gc.h"

// Wraps a skin as a garbage-collected script object that retains the shared assets until it is
// destroyed. The skin itself is disposed of only when owned. Pins are counted, so the object is a
// collector root from the first Pin to the matching last Unpin.
CSkeletonSkin::CSkeletonSkin(SkSkin* skin, bool owned, CSkeletonAssets* assets)
    : KVObjectBase(0, VALUE_UNSET), m_skin(skin), m_owned(owned), m_assets(assets)
{
    JoinCollector();
    m_objectKind = OBJECT_KIND_SKELETON_SKIN;
    m_className = "SkeletonSkin";
    m_assets->Retain();
}

CSkeletonSkin::~CSkeletonSkin()
{
    if (m_owned) SkSkin_Dispose(m_skin);
    m_skin = nullptr;
    m_assets->Release();
}

void CSkeletonSkin::Free(bool keepSmallMap)
{
    KVObjectBase::Free(keepSmallMap);
    delete this;
}

void CSkeletonSkin::ReleaseWeakRefs()
{
    KVObjectBase::ReleaseWeakRefs();
    if (m_owned) SkSkin_Dispose(m_skin);
    // With m_skin null, CSkeletonInstance::SetSkin ignores the object.
    m_skin = nullptr;
}

void CSkeletonSkin::Pin()
{
    if (m_pinCount++ == 0) GC_AddRoot(this);
}

void CSkeletonSkin::Unpin()
{
    // An Unpin without a Pin does nothing, so the count cannot go negative.
    if (m_pinCount > 0 && --m_pinCount == 0) GC_RemoveRoot(this);
}
