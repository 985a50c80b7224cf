// skeleton_collision.cpp: an instance's skeleton as a collision shape (the polygons of its
// visible bounding-box attachments, posed), the tests of it against points, segments,
// rectangles, ellipses, sprite masks and other skeletons, the bounds queries, and which
// slots' attachments cover a point.
// Every test poses first. The pixel scans of the ellipse and mask tests walk whole pixels
// of the overlap of two boxes and ask the polygons only about pixels that pass the cheaper
// test; every conversion of a box or scan edge to an integer saturates, and a zero scale
// (which leaves no place to map a pixel back to) never collides.
#include "skeleton/skeleton_instance.h"

#include "draw/sprite.h"
#include "ds/ds_list.h"
#include "ds/ds_value.h"
#include "room/instance.h"
#include "skeleton/sk_bounds.h"
#include "skeleton/sk_data.h"
#include "skeleton/sk_skeleton.h"
#include "skeleton/skeleton_sprite.h"
#include "value/real_to_integer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A plain cast of a float outside the int32 range is undefined in C++, so box and scan edges go
// through this saturating conversion instead.
int32_t Whole(double v)
{
    return Real_ToInt32Saturated(v);
}

// Which side of the edge (x1, y1)-(x2, y2) the point lies on.
float Cross(float px, float py, float x1, float y1, float x2, float y2)
{
    // The result is zero on the edge's line and changes sign across it. For the edge (0, 0)-(10,
    // 0) and the point (5, 5) it is 0 * 5 - 10 * 5 = -50.
    return (y2 - y1) * (px - x1) - (x2 - x1) * (py - y1);
}

// Whether the cross product against every edge of the closed polygon (`count` floats) has
// the sign wanted: below 0 when `negative`, else above.
bool InsideEdges(const float* v, int32_t count, float px, float py, bool negative)
{
    // Fewer than three points enclose nothing. Without this check an empty list would skip the
    // loop and count as a hit.
    if (count < 6) return false;
    for (int32_t i = 0; i + 1 < count; i += 2) {
        // The last point joins back to the first: with 8 floats, i = 6 gives next = 0, the closing
        // edge.
        const int32_t next = i + 2 < count ? i + 2 : 0;
        const float c = Cross(px, py, v[i], v[i + 1], v[next], v[next + 1]);
        // One edge with the wrong sign settles the answer, so this is an inside test for convex
        // outlines wound the way the caller's sign expects. The negated comparisons also reject
        // zero and NaN.
        if (negative ? !(c < 0.0f) : !(c > 0.0f)) return false;
    }
    return true;
}

// A scan range along one axis: the whole pixels of [max(lo1, lo2), min(hi1, hi2)].
struct SScan
{
    // Both ends are scanned. When from is greater than to the range is empty and the scan loops do
    // not run.
    int32_t from, to;
};
SScan Overlap(float lo1, float hi1, float lo2, float hi2)
{
    // Ranges 0..10 and 4..20 give 4..10; the separate ranges 0..3 and 5..9 give from 5 to 3, which
    // is empty.
    return {Whole(std::max(lo1, lo2)), Whole(std::min(hi1, hi2))};
}

// The three hit tests of an attachment on its slot; a point on an edge is no hit.
bool SkeletonHit_Region(const SkRegionAttachment* region, const SkSlot* slot, float px, float py)
{
    float corners[8];
    SkRegionAttachment_ComputeWorldVertices(region, slot->bone, corners, 0, 2);
    return InsideEdges(corners, 8, px, py, true);
}

// Asks for positive cross products, the opposite winding to region quads and mesh triangles: the
// square (0, 0), (0, 10), (10, 10), (10, 0) gives +50 on each edge for its centre.
bool SkeletonHit_BoundingBox(const SkBoundingBoxAttachment* box, const SkSlot* slot, float px, float py,
                             std::vector<float>* scratch)
{
    // The length counts floats, not points. The buffer must have this size before the vertices are
    // written through its raw pointer; sharing it between slots saves allocations.
    scratch->resize(size_t(box->worldVerticesLength));
    SkVertexAttachment_ComputeWorldVertices(box, slot, 0, box->worldVerticesLength, scratch->data(), 0, 2);
    return InsideEdges(scratch->data(), box->worldVerticesLength, px, py, false);
}

