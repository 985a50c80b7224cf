// skeleton_skin.h: CSkeletonSkin, a skin of a skeleton sprite as a script value (object kind
// 23), made by skeleton_skin_create from skins of the sprite's skeleton data.
// Invariants: the runtime skin points at attachments of that skeleton data, so the object
// holds the data's shared block (CSkeletonAssets) for as long as it lives. Each skeleton
// state that shows the skin pins the object once (Pin/Unpin): the collector's root set is a
// set, so the first pin roots it and the last unpin lets it go. The collector frees it, on
// the main thread, with its owned skin.
#pragma once

#include "value/object.h"

#include <cstdint>

class CSkeletonAssets;
struct SkSkin;

class CSkeletonSkin final : public KVObjectBase
{
  public:
    // Wraps the skin, taken over when `owned`; the object holds the assets.
    CSkeletonSkin(SkSkin* skin, bool owned, CSkeletonAssets* assets);
    ~CSkeletonSkin() override;
    void Free(bool keepSmallMap) override;
    // The base's, then the owned skin goes.
    void ReleaseWeakRefs() override;

    void Pin();
    void Unpin();

    SkSkin* m_skin;             // null once released
    bool m_owned;               // the skin goes with the object
    int32_t m_pinCount = 0;     // skeleton states showing it
    CSkeletonAssets* m_assets;  // held: the skeleton data the skin belongs to
};
