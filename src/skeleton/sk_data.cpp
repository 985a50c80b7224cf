// sk_data.cpp: see sk_data.h.
#include "skeleton/sk_data.h"

#include "skeleton/sk_atlas.h"

#include <algorithm>
#include <cmath>

namespace {

// Looks up records of the skeleton description, merges skins and computes a region's quad. Name
// lookups scan in list order and return pointers into the data's own lists, so these hold only
// while the data lives and the lists stay unchanged. Merging copies skin entries but shares the
// attachments they point at.
template <class T> T* FindByName(std::vector<T>& list, const std::string& name)
{
    for (T& item : list)
        if (item.name == name) return &item;
    return nullptr;
}

constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;

} // namespace

int32_t SkTimeline_ValueCount(SkTimelineType type)
{
    switch (type) {
    case SkTimelineType::Rotate:
        return 1;
    case SkTimelineType::Translate:
    case SkTimelineType::Scale:
        return 2;
    case SkTimelineType::Colour:
        return 4;
    case SkTimelineType::Attachment:
    case SkTimelineType::Event:
        // Their keys live in the timeline's names and events, not in values.
        return 0;
    }
    return 0;
}

void SkSkeletonData_Dispose(SkSkeletonData* data)
{
    delete data;
}

SkBoneData* SkSkeletonData_FindBone(SkSkeletonData* data, const std::string& name)
{
    return FindByName(data->bones, name);
}

SkSlotData* SkSkeletonData_FindSlot(SkSkeletonData* data, const std::string& name)
{
    return FindByName(data->slots, name);
}

SkSkin* SkSkeletonData_FindSkin(SkSkeletonData* data, const std::string& name)
{
    // Skins are held by pointer, so the scan must look through it, which FindByName does not do.
    for (const std::unique_ptr<SkSkin>& skin : data->skins)
        if (skin->name == name) return skin.get();
    return nullptr;
}

SkEventData* SkSkeletonData_FindEvent(SkSkeletonData* data, const std::string& name)
{
    return FindByName(data->events, name);
}

SkAnimation* SkSkeletonData_FindAnimation(SkSkeletonData* data, const std::string& name)
{
    return FindByName(data->animations, name);
}

SkAttachment* SkSkin_GetAttachment(const SkSkin* skin, int32_t slotIndex, const std::string& name)
{
    if (skin == nullptr) return nullptr;
    for (const SkSkinEntry& entry : skin->entries)
        if (entry.slotIndex == slotIndex && entry.name == name) return entry.attachment;
    return nullptr;
}

SkSkin* SkSkin_Create(const std::string& name)
{
    auto* skin = new SkSkin();
    skin->name = name;
    return skin;
}

void SkSkin_AddSkin(SkSkin* skin, const SkSkin* from)
{
    for (const SkSkinEntry& entry : from->entries) {
        // The search also covers entries this call has appended, so a slot and name repeated in
        // `from` end up as one entry with the last attachment.
        auto same = std::find_if(skin->entries.begin(), skin->entries.end(), [&](const SkSkinEntry& e) {
            return e.slotIndex == entry.slotIndex && e.name == entry.name;
        });
        if (same != skin->entries.end())
            same->attachment = entry.attachment;
        else
            skin->entries.push_back(entry);
    }
}

void SkSkin_Dispose(SkSkin* skin)
{
    delete skin;
}

void SkRegionAttachment_UpdateOffset(SkRegionAttachment* region)
{
    // Half sizes, because the quad is centred on x, y: width 10 at scaleX 2 reaches 10 to each
    // side. Scale applies before rotation.
    const float halfWidth = region->width * region->scaleX / 2.0f;
    const float halfHeight = region->height * region->scaleY / 2.0f;
    const float cosine = std::cos(region->rotation * kDegreesToRadians);
    const float sine = std::sin(region->rotation * kDegreesToRadians);
    const float corners[8] = {-halfWidth, -halfHeight, -halfWidth, halfHeight,
                              halfWidth,  halfHeight,  halfWidth,  -halfHeight};
    for (int i = 0; i < 8; i += 2) {
        // Rotates about the centre, then moves. At 90 degrees the corner (-10, -5) turns to about
        // (5, -10) before x and y are added.
        region->offset[i] = corners[i] * cosine - corners[i + 1] * sine + region->x;
        region->offset[i + 1] = corners[i] * sine + corners[i + 1] * cosine + region->y;
    }
    const SkAtlasRegion* r = region->region;
    // The corners are already set by now; without a region, uvs keeps what it held.
    if (r == nullptr) return;
    // Bottom corners take v2: v grows down the page while the bone's y grows up.
    const float uvs[8] = {r->u, r->v2, r->u, r->v, r->u2, r->v, r->u2, r->v2};
    for (int i = 0; i < 8; i++)
        region->uvs[i] = uvs[i];
}
