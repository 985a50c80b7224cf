// skeleton_parts.cpp: what scripts change and read of an instance's skeleton: skins by name
// and as skin objects, attachments by name and made from frames of bitmap sprites, the bones'
// setup and pose through ds_maps, slot colours, and the name lists of skeleton sprites.
// Invariant: a state shows a skin object only of its own skeleton data, and holds it pinned;
// the skeleton's skin then is the object's skin.
#include "skeleton/skeleton_instance.h"

#include "draw/sprite.h"
#include "ds/ds_async_map.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_pool.h"
#include "ds/ds_value.h"
#include "gfx/texture.h"
#include "gfx/texture_page_entry.h"
#include "platform/console.h"
#include "skeleton/sk_atlas.h"
#include "skeleton/sk_attachment_loader.h"
#include "skeleton/sk_data.h"
#include "skeleton/sk_skeleton.h"
#include "skeleton/skeleton_skin.h"
#include "skeleton/skeleton_sprite.h"
#include "value/rvalue.h"
#include "vm/argument_readers.h"

#include <algorithm>
#include <cmath>

namespace {

// In world units, applied to x and y separately. It absorbs the rounding of a position that went
// out through GetBoneState and comes back unchanged in SetBoneState.
constexpr float kWorldTolerance = 0.01f; // a bone state's world position that matches the bone's

// Into [0, 1]; NaN gives 0.
float Clamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// A colour component as a byte: clamped, then truncated.
uint32_t ComponentByte(float v)
{
    // 0.5 gives 127.5 and so 127; 1 gives 255, so the result fits in eight bits and can be shifted
    // into a packed colour as it is.
    return uint32_t(Clamp01(v) * 255.0f);
}

// The number stored under a key, when there is one: a missing key, or a value that is not a
// number, leaves *out as it was.
void DsMap_ReadFloat(CDS_Map* map, const char* key, float* out)
{
    // The key is a temporary value made for this lookup and freed before the early return, so a
    // missing key leaks nothing.
    RValue k = DsValue_MakeString(key);
    const CDS_MapPair* pair = map->Find(k);
    RValue_Free(&k);
    if (pair == nullptr) return;
    // Booleans count as numbers here, true reading as 1. Text does not, even when it spells a
    // number, so a "12" stored as a string leaves the field alone.
    switch (RValue_Kind(pair->value)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        *out = float(RValue_ToReal(&pair->value));
        return;
    default:
        return;
    }
}

void AppendString(CDS_List* list, const std::string& text)
{
    // The local value is still this function's to free after the list has taken it.
    RValue value = DsValue_MakeString(text.c_str());
    list->Add(value);
    RValue_Free(&value);
}

// A new slot map: its name, its bone's name and an attachment name ("(none)" for none).
// A bone call's bone and map, the map used under "DsMutex": false when either is missing.
template <class F> bool WithBoneMap(SkSkeleton* skeleton, const char* boneName, int32_t map, F use)
{
    // The bone is looked up first, so a missing skeleton or bone ends the call without taking the
    // lock.
    SkBone* bone = skeleton != nullptr ? SkSkeleton_FindBone(skeleton, boneName) : nullptr;
    if (bone == nullptr) return false;
    // Taken before the lookup and held until use returns, so that finding the map and reading or
    // filling it are one step for other code that takes this lock.
    DsMutexHold hold;
    CDS_Map* m = DsMap_Find(map);
    if (m == nullptr) return false;
    use(bone, m);
    return true;
}

// The name of each item appended to the list, when there is such a list.
template <class Items, class Name> void AppendNames(int32_t list, const Items& items, Name name)
{
    // The name callbacks return references to the stored strings, so no name is copied on the way
    // to the list. A list id that finds nothing makes the call do nothing.
    CDS_List* l = DsList_Find(list);
    if (l == nullptr) return;
    for (const auto& item : items)
        AppendString(l, name(item));
}

void AppendSlotMap(CDS_List* list, const SkSlotData& slot, const std::string& attachment)
{
    // The slot's boneData must be set. The map gets three string entries; a slot "hand" on bone
    // "arm" with nothing shown becomes name "hand", bone "arm", attachment "(none)".
    const int32_t map = DsMap_CreateFromPairs(3, "name", 0.0, slot.name.c_str(), "bone", 0.0,
                                              slot.boneData->name.c_str(), "attachment", 0.0,
                                              attachment.empty() ? "(none)" : attachment.c_str());
    // The list entry is just the map's id as a real number, which scripts use to reach the map.
    list->Add(RValue_MakeReal(map));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Skins

void CSkeletonInstance::DropSkinObject()
{
    // A skin set by name has no object, so it stays on the skeleton here.
    if (m_skinObject == nullptr) return;
    // The skeleton lets go of the skin before the unpin, because an unpinned object may be
    // collected and its skin disposed of, which would leave the skeleton with a dangling pointer.
    if (m_skeleton != nullptr) SkSkeleton_SetSkin(m_skeleton, nullptr);
    m_skinObject->Unpin();
    m_skinObject = nullptr;
}

void CSkeletonInstance::SetSkinByName(const char* name)
{
    if (m_skeleton == nullptr) return;
    // Done before the name is resolved, so a held object goes even when the call then finds no
    // default skin. In that case the skeleton ends with no skin; without a held object it keeps
    // the skin it had.
    DropSkinObject();
    std::string skin;
    if (name != nullptr) {
        skin = name;
    } else {
        const SkSkin* fallback = m_skeletonData->defaultSkin;
        if (fallback == nullptr || fallback->name.empty()) return;
        skin = fallback->name;
    }
    // Naming the skin already shown changes nothing, so attachments and slot colours set by
    // scripts survive. After a skin object was dropped the skin is null, so an object's skin of
    // the same name does not stop the change.
    if (m_skeleton->skin != nullptr && m_skeleton->skin->name == skin) return;
    SkSkeleton_SetSkinByName(m_skeleton, skin);
    // Puts the slots' attachments and colours back to their setup values, so that they are looked
    // up in the new skin rather than left from the old one. This undoes earlier SetAttachment and
    // slot colour changes.
    SkSkeleton_SetSlotsToSetupPose(m_skeleton);
}

std::string CSkeletonInstance::GetSkinName() const
{
    // For a skin object this is the name given to CreateSkin, not the names of the skins it was
    // built from.
    return m_skeleton != nullptr && m_skeleton->skin != nullptr ? m_skeleton->skin->name : std::string();
}

CSkeletonSkin* CSkeletonInstance::CreateSkin(const char* name, const char* const* skins, int32_t count)
{
    if (m_skeletonData == nullptr) return nullptr;
    SkSkin* skin = SkSkin_Create(name != nullptr ? name : "");
    // Skins are added in the order given, so for the same slot and attachment name a later skin
    // wins. An unknown name is reported and skipped, and the rest still go in; a count of 0 gives
    // an empty skin.
    for (int32_t i = 0; i < count; i++) {
        const SkSkin* from = SkSkeletonData_FindSkin(m_skeletonData, skins[i]);
        if (from != nullptr)
            SkSkin_AddSkin(skin, from);
        else
            g_DebugConsole->Output("Skin %s not found in skeleton\n", skins[i]);
    }
    // Passing true makes the object own the new skin and dispose of it. The object also retains
    // the assets, so the skeleton data outlives the skin even when this state goes first.
    return new CSkeletonSkin(skin, true, m_assets);
}

void CSkeletonInstance::SetSkin(CSkeletonSkin* skin)
{
    // A skin of other skeleton data keys its attachments to slots this skeleton lacks.
    if (m_skeleton == nullptr || skin == nullptr || skin->m_skin == nullptr || skin->m_assets != m_assets) return;
    // Setting the skin already shown is no change: the pin count stays at one for this state and
    // the slots keep what scripts put in them.
    if (m_skeleton->skin == skin->m_skin) return;
    DropSkinObject();
    m_skinObject = skin;
    // One pin per held object, matched by the Unpin in DropSkinObject. It keeps the collector from
    // freeing a skin the skeleton points to when no script variable refers to the object any more.
    skin->Pin();
    SkSkeleton_SetSkin(m_skeleton, skin->m_skin);
    SkSkeleton_SetSlotsToSetupPose(m_skeleton);
}

// ---------------------------------------------------------------------------------------------
// Attachments

void CSkeletonInstance::SetAttachment(const char* slotName, const char* attachment, bool searchSkins)
{
    const char* shown = attachment != nullptr ? attachment : "";
    const char* slotShown = slotName != nullptr ? slotName : "";
    if (m_skeleton == nullptr) {
        g_DebugConsole->Output(
            "Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n", shown,
            slotShown);
        return;
    }
    // A skin is required even for clearing a slot or for showing an attachment made from a sprite.
    if (m_skeleton->skin == nullptr) {
        g_DebugConsole->Output(
            "Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n", shown,
            slotShown);
        return;
    }
    SkSlot* slot = SkSkeleton_FindSlot(m_skeleton, slotShown);
    if (slot == nullptr) return;
    // A null name empties the slot, unlike a name that is not found, which leaves the slot showing
    // what it had.
    if (attachment == nullptr) {
        SkSlot_SetAttachment(slot, nullptr);
        return;
    }
    const int32_t index = slot->data != nullptr ? slot->data->index : -1;
    // The search goes from the skin shown, through the other skins in data order, to the made
    // attachments, and stops at the first hit. A skin's attachment therefore hides a made one of
    // the same name, unless searchSkins is false.
    SkAttachment* found = searchSkins ? SkSkin_GetAttachment(m_skeleton->skin, index, attachment) : nullptr;
    for (size_t i = 0; searchSkins && found == nullptr && i < m_skeletonData->skins.size(); i++)
        if (m_skeletonData->skins[i].get() != m_skeleton->skin)
            found = SkSkin_GetAttachment(m_skeletonData->skins[i].get(), index, attachment);
    // Made attachments are matched by name alone, for whichever slot was asked. Of two with the
    // same name the one created first is found.
    for (size_t i = 0; found == nullptr && i < m_createdAttachments.size(); i++)
        if (m_createdAttachments[i]->name == attachment) found = m_createdAttachments[i];
    if (found != nullptr) SkSlot_SetAttachment(slot, found);
}

const char* CSkeletonInstance::FindAttachment(const char* slotName, const char* attachment) const
{
    if (m_skeleton == nullptr || slotName == nullptr || attachment == nullptr) return nullptr;
    const SkSlot* slot = SkSkeleton_FindSlot(m_skeleton, slotName);
    // A missing slot gives index -1 but does not end the search, since made attachments belong to
    // no slot.
    const int32_t index = slot != nullptr ? slot->data->index : -1;
    // The result is the caller's own pointer, not the stored name, so it lives as long as the
    // string passed in.
    for (const std::unique_ptr<SkSkin>& skin : m_skeletonData->skins)
        if (SkSkin_GetAttachment(skin.get(), index, attachment) != nullptr) return attachment;
    for (const SkRegionAttachment* made : m_createdAttachments)
        if (made->name == attachment) return attachment;
    return nullptr;
}

std::string CSkeletonInstance::GetAttachmentName(const char* slotName) const
{
    if (m_skeleton == nullptr || slotName == nullptr) return std::string();
    const SkSlot* slot = SkSkeleton_FindSlot(m_skeleton, slotName);
    return slot != nullptr && slot->attachment != nullptr ? slot->attachment->name : std::string();
}

bool CSkeletonInstance::CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame, float x,
                                                   float y, float xScale, float yScale, float rotation,
                                                   uint32_t colour, float alpha)
{
    const char* spriteName = sprite->m_name != nullptr ? sprite->m_name : "";
    const int32_t frames = int32_t(sprite->m_frames.size());
    // Without page entries there is no page rectangle to show; an empty list has no frame.
    const TexturePageEntry* e = frames > 0 ? sprite->FrameEntry(((frame % frames) + frames) % frames) : nullptr;
    const KVTexture* page = e != nullptr ? Texture_GetEntry(e->textureId) : nullptr;
    if (page == nullptr) {
        g_OutputConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", spriteName);
        return false;
    }
    // Page pixels become texture coordinates: with a texelWidth of 1/1024, a sourceX of 128 and a
    // sourceWidth of 64 give u = 0.125 and u2 = 0.1875.
    const float u = float(e->sourceX) * page->texelWidth, v = float(e->sourceY) * page->texelHeight;
    const float u2 = float(e->sourceX + e->sourceWidth) * page->texelWidth;
    const float v2 = float(e->sourceY + e->sourceHeight) * page->texelHeight;
    // This is a warning and not a failure: a cropped frame is still attached, at the size of its
    // cropped rectangle.
    if (e->sourceWidth != e->untrimmedWidth || e->sourceHeight != e->untrimmedHeight)
        g_DebugConsole->Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                               spriteName);
    // Red is the low byte: 0x0000FF gives red 1 with green and blue 0. The colour's top byte is
    // ignored; alpha comes from its own argument.
    const float rgba[4] = {Clamp01(float(colour & 255) / 255.0f), Clamp01(float((colour >> 8) & 255) / 255.0f),
                           Clamp01(float((colour >> 16) & 255) / 255.0f), Clamp01(alpha)};
    // The entry's offsets are subtracted from the position before any scale or rotation is
    // applied, so x = 10 with an xOffset of 4 places the region at 6.
    CreateAttachment(name, spriteName, e->textureId, float(e->sourceWidth), float(e->sourceHeight), u, v, u2, v2,
                     x - float(e->xOffset), y - float(e->yOffset), xScale, yScale, rotation, rgba);
    return true;
}

