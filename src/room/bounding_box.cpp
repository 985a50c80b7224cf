// bounding_box.cpp: see bounding_box.h.
#include "room/bounding_box.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "draw/sprite.h"
#include "room/instance.h"
#include "runtime/optn.h"

namespace {

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

// One axis of an unrotated box: the frame's box edges (inclusive) about the origin, scaled
// and moved to the position.
void UnrotatedAxis(float low, float high, float origin, float scale, float position, bool whole, float* outLow,
                   float* outHigh)
{
    float a = (low - origin) * scale + position;
    float b = a + scale * (high - low + 1.0f);
    if (whole) {
        a = std::nearbyint(a);
        b = std::nearbyint(b);
    }
    if (a > b) std::swap(a, b);
    *outLow = a;
    *outHigh = whole ? b - 1.0f : b;
}

// One axis of the frame rectangle about the origin, before rotation.
void ScaledSpan(float low, float high, float origin, float scale, float* from, float* to)
{
    if (high > low) {
        *from = scale * (low - origin);
        *to = (high - origin + 1.0f) * scale;
    } else {
        *from = scale * (high - origin);
        *to = (low - origin + 1.0f) * scale;
    }
}

} // namespace

void Compute_BoundingBox(CInstance* instance, bool updateTree)
{
    const int32_t mask = instance->m_maskIndex >= 0 ? instance->m_maskIndex : instance->m_spriteIndex;
    const CSprite* sprite = Sprite_Get(mask);
    const float x = instance->m_x, y = instance->m_y;
    SBoundingBox& box = instance->m_bbox;
    if (sprite == nullptr) {
        box = SBoundingBox{x, y, x, y};
        instance->m_instanceFlags &= ~(INSTF_BBOX_STALE | INSTF_PRECISE_MASK);
        return;
    }
    const bool whole = g_Options.collisionCompatibility;
    const float ox = float(sprite->m_xOrigin), oy = float(sprite->m_yOrigin);
    const float xs = instance->m_imageXScale, ys = instance->m_imageYScale;
    if (instance->m_imageAngle == 0.0f) {
        UnrotatedAxis(sprite->m_bboxLeft, sprite->m_bboxRight, ox, xs, x, whole, &box.left, &box.right);
        UnrotatedAxis(sprite->m_bboxTop, sprite->m_bboxBottom, oy, ys, y, whole, &box.top, &box.bottom);
    } else {
        float l, r, t, b;
        ScaledSpan(sprite->m_bboxLeft, sprite->m_bboxRight, ox, xs, &l, &r);
        ScaledSpan(sprite->m_bboxTop, sprite->m_bboxBottom, oy, ys, &t, &b);
        const float angle = instance->m_imageAngle * kDegreesToRadians;
        const float c = std::cos(angle), s = std::sin(angle);
        box.left = x + std::min(c * l, c * r) + std::min(s * t, s * b);
        box.right = x + std::max(c * l, c * r) + std::max(s * t, s * b);
        box.top = y + std::min(c * t, c * b) - std::max(s * l, s * r);
        box.bottom = y + std::max(c * t, c * b) - std::min(s * l, s * r);
        if (whole) {
            box.left = std::nearbyint(box.left);
            box.top = std::nearbyint(box.top);
            box.right = std::nearbyint(box.right) - 1.0f;
            box.bottom = std::nearbyint(box.bottom) - 1.0f;
        }
    }
    if (sprite->m_useMask)
        instance->m_instanceFlags |= INSTF_PRECISE_MASK;
    else
        instance->m_instanceFlags &= ~INSTF_PRECISE_MASK;
    instance->m_instanceFlags &= ~INSTF_BBOX_STALE;
    if (updateTree) instance->MarkCollisionDirty();
}
