// sk_skeleton.cpp: see sk_skeleton.h.
#include "skeleton/sk_skeleton.h"

#include <cmath>

namespace {

// One flag for every skeleton. UpdateBone reads it only for a bone without a parent, so a change
// shows in world transforms at the next SkSkeleton_UpdateWorldTransform.
bool g_YDown = false;

constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;

// Reads the parent's world transform as it stands, so the parent must have been updated earlier in
// the same pass.
void UpdateBone(SkBone& bone, const SkSkeleton& skeleton)
{
    bone.ax = bone.x;
    bone.ay = bone.y;
    bone.arotation = bone.rotation;
    bone.ascaleX = bone.scaleX;
    bone.ascaleY = bone.scaleY;
    const float radians = bone.rotation * kDegreesToRadians;
    const float cosine = std::cos(radians), sine = std::sin(radians);
    // Rotation times scale, with (la, lc) as the x axis and (lb, ld) as the y axis. Rotation 90,
    // scaleX 2 and scaleY 1 give la 0, lc 2, lb -1, ld 0: the x axis points along +y with length
    // 2.
    const float la = cosine * bone.scaleX, lb = -sine * bone.scaleY;
    const float lc = sine * bone.scaleX, ld = cosine * bone.scaleY;
    const SkBone* parent = bone.parent;
    if (parent == nullptr) {
        // Negating sy flips c, d and worldY here, and children inherit the flip through their
        // parent's matrix, so it must not be applied again below.
        const float sx = skeleton.scaleX, sy = g_YDown ? -skeleton.scaleY : skeleton.scaleY;
        bone.a = la * sx;
        bone.b = lb * sx;
        bone.c = lc * sy;
        bone.d = ld * sy;
        bone.worldX = bone.x * sx + skeleton.x;
        bone.worldY = bone.y * sy + skeleton.y;
        return;
    }
    bone.a = parent->a * la + parent->b * lc;
    bone.b = parent->a * lb + parent->b * ld;
    bone.c = parent->c * la + parent->d * lc;
    bone.d = parent->c * lb + parent->d * ld;
    bone.worldX = parent->a * bone.x + parent->b * bone.y + parent->worldX;
    bone.worldY = parent->c * bone.x + parent->d * bone.y + parent->worldY;
}

} // namespace

// Null data gives null. Bones and slots are sized once, before pointers into them are stored
// (parent, slot.bone, drawOrder); resizing either vector later would leave those pointers
// dangling.
SkSkeleton* SkSkeleton_Create(SkSkeletonData* data)
{
    if (data == nullptr) return nullptr;
    auto* skeleton = new SkSkeleton();
    skeleton->data = data;
    skeleton->bones.resize(data->bones.size());
    for (size_t i = 0; i < data->bones.size(); i++) {
        SkBone& bone = skeleton->bones[i];
        bone.data = &data->bones[i];
        bone.skeleton = skeleton;
        if (const SkBoneData* parent = bone.data->parent)
            bone.parent = &skeleton->bones[size_t(parent->index)];
    }
    skeleton->slots.resize(data->slots.size());
    skeleton->drawOrder.resize(data->slots.size());
    for (size_t i = 0; i < data->slots.size(); i++) {
        SkSlot& slot = skeleton->slots[i];
        slot.data = &data->slots[i];
        slot.bone = &skeleton->bones[size_t(slot.data->boneData->index)];
    }
    // The skin is still null here, so setup attachments come from the default skin. World
    // transforms are not computed; that takes SkSkeleton_UpdateWorldTransform.
    SkSkeleton_SetBonesToSetupPose(skeleton);
    SkSkeleton_SetSlotsToSetupPose(skeleton);
    return skeleton;
}

// Frees the bones and slots with the skeleton, but not the data, skin or attachments it points to.
void SkSkeleton_Dispose(SkSkeleton* skeleton)
{
    delete skeleton;
}

// Changes local poses only; world transforms keep their old values until the next update.
void SkSkeleton_SetBonesToSetupPose(SkSkeleton* skeleton)
{
    for (SkBone& bone : skeleton->bones) {
        bone.x = bone.data->x;
        bone.y = bone.data->y;
        bone.rotation = bone.data->rotation;
        bone.scaleX = bone.data->scaleX;
        bone.scaleY = bone.data->scaleY;
    }
}