bool SkeletonHit_Mesh(const SkMeshAttachment* mesh, const SkSlot* slot, float px, float py,
                      std::vector<float>* scratch)
{
    scratch->resize(size_t(mesh->worldVerticesLength));
    SkVertexAttachment_ComputeWorldVertices(mesh, slot, 0, mesh->worldVerticesLength, scratch->data(), 0, 2);
    const float* v = scratch->data();
    // Each group of three indices names three points, and point 5 sits at floats 10 and 11. A hit
    // in one triangle is enough, so the mesh as a whole may be concave.
    for (size_t t = 0; t + 2 < mesh->triangles.size(); t += 3) {
        const float triangle[6] = {v[2 * mesh->triangles[t]],     v[2 * mesh->triangles[t] + 1],
                                   v[2 * mesh->triangles[t + 1]], v[2 * mesh->triangles[t + 1] + 1],
                                   v[2 * mesh->triangles[t + 2]], v[2 * mesh->triangles[t + 2] + 1]};
        if (InsideEdges(triangle, 6, px, py, true)) return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tests

void CSkeletonInstance::PoseAt(const SSkeletonPose& pose)
{
    // The collision tests pose with no instance and hand over the pose's sprite, whereas
    // FindSlotsAtPoint passes its instance and no sprite.
    Pose(pose.frame, pose.x, pose.y, pose.xScale, pose.yScale, pose.angle, nullptr, pose.sprite);
}

bool CSkeletonInstance::GetBoundingBox(SBoundingBox* box, const SSkeletonPose& pose)
{
    // A state never posed with a polygon has no box yet: the instance keeps its sprite's.
    if (m_bounds == nullptr || m_bounds->count == 0) return false;
    const CSkeletonUse use(this); // event code of the pose may release the state
    // This setting takes no skeleton, so it is shared by all of them; the paths here that pose set
    // it first.
    SkBone_SetYDown(true);
    PoseAt(pose);
    // Posing can change which boxes are visible, so the count is checked again before the extremes
    // are read.
    if (m_bounds->count == 0) return false;
    // The half is added in double because a float above 8388608 has no room for it.
    box->left = float(Whole(double(m_bounds->minX) + 0.5));
    box->top = float(Whole(double(m_bounds->minY) + 0.5));
    box->right = float(Whole(double(m_bounds->maxX) + 0.5));
    box->bottom = float(Whole(double(m_bounds->maxY) + 0.5));
    return true;
}

bool CSkeletonInstance::CollidePoint(const SSkeletonPose& pose, float x, float y)
{
    if (m_bounds == nullptr) return false;
    const CSkeletonUse use(this);
    SkBone_SetYDown(true);
    PoseAt(pose);
    return SkSkeletonBounds_ContainsPoint(m_bounds, x, y) != nullptr;
}

// The segment is tested against polygon edges, so one lying wholly inside a polygon crosses
// nothing and is no hit.
bool CSkeletonInstance::CollideLine(const SSkeletonPose& pose, float x1, float y1, float x2, float y2)
{
    if (m_bounds == nullptr) return false;
    const CSkeletonUse use(this);
    SkBone_SetYDown(true);
    PoseAt(pose);
    return SkSkeletonBounds_IntersectsSegment(m_bounds, x1, y1, x2, y2) != nullptr;
}

bool CSkeletonInstance::CollideRectangle(const SSkeletonPose& pose, float x1, float y1, float x2, float y2)
{
    if (m_bounds == nullptr) return false;
    const CSkeletonUse use(this);
    SkBone_SetYDown(true);
    PoseAt(pose);
    // The diagonal, then the edges: a polygon wholly inside that misses the diagonal is no hit.
    const float segments[5][4] = {
        {x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
    for (const auto& s : segments)
        if (SkSkeletonBounds_IntersectsSegment(m_bounds, s[0], s[1], s[2], s[3]) != nullptr) return true;
    return false;
}

// Scans the pixels shared by the ellipse's box and the skeleton's box. A pixel must lie in the
// ellipse, then map back inside the skeleton's box, and only then are the polygons asked about it.
bool CSkeletonInstance::CollideEllipse(const SSkeletonPose& pose, float left, float top, float right, float bottom)
{
    if (m_bounds == nullptr) return false;
    const CSkeletonUse use(this);
    SkBone_SetYDown(true);
    PoseAt(pose);
    const SkSkeletonBounds& b = *m_bounds;
    const float cx = (left + right) / 2.0f, cy = (top + bottom) / 2.0f;
    const float rx = (right - left) / 2.0f, ry = (bottom - top) / 2.0f;
    const float width = b.maxX - b.minX, height = b.maxY - b.minY;
    // The pose position measured from the box's top left corner, used as the origin when a pixel
    // is mapped back.
    const float ex = pose.x - b.minX, ey = pose.y - b.minY;
    // With unit scale and practically no angle, mapping back is a whole-pixel shift, so the
    // rotation and division are skipped.
    const bool unturned = pose.xScale == 1.0f && pose.yScale == 1.0f && std::fabs(pose.angle) < 0.0001f;
    if (!unturned && (pose.xScale == 0.0f || pose.yScale == 0.0f)) return false;
    const float s = std::sin(-pose.angle * 3.1415927f / 180.0f), c = std::cos(-pose.angle * 3.1415927f / 180.0f);
    const int32_t firstColumn = Whole(double(pose.x - ex) - 0.5), firstRow = Whole(double(pose.y - ey) - 0.5);
    const SScan across = Overlap(b.minX, b.maxX, left, right), down = Overlap(b.minY, b.maxY, top, bottom);
    // The counters are 64-bit because a saturated end can be the largest int32, which a 32-bit
    // counter could not step past.
    for (int64_t i = across.from; i <= across.to; i++) {
        for (int64_t j = down.from; j <= down.to; j++) {
            const float fi = float(i), fj = float(j);
            const float u0 = (fj - cy) / ry, v0 = (fi - cx) / rx;
            // With centre 5 and radius 5 on both axes, pixel (8, 8) gives 0.36 + 0.36 = 0.72 and
            // stays; (9, 9) gives 1.28 and is skipped. For a zero radius, a pixel on the centre
            // line gives 0 / 0, a NaN that compares false, so it stays too.
            if (u0 * u0 + v0 * v0 > 1.0f) continue;
            if (unturned) {
                const int64_t u = i - firstColumn, v = j - firstRow;
                if (u < 0 || float(u) >= width || v < 0 || float(v) >= height) continue;
            } else {
                // Undoes the rotation, then the scale, then moves to the box's corner. With no
                // angle, pose.x 100, minX 80 (so ex 20) and scale 2, pixel 90 gives -10 / 2 + 20 =
                // 15.
                const float u = std::floor(((fj - pose.y) * s + (fi - pose.x) * c) / pose.xScale + ex);
                const float v = std::floor(((fj - pose.y) * c - (fi - pose.x) * s) / pose.yScale + ey);
                if (!(u >= 0.0f && u < width && v >= 0.0f && v < height)) continue;
            }
            if (SkSkeletonBounds_ContainsPoint(m_bounds, fi, fj) != nullptr) return true;
        }
    }
    return false;
}

// Collides when one room pixel is both set in the sprite's mask and inside a posed polygon. The
// placement's box only limits the scan; the mask decides the shape.
bool CSkeletonInstance::CollideSprite(const SSkeletonPose& pose, const CSprite* sprite,
                                      const SSpritePlacement& placement)
{
    if (sprite == nullptr || sprite->m_numFrames <= 0 || m_bounds == nullptr) return false;
    if (placement.xScale == 0.0f || placement.yScale == 0.0f) return false;
    const CSkeletonUse use(this);
    SkBone_SetYDown(true);
    PoseAt(pose);
    const uint8_t* mask = sprite->GetMaskData(placement.frame);
    const SkSkeletonBounds& b = *m_bounds;
    const SBoundingBox& r = *placement.box;
    const float s = std::sin(-placement.angle * 0.017453292f), c = std::cos(-placement.angle * 0.017453292f);
    const SScan across = Overlap(b.minX, b.maxX, r.left, r.right), down = Overlap(b.minY, b.maxY, r.top, r.bottom);
    for (int64_t i = across.from; i <= across.to; i++) {
        for (int64_t j = down.from; j <= down.to; j++) {
            const float fi = float(i), fj = float(j);
            // Maps the room pixel back to a mask column: undo the rotation, divide by the scale,
            // add the origin. With no angle, placement.x 100, scale 2 and origin 16, pixel 110
            // gives 10 / 2 + 16 = 21.
            const double column = ((fj - placement.y) * s + (fi - placement.x) * c) / placement.xScale +
                                  float(sprite->m_xOrigin);
            const double row = ((fj - placement.y) * c - (fi - placement.x) * s) / placement.yScale +
                               float(sprite->m_yOrigin);
            // A tiny scale can make the quotient huge; saturated, it is still a valid integer that
            // the range check can reject before the mask is indexed.
            const int32_t mx = Whole(column), my = Whole(row);
            if (mx < 0 || mx >= sprite->m_width || my < 0 || my >= sprite->m_height) continue;
            if (sprite->MaskPixelSet(mx, my, mask) && SkSkeletonBounds_ContainsPoint(m_bounds, fi, fj) != nullptr)
                return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollideSkeleton(const SSkeletonPose& pose, CSkeletonInstance* other,
                                        const SSkeletonPose& otherPose)
{
    if (m_bounds == nullptr || other == nullptr || other->m_bounds == nullptr) return false;
    // Both states are held before either is posed, since event code run by one pose could release
    // the other.
    const CSkeletonUse use(this), useOther(other);
    SkBone_SetYDown(true);
    PoseAt(pose);
    other->PoseAt(otherPose);
    // Polygons that only hold one another, edges not crossing, do not collide.
    const SkSkeletonBounds& theirs = *other->m_bounds;
    for (int32_t p = 0; p < theirs.count; p++) {
        const SkPolygon& polygon = theirs.polygons[size_t(p)];
        // Vertices are x, y pairs, so an odd trailing float is dropped: a count of 7 is walked as
        // 6.
        const int32_t n = polygon.count & ~1;
        for (int32_t i = 0; i + 1 < n; i += 2) {
            const int32_t next = i + 2 < n ? i + 2 : 0;
            const float* v = polygon.vertices.data();
            if (SkSkeletonBounds_IntersectsSegment(m_bounds, v[i], v[i + 1], v[next], v[next + 1]) != nullptr)
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Bounds queries

int32_t CSkeletonInstance::GetBoundsCount()
{
    if (m_bounds == nullptr) return 0;
    // Refreshes the bounds from the transforms as they stand; unlike GetMinMax and GetBounds it
    // does not recompute them, as only the number of polygons is wanted.
    SkSkeletonBounds_Update(m_bounds, m_skeleton, true);
    return m_bounds->count;
}

// On false the outputs are left unwritten, so a caller must check the result before using them.
bool CSkeletonInstance::GetMinMax(float* minX, float* minY, float* maxX, float* maxY)
{
    if (m_bounds == nullptr) return false;
    // The pose turns the root only while it computes; this transform is the unturned one.
    SkSkeleton_UpdateWorldTransform(m_skeleton);
    SkSkeletonBounds_Update(m_bounds, m_skeleton, true);
    if (m_bounds->count == 0) return false;
    *minX = m_bounds->minX;
    *minY = m_bounds->minY;
    *maxX = m_bounds->maxX;
    *maxY = m_bounds->maxY;
    return true;
}

// n counts from zero. The count returned is in points while the vector holds two floats for each:
// a four-cornered box gives count 4 and 8 floats.
bool CSkeletonInstance::GetBounds(int32_t n, std::string* name, int32_t* count, std::vector<float>* points)
{
    if (m_bounds == nullptr || n < 0) return false;
    SkSkeleton_UpdateWorldTransform(m_skeleton);
    SkSkeletonBounds_Update(m_bounds, m_skeleton, true);
    // The upper limit is checked only after the update, because the count from an earlier pose may
    // be out of date.
    if (n >= m_bounds->count) return false;
    const SkPolygon& polygon = m_bounds->polygons[size_t(n)];
    *name = m_bounds->boundingBoxes[size_t(n)]->name;
    *count = polygon.count / 2;
    // Copies just the floats in use, as told by the polygon's count and not by the size of its
    // vector.
    if (points != nullptr) points->assign(polygon.vertices.begin(), polygon.vertices.begin() + polygon.count);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Slots at a point

void CSkeletonSprite::FindSlotsAtPoint(CInstance* instance, const char* animation, const char* skin, float frame,
                                       float x, float y, float xScale, float yScale, float angle, float px, float py,
                                       CDS_List* list)
{
    // Cleared before the early return, so an instance without a skeleton gives an empty list and
    // not old names.
    list->Clear();
    SkBone_SetYDown(true);
    CSkeletonInstance* state = instance->GetSkeletonAnimation();
    if (state == nullptr || state->m_skeleton == nullptr) return;
    const CSkeletonUse use(state); // the "Animation Update" event may drop it
    if (animation != nullptr) state->SetAnimation(animation, true, nullptr);
    if (skin != nullptr) state->SetSkinByName(skin);
    state->Pose(frame, x, y, xScale, yScale, angle, instance, nullptr);
    std::vector<const SkSlot*> hits;
    std::vector<float> scratch;
    // Attachments other than regions, bounding boxes and meshes leave hit false, so their slots
    // are not listed.
    for (const SkSlot* slot : state->m_skeleton->drawOrder) {
        const SkAttachment* a = slot->attachment;
        if (a == nullptr) continue;
        bool hit = false;
        if (a->type == SK_ATTACHMENT_REGION)
            hit = SkeletonHit_Region(static_cast<const SkRegionAttachment*>(a), slot, px, py);
        else if (a->type == SK_ATTACHMENT_BOUNDING_BOX)
            hit = SkeletonHit_BoundingBox(static_cast<const SkBoundingBoxAttachment*>(a), slot, px, py, &scratch);
        else if (a->type == SK_ATTACHMENT_MESH)
            hit = SkeletonHit_Mesh(static_cast<const SkMeshAttachment*>(a), slot, px, py, &scratch);
        if (hit) hits.push_back(slot);
    }
    // Later slots draw over earlier ones, so walking backwards lists the topmost first: draw order
    // A, B, C with hits on A and C gives C, A.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        RValue name = DsValue_MakeString((*it)->data->name.c_str());
        list->Add(name);
        RValue_Free(&name);
    }
}

bool CSprite::FindSkeletonSlotsAtPoint(CInstance* instance, float x, float y, CDS_List* list)
{
    // False means the query could not be made, and the list is then untouched. True means it ran,
    // even if no slot was hit.
    if (m_type != kSpriteSkeleton || m_skeleton == nullptr || instance == nullptr || list == nullptr) return false;
    const CSkeletonInstance* state = instance->GetSkeletonAnimation();
    const float frames = state != nullptr ? state->GetAnimationFrames(0, this) : 0.0f;
    // The image index can run past the animation's end, so it is wrapped to the animation's frame
    // count before posing.
    const float frame = Math_WrapFloat(instance->m_imageIndex, frames);
    m_skeleton->FindSlotsAtPoint(instance, nullptr, nullptr, frame, instance->m_x, instance->m_y,
                                 instance->m_imageXScale, instance->m_imageYScale, instance->m_imageAngle, x, y, list);
    return true;
}
