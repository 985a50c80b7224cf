// instance_collision.cpp: an instance's bounding box from its mask sprite, scales, angle and
// position, and its collision tests against a point, a rectangle, an ellipse, a segment and
// another instance. Under the legacy collision option (bit 27 of the options) box edges
// are whole numbers and boxes touch by one more pixel. An instance of a skeleton sprite
// takes its box from its posed polygons once a pose has left some, and its precise tests
// are the skeleton's; each posing call has the instance as the skeleton context.
#include "room/instance_collision.h"

#include "draw/sprite.h"
#include "room/bounding_box.h"
#include "room/collision_tree.h"
#include "room/instance.h"
#include "room/oriented_box.h"
#include "room/room.h"
#include "runtime/optn.h"
#include "runtime/run_state.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_sprite.h"
#include "value/real_to_integer.h"
#include "vm/profiler.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Below 0, so a box gives up a sliver at its right and bottom edges: an edge at 10 tests as about
// 9.99999. Above 256 a float is too coarse to hold the difference, and the strict comparison alone
// keeps the edge out.
constexpr float kEdgeTolerance = -0.00001f; // point, ellipse and segment tests, default mode

bool Legacy()
{
    return g_Options.collisionCompatibility;
}

int32_t Round(float v)
{
    return Real_RoundToInt32Saturated(double(v));
}

// Reads the field itself, not GetImageIndex, so a shape test does not rescale a skeleton's image
// index as a side effect.
int32_t FrameOf(const CInstance* instance)
{
    return Real_ToInt32Saturated(double(instance->m_imageIndex));
}

// The part of the shape tests that all share after the box pre-test: deleted and pending
// instances never collide, and the mask sprite must have frames.
CSprite* TestableSprite(const CInstance* instance)
{
    // INSTF_DEACTIVATED is not in this mask: a deactivated instance can still be hit, and a caller
    // that wants it left out must see to that.
    if ((instance->m_instanceFlags & (INSTF_DELETED | INSTF_PENDING_DESTROY)) != 0) return nullptr;
    CSprite* sprite = instance->GetMaskSprite();
    return sprite != nullptr && sprite->m_numFrames > 0 ? sprite : nullptr;
}

void RefreshBox(CInstance* instance)
{
    // The box is derived lazily. Code that changes what the box depends on has to set the flag, or
    // the tests go on using the old box.
    if ((instance->m_instanceFlags & INSTF_BBOX_STALE) != 0) Compute_BoundingBox(instance, true);
}

// The head of the shape tests: a skeleton instance poses into its box, then a stale box is
// brought up to date.
void TakeBox(CInstance* instance)
{
    // The pose comes before the refresh because it can run event code; a box marked stale by that
    // code is then still recomputed before the caller compares against it.
    if (CSkeletonInstance* state = Instance_SkeletonState(instance)) Instance_TakeSkeletonBox(instance, state);
    RefreshBox(instance);
}

// The instance's skeleton state for a precise test, with the instance as the context of the
// test's pose; null for other sprites. Looked up again after any pose: event code may have
// changed the sprite.
class CSkeletonTest
{
  public:
    // Members are initialised in declaration order, so the context is in place before the state is
    // looked up and the pose taken. It lasts as long as this object, which therefore has to
    // outlive the collide call.
    explicit CSkeletonTest(CInstance* instance)
        : m_context(instance), m_state(Instance_SkeletonState(instance)), m_pose(Instance_SkeletonPose(instance))
    {
    }
    // Valid after the bool test has passed; for a sprite without skeleton state this is null.
    CSkeletonInstance* operator->() const { return m_state; }
    explicit operator bool() const { return m_state != nullptr; }
    const SSkeletonPose& Pose() const { return m_pose; }

  private:
    CSkeletonContextScope m_context;
    CSkeletonInstance* m_state;
    SSkeletonPose m_pose;
};

SSpritePlacement Placement(const CInstance* instance)
{
    // The box goes in by address, so the instance must outlive the placement and its box must be
    // current before the pixel test runs. The position stays unrounded here, unlike in the calls
    // that pass Round(m_x).
    return {FrameOf(instance),       &instance->m_bbox,       instance->m_x,         instance->m_y,
            instance->m_imageXScale, instance->m_imageYScale, instance->m_imageAngle};
}