void CSkeletonInstance::CreateAttachment(const char* name, const char* pageName, int32_t texture, float width,
                                         float height, float u, float v, float u2, float v2, float x, float y,
                                         float xScale, float yScale, float rotation, const float colour[4])
{
    auto* atlas = new SkAtlas();
    SkAtlasPage* page = SkAtlas_AddPage(atlas, pageName);
    page->texture = texture;
    // Without a texture record the page keeps the size it was created with; the attachment is made
    // all the same.
    if (const KVTexture* record = Texture_GetEntry(texture)) {
        page->width = record->width;
        page->height = record->height;
    }
    // The region carries the attachment's name because the loader below finds it in the atlas by
    // that name.
    SkAtlasRegion* region = SkAtlas_AddRegion(atlas, page, name);
    region->width = int32_t(width);
    region->height = int32_t(height);
    region->u = u;
    region->v = v;
    region->u2 = u2;
    region->v2 = v2;
    SkAtlasAttachmentLoader* loader = SkAtlasAttachmentLoader_Create(atlas);
    auto* attachment =
        static_cast<SkRegionAttachment*>(SkAttachmentLoader_CreateAttachment(loader, SK_ATTACHMENT_REGION, name, name));
    // The loader is needed for this one creation. The atlas must stay, because the attachment
    // refers to its region for as long as it can be drawn.
    SkAttachmentLoader_Dispose(loader);
    attachment->width = width;
    attachment->height = height;
    attachment->x = x;
    attachment->y = y;
    attachment->scaleX = xScale;
    attachment->scaleY = yScale;
    attachment->rotation = rotation;
    attachment->colour = {colour[0], colour[1], colour[2], colour[3]};
    // Must come after the size, position, scale and rotation are set: it computes the corner
    // offsets from them, and later changes to those fields would not show until it runs again.
    SkRegionAttachment_UpdateOffset(attachment);
    // Both lists grow together, so index i is an attachment and its atlas. An earlier attachment
    // of the same name is kept, not replaced, because a slot may still show it.
    m_createdAttachments.push_back(attachment);
    m_attachmentAtlases.push_back(atlas);
}

