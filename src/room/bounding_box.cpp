// bounding_box.cpp: see bounding_box.h.
#include "room/bounding_box.h"

#include "draw/sprite.h"
#include "room/instance.h"
#include "room/oriented_box.h"
#include "runtime/optn.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_sprite.h"
#include "vm/profiler.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A float constant keeps the conversion from degrees in single precision; a double would promote
// the product and could shift the last bits of a box.
constexpr float kPi = 3.1415927f;

// One axis of the unturned box: from the sprite box [lo, hi] and the origin, at the scale
// and position; whole numbers and one unit smaller under the legacy option.
void AxisExtent(float lo, float hi, int32_t origin, float scale, float position, bool legacy, float* from,
                float* to)
{
    float a = (lo - float(origin)) * scale + position;
    // The upper edge is inclusive, hence the + 1. For lo 0, hi 31, origin 16, scale 2 and position
    // 100, a is 68 and b is 132; the legacy option makes the end 131.
    float b = a + scale * (hi - lo + 1.0f);
    if (legacy) {
        a = std::nearbyint(a);
        b = std::nearbyint(b);
    }
    // A negative scale yields the ends in reverse. They are swapped before the legacy unit comes
    // off, so that it is taken from the greater end.
    if (a > b) std::swap(a, b);
    *from = a;
    *to = legacy ? b - 1.0f : b;
}

// One axis of the frame rectangle relative to the origin, before turning.
void TurnedExtent(float lo, float hi, int32_t origin, float scale, float* from, float* to)
{
    // The extra unit belongs to the greater edge, so a reversed box (lo 5, hi 2, origin 0, scale
    // 1) gives 2 to 6. A negative scale still leaves from above to, which TurnedBox absorbs with
    // its min and max.
    if (hi > lo) {
        *from = scale * (lo - float(origin));
        *to = (hi - float(origin) + 1.0f) * scale;
    } else {
        *from = scale * (hi - float(origin));
        *to = (lo - float(origin) + 1.0f) * scale;
    }
}

// The frame rectangle relative to the origin, as the turned box and the oriented box take
// it: the nine-slice box (given back its legacy unit when asked), or the sprite box.
SBoundingBox UnturnedRectangle(const CInstance* instance, const CSprite* sprite, bool legacyUnit)
{
    SBoundingBox r;
    if (sprite->NineSliceEnabled()) {
        sprite->ComputeBoundingBox(&r, instance->m_imageXScale, instance->m_imageYScale);
        // TurnedBox takes this unit off again after rounding. The sprite box below needs no such
        // step, as TurnedExtent already counts the unit in.
        if (legacyUnit) {
            r.right += 1.0f;
            r.bottom += 1.0f;
        }
        return r;
    }
    TurnedExtent(sprite->m_bboxLeft, sprite->m_bboxRight, sprite->m_xOrigin, instance->m_imageXScale, &r.left,
                 &r.right);
    TurnedExtent(sprite->m_bboxTop, sprite->m_bboxBottom, sprite->m_yOrigin, instance->m_imageYScale, &r.top,
                 &r.bottom);
    return r;
}

// Finds the upright box around the turned rectangle without visiting its corners: the x and y
// terms vary independently, so their extremes can be added. A rectangle of -32 to 32 by -8 to 8 at
// (100, 100), turned 90 degrees, gives about 92 to 108 across and 68 to 132 down.
SBoundingBox TurnedBox(const CInstance* instance, const CSprite* sprite, bool legacy)
{
    const SBoundingBox r = UnturnedRectangle(instance, sprite, legacy);
    const float a = instance->m_imageAngle * kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    const float cl = c * r.left, cr = c * r.right, ct = c * r.top, cb = c * r.bottom;
    const float sl = s * r.left, sr = s * r.right, st = s * r.top, sb = s * r.bottom;
    SBoundingBox box{instance->m_x + std::min(cl, cr) + std::min(st, sb),
                     instance->m_y + std::min(ct, cb) - std::max(sl, sr),
                     instance->m_x + std::max(cl, cr) + std::max(st, sb),
                     instance->m_y + std::max(ct, cb) - std::min(sl, sr)};
    if (legacy) {
        box.left = std::nearbyint(box.left);
        box.top = std::nearbyint(box.top);
        box.right = std::nearbyint(box.right) - 1.0f;
        box.bottom = std::nearbyint(box.bottom) - 1.0f;
    }
    return box;
}

} // namespace