// Whether the overlap of two spans covers a pixel centre.
bool CoversCentre(float lowEdge, float highEdge, float lowBias)
{
    // Centres lie at n + 0.5, and the two floors differ when one lies between the edges: 3.2 to
    // 3.6 gives 3 and 4, a hit; 3.2 to 3.4 gives 3 twice, a miss. A low edge exactly on a centre
    // misses it with a bias of 0.5 and takes it with 0.49999. The edges must be in order, since
    // any difference counts.
    return std::floor(lowEdge + lowBias) != std::floor(highEdge + 0.5f);
}

// The rectangle pre-test of the rectangle, ellipse and segment tests.
bool BoxMeetsRectangle(const SBoundingBox& box, float x1, float y1, float x2, float y2, float e)
{
    // The corners may come in either order. The left and top edges belong to the box, the right
    // and bottom do not: with a box from 0 to 32 and e of 0, a rectangle ending at 0 meets it and
    // one starting at 32 does not; with e of 1 it does.
    return std::min(x1, x2) < box.right + e && box.left <= std::max(x1, x2) &&
           std::min(y1, y2) < box.bottom + e && box.top <= std::max(y1, y2);
}

} // namespace

CSprite* CInstance::GetMaskSprite() const
{
    // A mask index of 0 or more that names no sprite does not fall back to the sprite index; the
    // instance then has no collision shape.
    return Sprite_Get(m_maskIndex >= 0 ? m_maskIndex : m_spriteIndex);
}