// ---------------------------------------------------------------------------------------------
// Bones

bool CSkeletonInstance::GetBoneData(const char* boneName, int32_t map)
{
    return WithBoneMap(m_skeleton, boneName, map, [](SkBone* bone, CDS_Map* m) {
        // Whatever the script had in the map goes, so it ends with these keys alone. The values
        // are the setup pose, and a root bone gets an empty "parent".
        m->Clear();
        const SkBoneData& data = *bone->data;
        m->AddPair("length", data.length, nullptr);
        m->AddPair("x", data.x, nullptr);
        m->AddPair("y", data.y, nullptr);
        m->AddPair("angle", data.rotation, nullptr);
        m->AddPair("xscale", data.scaleX, nullptr);
        m->AddPair("yscale", data.scaleY, nullptr);
        m->AddPair("parent", 0.0, data.parent != nullptr ? data.parent->name.c_str() : "");
    });
}

bool CSkeletonInstance::GetBoneState(const char* boneName, int32_t map)
{
    return WithBoneMap(m_skeleton, boneName, map, [](SkBone* bone, CDS_Map* m) {
        m->Clear();
        m->AddPair("x", bone->x, nullptr);
        m->AddPair("y", bone->y, nullptr);
        m->AddPair("angle", bone->rotation, nullptr);
        m->AddPair("xscale", bone->scaleX, nullptr);
        m->AddPair("yscale", bone->scaleY, nullptr);
        // The world values are those of the last world transform update, so they do not yet
        // reflect local changes made since then. SetBoneState reads back worldX and worldY but
        // none of the other world keys.
        m->AddPair("worldX", bone->worldX, nullptr);
        m->AddPair("worldY", bone->worldY, nullptr);
        m->AddPair("worldAngleX", SkBone_GetWorldRotationX(bone), nullptr);
        m->AddPair("worldAngleY", SkBone_GetWorldRotationY(bone), nullptr);
        m->AddPair("worldScaleX", SkBone_GetWorldScaleX(bone), nullptr);
        m->AddPair("worldScaleY", SkBone_GetWorldScaleY(bone), nullptr);
        m->AddPair("appliedAngle", bone->arotation, nullptr);
        // Unlike in GetBoneData, a root bone has no "parent" key at all.
        if (bone->parent != nullptr) m->AddPair("parent", 0.0, bone->parent->data->name.c_str());
    });
}