void Compute_BoundingBox(CInstance* instance, bool updateTree)
{
    CProfilerStage stage(kProfileSectionComputeBoundingBox);
    const CSprite* sprite = instance->GetMaskSprite();
    // Without a mask sprite the box shrinks to the instance's position, and the function returns
    // before the tree update, whatever updateTree says.
    if (sprite == nullptr) {
        instance->m_bbox = SBoundingBox{instance->m_x, instance->m_y, instance->m_x, instance->m_y};
        instance->m_instanceFlags &= ~(INSTF_BBOX_STALE | INSTF_PRECISE_MASK);
        return;
    }
    const bool legacy = g_Options.collisionCompatibility;
    SBoundingBox& box = instance->m_bbox;
    // The angle is tested first, so a turned nine-slice sprite goes through TurnedBox as well. The
    // comparison is exact: 360 degrees also takes the turned path.
    if (instance->m_imageAngle != 0.0f) {
        box = TurnedBox(instance, sprite, legacy);
    } else if (sprite->NineSliceEnabled()) {
        sprite->ComputeBoundingBox(&box, instance->m_imageXScale, instance->m_imageYScale);
        // The nine-slice box already includes the scale but is relative to the origin, so only the
        // position is added.
        box = SBoundingBox{box.left + instance->m_x, box.top + instance->m_y, box.right + instance->m_x,
                           box.bottom + instance->m_y};
    } else {
        AxisExtent(sprite->m_bboxLeft, sprite->m_bboxRight, sprite->m_xOrigin, instance->m_imageXScale,
                   instance->m_x, legacy, &box.left, &box.right);
        AxisExtent(sprite->m_bboxTop, sprite->m_bboxBottom, sprite->m_yOrigin, instance->m_imageYScale,
                   instance->m_y, legacy, &box.top, &box.bottom);
    }
    // The flag is written both ways because the mask sprite may differ from that of the previous
    // call.
    if (sprite->CollisionKind() != 0)
        instance->m_instanceFlags |= INSTF_PRECISE_MASK;
    else
        instance->m_instanceFlags &= ~INSTF_PRECISE_MASK;
    instance->m_instanceFlags &= ~INSTF_BBOX_STALE;
    // The box and both flags are final before the tree is updated.
    if (updateTree) instance->UpdateCollisionTree();
}

void CInstance::GetOrientedBox(SOrientedBox* box) const
{
    const CSprite* sprite = GetMaskSprite();
    // Computed afresh rather than from m_bbox, so a stale box does no harm. No legacy unit is
    // requested because none is taken off below; without a sprite the four corners coincide.
    const SBoundingBox r = sprite != nullptr ? UnturnedRectangle(this, sprite, false) : SBoundingBox{};
    // The negated angle makes the formulas below turn the same way as TurnedBox, which keeps the
    // angle and flips the sine terms instead.
    const float a = -m_imageAngle * kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    // Neighbouring entries are neighbouring corners, so the four points form a closed outline.
    // Mirroring on one axis reverses its direction.
    const float cx[4] = {r.left, r.right, r.right, r.left}, cy[4] = {r.top, r.top, r.bottom, r.bottom};
    for (int i = 0; i < 4; i++) {
        // The corners sit half a unit up and left of TurnedBox's coordinates: -32 to 32 at x 100,
        // unturned, gives 67.5 to 131.5.
        box->x[i] = m_x - 0.5f + c * cx[i] - s * cy[i];
        box->y[i] = m_y - 0.5f + s * cx[i] + c * cy[i];
    }
}

CSkeletonInstance* Instance_SkeletonState(CInstance* instance)
{
    // The sprite first: its record is shared and near at hand, the state's pointer is not.
    const CSprite* sprite = Sprite_Get(instance->m_spriteIndex);
    return sprite != nullptr && sprite->m_type == kSpriteSkeleton ? instance->GetSkeletonAnimation() : nullptr;
}

SSkeletonPose Instance_SkeletonPose(const CInstance* instance)
{
    // The values are matched to the pose's members by position, so their order must follow its
    // declaration; swapping two floats would still compile.
    return {instance->m_imageIndex,    instance->m_x,          instance->m_y,
            instance->m_imageXScale,   instance->m_imageYScale, instance->m_imageAngle,
            Sprite_Get(instance->m_spriteIndex)};
}

// Works on a local box, so on failure the instance keeps its old box and flags. The state must not
// be null. Unlike Compute_BoundingBox, this does not update the collision tree.
bool Instance_TakeSkeletonBox(CInstance* instance, CSkeletonInstance* state)
{
    const CSkeletonContextScope context(instance);
    SBoundingBox box;
    if (!state->GetBoundingBox(&box, Instance_SkeletonPose(instance))) return false;
    instance->m_bbox = box;
    instance->m_instanceFlags = (instance->m_instanceFlags & ~INSTF_BBOX_STALE) | INSTF_PRECISE_MASK;
    return true;
}