bool CInstance::CollisionPoint(float px, float py, bool precise)
{
    TakeBox(this);
    const float e = Legacy() ? 1.0f : kEdgeTolerance;
    // Written as a negated conjunction so that a NaN coordinate, which fails every comparison, is
    // a miss.
    if (!(px < m_bbox.right + e && px >= m_bbox.left && py < m_bbox.bottom + e && py >= m_bbox.top))
        return false;
    const CSprite* sprite = TestableSprite(this);
    if (sprite == nullptr) return false;
    // The upright box around a turned sprite has empty corners; the turned rectangle rejects
    // points that lie there.
    if (sprite->m_rotatedBounds) {
        SOrientedBox box;
        GetOrientedBox(&box);
        if (!OrientedBox_ContainsPoint(box, px, py)) return false;
    }
    // The sprite's own kind decides here, where the rectangle, ellipse and segment tests look at
    // the instance's INSTF_PRECISE_MASK flag.
    if (!precise || sprite->CollisionKind() != 1) return true;
    if (const CSkeletonTest skeleton(this); skeleton) return skeleton->CollidePoint(skeleton.Pose(), px, py);
    return sprite->CollidePoint(FrameOf(this), Round(m_x), Round(m_y), m_imageXScale, m_imageYScale,
                                m_imageAngle, Round(px), Round(py));
}

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise)
{
    TakeBox(this);
    const bool legacy = Legacy();
    // The tolerance is 0 here rather than kEdgeTolerance; outside legacy mode the pixel-centre
    // test at the end settles thin overlaps.
    if (!BoxMeetsRectangle(m_bbox, x1, y1, x2, y2, legacy ? 1.0f : 0.0f)) return false;
    const CSprite* sprite = TestableSprite(this);
    if (sprite == nullptr) return false;
    if (sprite->m_rotatedBounds) {
        // Corner order is top left, top right, bottom left, bottom right when the arguments are
        // sorted.
        SOrientedBox own, rect{{x1, x2, x1, x2}, {y1, y1, y2, y2}};
        GetOrientedBox(&own);
        if (!OrientedBox_IntersectsBox(own, rect)) return false;
    }
    const float left = std::min(x1, x2), right = std::max(x1, x2);
    const float top = std::min(y1, y2), bottom = std::max(y1, y2);
    if (precise && (m_instanceFlags & INSTF_PRECISE_MASK) != 0) {
        if (const CSkeletonTest skeleton(this); skeleton)
            return skeleton->CollideRectangle(skeleton.Pose(), x1, y1, x2, y2);
        // The legacy test works on whole-number corners, the default one on the exact ones.
        if (legacy)
            return sprite->CollideRectangleCompat(FrameOf(this), m_bbox, Round(m_x), Round(m_y),
                                                  m_imageXScale, m_imageYScale, m_imageAngle, Round(left),
                                                  Round(top), Round(right), Round(bottom));
        return sprite->CollideRectangle(Placement(this), left, top, right, bottom);
    }
    if (legacy) return true;
    // Touching boxes are not enough: a box ending at 10 and a rectangle starting at 9.7 overlap,
    // but both floors give 10, so no pixel centre is shared and the test misses. Both axes must
    // pass.
    return CoversCentre(std::max(left, m_bbox.left), std::min(right, m_bbox.right), 0.5f) &&
           CoversCentre(std::max(top, m_bbox.top), std::min(bottom, m_bbox.bottom), 0.5f);
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise)
{
    TakeBox(this);
    if (!BoxMeetsRectangle(m_bbox, x1, y1, x2, y2, Legacy() ? 1.0f : kEdgeTolerance)) return false;
    const CSprite* sprite = TestableSprite(this);
    if (sprite == nullptr) return false;
    // An ellipse from 3.1 to 3.3 rounds to no width, and the corner test below would divide by a
    // zero radius, so a flat one is tested as a rectangle.
    if (Round(x1) == Round(x2) || Round(y1) == Round(y2)) return CollisionRectangle(x1, y1, x2, y2, precise);
    const int32_t gx = Round(std::min(x1, x2)), gy = Round(std::min(y1, y2));
    const int32_t hx = Round(std::max(x1, x2)), hy = Round(std::max(y1, y2));
    const float centreX = (x1 + x2) / 2.0f, centreY = (y1 + y2) / 2.0f;
    const bool outsideX = centreX < m_bbox.left || centreX > m_bbox.right;
    const bool outsideY = centreY < m_bbox.top || centreY > m_bbox.bottom;
    // With the centre within one of the spans, the box pre-test already shows that the ellipse
    // reaches the box. Off both, the bounding rectangles can overlap where the ellipse does not.
    if (outsideX && outsideY) {
        // The ellipse's centre lies off both spans: only a box corner can be inside it.
        const float cx = (float(gx) + float(hx)) / 2.0f, cy = (float(gy) + float(hy)) / 2.0f;
        const float rx = (float(hx) - float(gx)) / 2.0f, ry = (float(hy) - float(gy)) / 2.0f;
        const float xs[2] = {m_bbox.left, m_bbox.right}, ys[2] = {m_bbox.top, m_bbox.bottom};
        bool cornerInside = false;
        for (float cornerY : ys)
            for (float cornerX : xs) {
                // Offsets in units of the radii, so the ellipse becomes the unit circle. For an
                // ellipse from 0 to 20 on both axes, a corner at (18, 18) gives 0.8 twice, and
                // 1.28 is outside.
                const float u = (cornerX - cx) / rx, v = (cornerY - cy) / ry;
                cornerInside = cornerInside || u * u + v * v <= 1.0f;
            }
        if (!cornerInside) return false;
    }
    if (sprite->m_rotatedBounds) {
        SOrientedBox own;
        GetOrientedBox(&own);
        // The turned test takes the unrounded centre and radii, while the corner and mask tests
        // use the rounded corners.
        if (!OrientedBox_IntersectsEllipse(own, centreX, centreY, std::fabs(x1 - x2) / 2.0f,
                                           std::fabs(y2 - y1) / 2.0f))
            return false;
    }
    if (!precise || (m_instanceFlags & INSTF_PRECISE_MASK) == 0) return true;
    if (const CSkeletonTest skeleton(this); skeleton)
        return skeleton->CollideEllipse(skeleton.Pose(), float(gx), float(gy), float(hx), float(hy));
    return sprite->CollideEllipse(FrameOf(this), m_bbox, Round(m_x), Round(m_y), m_imageXScale, m_imageYScale,
                                  m_imageAngle, gx, gy, hx, hy);
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool precise)
{
    TakeBox(this);
    const float e = Legacy() ? 1.0f : kEdgeTolerance;
    if (!BoxMeetsRectangle(m_bbox, x1, y1, x2, y2, e)) return false;
    const CSprite* sprite = TestableSprite(this);
    if (sprite == nullptr) return false;
    // Ordered left to right, so that each clip below has one known end to move. Both coordinates
    // swap together to keep the same segment.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (m_bbox.left > x1) {
        // No division by zero: the pre-test put the box's left edge at or before x2, and x1 lies
        // before that edge. For a box from 10 to 20 and a segment from (0, 0) to (40, 40), the
        // start moves to (10, 10).
        y1 += (m_bbox.left - x1) * (y2 - y1) / (x2 - x1);
        x1 = m_bbox.left;
    }
    if (m_bbox.right + e < x2) {
        // Measured from the start as already clipped, which lies on the same line, so the slope is
        // unchanged. y2 must be worked out before x2 is overwritten.
        y2 = y1 + (m_bbox.right + e - x1) * (y2 - y1) / (x2 - x1);
        x2 = m_bbox.right + e;
    }
    // Works because the ends are now clipped in x. With a box from 10 to 20 on both axes, the
    // segment (0, 12) to (12, 0) passes the pre-test, but its clipped ends have y of 2 and 0, both
    // above the box.
    if ((m_bbox.top > y1 && m_bbox.top > y2) || (y1 >= m_bbox.bottom + e && y2 >= m_bbox.bottom + e))
        return false;
    if (sprite->m_rotatedBounds) {
        SOrientedBox own;
        GetOrientedBox(&own);
        if (!OrientedBox_IntersectsLine(own, x1, y1, x2, y2)) return false;
    }
    if (!precise || (m_instanceFlags & INSTF_PRECISE_MASK) == 0) return true;
    if (const CSkeletonTest skeleton(this); skeleton) return skeleton->CollideLine(skeleton.Pose(), x1, y1, x2, y2);
    return sprite->CollideLine(FrameOf(this), m_bbox, Round(m_x), Round(m_y), m_imageXScale, m_imageYScale,
                               m_imageAngle, Round(x1), Round(y1), Round(x2), Round(y2));
}

