// sk_skeleton.h: one posable skeleton over shared skeleton data: its bones (local pose and
// world transform), slots (colour and attachment) and skin.
// A bone's local transform is translate(x, y) . rotate(rotation) . scale(scaleX, scaleY);
// its world transform is its parent's times that, and the root's parent is the skeleton's
// own position and scale, with y flipped while y points down (SkBone_SetYDown).
#pragma once

#include "skeleton/sk_data.h"

#include <vector>

struct SkSkeleton;

struct SkBone
{
    SkBoneData* data = nullptr;
    SkSkeleton* skeleton = nullptr;
    SkBone* parent = nullptr;
    float x = 0.0f, y = 0.0f, rotation = 0.0f, scaleX = 1.0f, scaleY = 1.0f; // the local pose
    // The local pose the last world transform used.
    float ax = 0.0f, ay = 0.0f, arotation = 0.0f, ascaleX = 1.0f, ascaleY = 1.0f;
    // World transform: (x, y) maps to (a x + b y + worldX, c x + d y + worldY).
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, worldX = 0.0f, worldY = 0.0f;
};

struct SkSlot
{
    SkSlotData* data = nullptr;
    SkBone* bone = nullptr;
    SkColour colour;
    SkColour darkColour;
    bool hasDarkColour = false;
    SkAttachment* attachment = nullptr; // not owned
};

struct SkSkeleton
{
    SkSkeletonData* data = nullptr;
    std::vector<SkBone> bones;      // data order; bones[0] is the root
    std::vector<SkSlot> slots;      // data order
    std::vector<SkSlot*> drawOrder; // slots, first drawn first
    SkSkin* skin = nullptr;         // null: only the default skin's attachments
    SkColour colour;
    float x = 0.0f, y = 0.0f, scaleX = 1.0f, scaleY = 1.0f;
};

// In the setup pose, without skin.
SkSkeleton* SkSkeleton_Create(SkSkeletonData* data);
void SkSkeleton_Dispose(SkSkeleton* skeleton);
void SkSkeleton_SetBonesToSetupPose(SkSkeleton* skeleton);
// Setup colours, setup attachments (from the skin, else the default skin) and draw order.
void SkSkeleton_SetSlotsToSetupPose(SkSkeleton* skeleton);
void SkSkeleton_UpdateWorldTransform(SkSkeleton* skeleton);
// Only the skin changes; callers set the slots to the setup pose when they want its
// attachments shown.
void SkSkeleton_SetSkin(SkSkeleton* skeleton, SkSkin* skin);
// A name that no skin has changes nothing (false).
bool SkSkeleton_SetSkinByName(SkSkeleton* skeleton, const std::string& name);
SkBone* SkSkeleton_FindBone(SkSkeleton* skeleton, const std::string& name);
SkSlot* SkSkeleton_FindSlot(SkSkeleton* skeleton, const std::string& name);
// The skin's attachment of that name for the slot, else the default skin's; null when none.
SkAttachment* SkSkeleton_GetAttachment(const SkSkeleton* skeleton, int32_t slotIndex,
                                       const std::string& name);

void SkSlot_SetAttachment(SkSlot* slot, SkAttachment* attachment);

// Whether world y points down (screen space) rather than up; one setting for every skeleton.
void SkBone_SetYDown(bool yDown);
// A world position in the bone's local space; false (nothing written) when the bone's
// world transform cannot be inverted.
bool SkBone_WorldToLocal(const SkBone* bone, float worldX, float worldY, float* localX, float* localY);
// The world transform's axes: the angle (degrees) and length of its x and its y axis.
float SkBone_GetWorldRotationX(const SkBone* bone);
float SkBone_GetWorldRotationY(const SkBone* bone);
float SkBone_GetWorldScaleX(const SkBone* bone);
float SkBone_GetWorldScaleY(const SkBone* bone);

// World positions of the quad's four corners into out[offset], `stride` floats apart.
// Inline: drawing places every region of every skeleton through it.
inline void SkRegionAttachment_ComputeWorldVertices(const SkRegionAttachment* region, const SkBone* bone, float* out,
                                                    int32_t offset, int32_t stride)
{
    for (int i = 0; i < 4; i++) {
        const float x = region->offset[2 * i], y = region->offset[2 * i + 1];
        out[offset] = bone->a * x + bone->b * y + bone->worldX;
        out[offset + 1] = bone->c * x + bone->d * y + bone->worldY;
        offset += stride;
    }
}
// World positions of `count` floats of the attachment's points from float `start` on, placed
// by the slot's bone, into out[offset], `stride` floats apart.
inline void SkVertexAttachment_ComputeWorldVertices(const SkVertexAttachment* attachment, const SkSlot* slot,
                                                    int32_t start, int32_t count, float* out, int32_t offset,
                                                    int32_t stride)
{
    const SkBone* bone = slot->bone;
    const float* points = attachment->vertices.data();
    for (int32_t i = start; i + 1 < start + count; i += 2) {
        const float x = points[i], y = points[i + 1];
        out[offset] = bone->a * x + bone->b * y + bone->worldX;
        out[offset + 1] = bone->c * x + bone->d * y + bone->worldY;
        offset += stride;
    }
}