void SkSkeleton_SetSlotsToSetupPose(SkSkeleton* skeleton)
{
    for (size_t i = 0; i < skeleton->slots.size(); i++) {
        SkSlot& slot = skeleton->slots[i];
        slot.colour = slot.data->colour;
        slot.darkColour = slot.data->darkColour;
        slot.hasDarkColour = slot.data->hasDarkColour;
        // An empty name means an empty slot; a name found in neither skin also gives null.
        slot.attachment =
            slot.data->attachmentName.empty()
                ? nullptr
                : SkSkeleton_GetAttachment(skeleton, slot.data->index, slot.data->attachmentName);
        skeleton->drawOrder[i] = &slot;
    }
}

void SkSkeleton_UpdateWorldTransform(SkSkeleton* skeleton)
{
    // Relies on data order putting a parent before its child.
    for (SkBone& bone : skeleton->bones)
        UpdateBone(bone, *skeleton);
}

void SkSkeleton_SetSkin(SkSkeleton* skeleton, SkSkin* skin)
{
    skeleton->skin = skin;
}

bool SkSkeleton_SetSkinByName(SkSkeleton* skeleton, const std::string& name)
{
    SkSkin* skin = SkSkeletonData_FindSkin(skeleton->data, name);
    if (skin == nullptr) return false;
    SkSkeleton_SetSkin(skeleton, skin);
    return true;
}

SkBone* SkSkeleton_FindBone(SkSkeleton* skeleton, const std::string& name)
{
    for (SkBone& bone : skeleton->bones)
        if (bone.data->name == name) return &bone;
    return nullptr;
}

SkSlot* SkSkeleton_FindSlot(SkSkeleton* skeleton, const std::string& name)
{
    for (SkSlot& slot : skeleton->slots)
        if (slot.data->name == name) return &slot;
    return nullptr;
}

SkAttachment* SkSkeleton_GetAttachment(const SkSkeleton* skeleton, int32_t slotIndex, const std::string& name)
{
    if (SkAttachment* attachment = SkSkin_GetAttachment(skeleton->skin, slotIndex, name)) return attachment;
    return SkSkin_GetAttachment(skeleton->data->defaultSkin, slotIndex, name);
}

void SkSlot_SetAttachment(SkSlot* slot, SkAttachment* attachment)
{
    slot->attachment = attachment;
}

void SkBone_SetYDown(bool yDown)
{
    g_YDown = yDown;
}

bool SkBone_WorldToLocal(const SkBone* bone, float worldX, float worldY, float* localX, float* localY)
{
    // With a = d = 2, b = c = 0 and the bone at (10, 0), world (14, 6) gives determinant 4 and
    // local (2, 3).
    const float determinant = bone->a * bone->d - bone->b * bone->c;
    if (determinant == 0.0f || !std::isfinite(determinant)) return false;
    const float x = worldX - bone->worldX, y = worldY - bone->worldY;
    const float lx = (x * bone->d - y * bone->b) / determinant;
    const float ly = (y * bone->a - x * bone->c) / determinant;
    // A tiny determinant can still overflow the quotients, so they are tested before anything is
    // written.
    if (!std::isfinite(lx) || !std::isfinite(ly)) return false;
    *localX = lx;
    *localY = ly;
    return true;
}

// Between -180 and 180, and measured after the y flip: a root rotated by 30 with positive scales
// reads -30 while y points down.
float SkBone_GetWorldRotationX(const SkBone* bone)
{
    return std::atan2(bone->c, bone->a) / kDegreesToRadians;
}

// An unrotated, unscaled bone reads 90 here, not 0, since this is the direction of the y axis
// itself.
float SkBone_GetWorldRotationY(const SkBone* bone)
{
    return std::atan2(bone->d, bone->b) / kDegreesToRadians;
}

// A length, so the sign is lost: a root with scaleX -2 under an unscaled skeleton reads 2.
float SkBone_GetWorldScaleX(const SkBone* bone)
{
    return std::sqrt(bone->a * bone->a + bone->c * bone->c);
}

float SkBone_GetWorldScaleY(const SkBone* bone)
{
    return std::sqrt(bone->b * bone->b + bone->d * bone->d);
}