bool Collision_Instance(CInstance* self, CInstance* other, bool refreshBoxes)
{
    CProfilerStage stage(kProfileSectionCollisionInstance);
    constexpr uint32_t gone = INSTF_DELETED | INSTF_PENDING_DESTROY;
    if (self == other || ((self->m_instanceFlags | other->m_instanceFlags) & gone) != 0) return false;
    // Ahead of the box refresh because CollisionSkeleton brings both boxes up to date itself,
    // whatever refreshBoxes says. An instance with its own mask takes the ordinary path even if
    // its sprite is a skeleton.
    if (self->m_maskIndex < 0 && Instance_SkeletonState(self) != nullptr) return self->CollisionSkeleton(other, true);
    if (other->m_maskIndex < 0 && Instance_SkeletonState(other) != nullptr) return other->CollisionSkeleton(self, true);
    // A caller that passes false must have current boxes already; a stale one is used as it
    // stands.
    if (refreshBoxes) {
        RefreshBox(other);
        RefreshBox(self);
    }
    const bool legacy = Legacy();
    const float e = legacy ? 1.0f : 0.0f;
    const SBoundingBox& a = self->m_bbox;
    const SBoundingBox& b = other->m_bbox;
    // Strict on every side: boxes 0 to 32 and 32 to 64 do not meet by default, but do in legacy
    // mode, where 32 is below 33.
    if (!(b.left < a.right + e && a.left < b.right + e && b.top < a.bottom + e && a.top < b.bottom + e))
        return false;
    const CSprite* spriteA = self->GetMaskSprite();
    const CSprite* spriteB = other->GetMaskSprite();
    if (spriteA == nullptr || spriteA->m_numFrames <= 0 || spriteB == nullptr || spriteB->m_numFrames <= 0)
        return false;
    // One sprite asking for turned bounds is enough to compare both as turned rectangles.
    if (spriteA->m_rotatedBounds || spriteB->m_rotatedBounds) {
        SOrientedBox boxA, boxB;
        self->GetOrientedBox(&boxA);
        other->GetOrientedBox(&boxB);
        if (!OrientedBox_IntersectsBox(boxA, boxB)) return false;
    }
    // One pixel mask is enough to need the pixel test, whichever side has it.
    if (spriteA->CollisionKind() == 1 || spriteB->CollisionKind() == 1) {
        const SSpritePlacement pa = Placement(self), pb = Placement(other);
        return legacy ? spriteA->CollideSpriteCompat(pa, spriteB, pb)
                      : spriteA->CollideSprite(pa, spriteB, pb);
    }
    if (legacy) return true;
    // With the smaller bias a low edge on a pixel centre counts: an overlap from 10.5 to 11 gives
    // 10 and 11, a hit, where the rectangle test's 0.5 would give 11 twice.
    return CoversCentre(std::max(a.left, b.left), std::min(a.right, b.right), 0.49999f) &&
           CoversCentre(std::max(a.top, b.top), std::min(a.bottom, b.bottom), 0.49999f);
}