bool CSkeletonInstance::SetBoneData(const char* boneName, int32_t map)
{
    return WithBoneMap(m_skeleton, boneName, map, [](SkBone* bone, CDS_Map* m) {
        // This writes the setup values, not the bone's current pose, which takes them over when it
        // is next reset to setup. A key left out keeps its value, and "parent" is not read.
        SkBoneData& data = *bone->data;
        DsMap_ReadFloat(m, "length", &data.length);
        DsMap_ReadFloat(m, "x", &data.x);
        DsMap_ReadFloat(m, "y", &data.y);
        DsMap_ReadFloat(m, "angle", &data.rotation);
        DsMap_ReadFloat(m, "xscale", &data.scaleX);
        DsMap_ReadFloat(m, "yscale", &data.scaleY);
    });
}

bool CSkeletonInstance::SetBoneState(const char* boneName, int32_t map)
{
    return WithBoneMap(m_skeleton, boneName, map, [](SkBone* bone, CDS_Map* m) {
        DsMap_ReadFloat(m, "angle", &bone->rotation);
        DsMap_ReadFloat(m, "xscale", &bone->scaleX);
        DsMap_ReadFloat(m, "yscale", &bone->scaleY);
        // Starting from the bone's own position makes a missing worldX or worldY count as
        // unchanged.
        float worldX = bone->worldX, worldY = bone->worldY;
        DsMap_ReadFloat(m, "worldX", &worldX);
        DsMap_ReadFloat(m, "worldY", &worldY);
        // A map filled by GetBoneState holds both local and world positions, and this decides
        // which one the script moved. With the bone at world (100, 50), a map still saying (100,
        // 50) applies its x and y; one saying (120, 50) is converted to local space and its x and
        // y are ignored.
        if (std::fabs(worldX - bone->worldX) < kWorldTolerance && std::fabs(worldY - bone->worldY) < kWorldTolerance) {
            DsMap_ReadFloat(m, "x", &bone->x);
            DsMap_ReadFloat(m, "y", &bone->y);
            return;
        }
        // A parent whose transform cannot be inverted has no local place for it: x and y stay.
        const SkBone* space = bone->parent != nullptr ? bone->parent : bone;
        SkBone_WorldToLocal(space, worldX, worldY, &bone->x, &bone->y);
    });
}