bool CInstance::CollisionSkeleton(CInstance* other, bool precise)
{
    TakeBox(this);
    if (CSkeletonInstance* state = Instance_SkeletonState(other)) Instance_TakeSkeletonBox(other, state);
    RefreshBox(other);
    const float e = Legacy() ? 1.0f : kEdgeTolerance;
    const SBoundingBox& a = m_bbox;
    const SBoundingBox& b = other->m_bbox;
    // The other's right and bottom edges reach one pixel further in both modes; this instance's
    // own do so in legacy mode alone.
    if (!(b.left < a.right + e && a.left < b.right + 1.0f && b.top < a.bottom + e && a.top < b.bottom + 1.0f))
        return false;
    const CSprite* mask = other->GetMaskSprite();
    if (mask == nullptr || mask->m_numFrames <= 0) return false;
    // Taken from the sprite index, not GetMaskSprite, because the posed skeleton belongs to the
    // sprite.
    const CSprite* own = Sprite_Get(m_spriteIndex);
    // Without a precise shape on either side, the overlap of the boxes is the answer.
    if (!precise || ((own == nullptr || own->CollisionKind() != 1) && mask->CollisionKind() != 1)) return true;
    if (CSkeletonInstance* theirs = Instance_SkeletonState(other)) {
        // Posed first as its own context, so its keyed events reach it.
        {
            const CSkeletonContextScope context(other);
            const SSkeletonPose pose = Instance_SkeletonPose(other);
            theirs->Pose(pose.frame, pose.x, pose.y, pose.xScale, pose.yScale, pose.angle, nullptr, pose.sprite);
        }
        const CSkeletonTest skeleton(this);
        // The pose above may have run event code that dropped or replaced the state, so `theirs`
        // must not be used from here on. If either side has no skeleton left, there is no hit.
        CSkeletonInstance* still = Instance_SkeletonState(other);
        if (!skeleton || still == nullptr) return false;
        return skeleton->CollideSkeleton(skeleton.Pose(), still, Instance_SkeletonPose(other));
    }
    const CSkeletonTest skeleton(this);
    // The other is an ordinary sprite here, so the posed polygons meet its mask at its own
    // placement.
    return skeleton && skeleton->CollideSprite(skeleton.Pose(), mask, Placement(other));
}

void Sprite_InvalidateInstanceBounds(int32_t sprite)
{
    const CRoom* room = g_Run.currentRoom;
    if (room == nullptr) return;
    // Deactivated instances are included, so that they do not come back with a box from the
    // sprite's old bounds.
    for (const SRoomInstanceList* list : {&room->m_active, &room->m_deactivated}) {
        for (CInstance* instance = list->m_pFirst; instance != nullptr; instance = instance->m_pRoomNext) {
            if (instance->m_spriteIndex != sprite) continue;
            // The flag makes the next test recompute the box; the call after it queues the tree
            // entry, which would otherwise stay filed under the old box.
            instance->m_instanceFlags |= INSTF_BBOX_STALE;
            instance->MarkCollisionDirty();
        }
    }
}