// ---------------------------------------------------------------------------------------------
// Slots

uint32_t CSkeletonInstance::GetSlotColour(const char* slotName) const
{
    const SkSlot* slot = m_skeleton != nullptr && slotName != nullptr ? SkSkeleton_FindSlot(m_skeleton, slotName)
                                                                     : nullptr;
    if (slot == nullptr) return 0xFFFFFFFFu;
    // Packs red lowest and blue highest under a fixed opaque byte: pure red gives 0xFF0000FF. The
    // slot's own alpha is not in it; GetSlotAlpha reads that.
    return 0xFF000000u | ComponentByte(slot->colour.b) << 16 | ComponentByte(slot->colour.g) << 8 |
           ComponentByte(slot->colour.r);
}

float CSkeletonInstance::GetSlotAlpha(const char* slotName) const
{
    const SkSlot* slot = m_skeleton != nullptr && slotName != nullptr ? SkSkeleton_FindSlot(m_skeleton, slotName)
                                                                     : nullptr;
    return slot != nullptr ? slot->colour.a : 1.0f;
}

void CSkeletonInstance::SetSlotColour(const char* slotName, uint32_t colour)
{
    SkSlot* slot = m_skeleton != nullptr && slotName != nullptr ? SkSkeleton_FindSlot(m_skeleton, slotName) : nullptr;
    if (slot == nullptr) return;
    // The top byte is dropped and the slot's alpha stays. 0xFF8000 gives red 0, green 128/255
    // (about 0.502) and blue 1.
    slot->colour.r = Clamp01(float(colour & 255) / 255.0f);
    slot->colour.g = Clamp01(float((colour >> 8) & 255) / 255.0f);
    slot->colour.b = Clamp01(float((colour >> 16) & 255) / 255.0f);
}

void CSkeletonInstance::SetSlotAlpha(const char* slotName, float alpha)
{
    SkSlot* slot = m_skeleton != nullptr && slotName != nullptr ? SkSkeleton_FindSlot(m_skeleton, slotName) : nullptr;
    // Values outside the range are clamped, so 1.5 is stored as 1 and GetSlotAlpha then returns 1.
    if (slot != nullptr) slot->colour.a = Clamp01(alpha);
}

// ---------------------------------------------------------------------------------------------
// Lists

void CSkeletonInstance::ListSlotData(int32_t list) const
{
    CDS_List* l = DsList_Find(list);
    if (l == nullptr || m_skeleton == nullptr) return;
    // Reports what each slot shows now, including changes by SetAttachment; the sprite's
    // ListSlotData reports the setup attachment names instead.
    for (const SkSlot& slot : m_skeleton->slots)
        AppendSlotMap(l, *slot.data, slot.attachment != nullptr ? slot.attachment->name : std::string());
}

void CSkeletonSprite::ListAnimations(int32_t list) const
{
    if (SkeletonData() != nullptr)
        AppendNames(list, SkeletonData()->animations, [](const SkAnimation& a) -> auto& { return a.name; });
}

void CSkeletonSprite::ListSkins(int32_t list) const
{
    if (SkeletonData() != nullptr)
        AppendNames(list, SkeletonData()->skins, [](const std::unique_ptr<SkSkin>& s) -> auto& { return s->name; });
}

void CSkeletonSprite::ListBones(int32_t list) const
{
    if (SkeletonData() != nullptr)
        AppendNames(list, SkeletonData()->bones, [](const SkBoneData& b) -> auto& { return b.name; });
}

void CSkeletonSprite::ListSlots(int32_t list) const
{
    if (SkeletonData() != nullptr)
        AppendNames(list, SkeletonData()->slots, [](const SkSlotData& s) -> auto& { return s.name; });
}

void CSkeletonSprite::ListSlotData(int32_t list) const
{
    CDS_List* l = DsList_Find(list);
    if (l == nullptr || SkeletonData() == nullptr) return;
    // There is no instance here, so the attachment is the one named in the slot's setup data,
    // whatever instances of the sprite currently show.
    for (const SkSlotData& slot : SkeletonData()->slots)
        AppendSlotMap(l, slot, slot.attachmentName);
}
