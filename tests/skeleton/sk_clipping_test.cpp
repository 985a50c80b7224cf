// Clipping: triangles cut to the parts inside a clipping polygon (convex or not, either way
// round), texture coordinates following the cut, and the start and end of clipping.
#include "skeleton/sk_clipping.h"

#include "skeleton/sk_data.h"
#include "skeleton/sk_skeleton.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A skeleton of one root bone at the origin with one slot, for the polygon's placing.
struct SOneSlot
{
    SOneSlot()
    {
        boneData.name = "root";
        slotData.name = "clip";
        slotData.boneData = &boneData;
        bone.data = &boneData;
        slot.data = &slotData;
        slot.bone = &bone;
        other.data = &otherData;
        other.bone = &bone;
    }
    SkBoneData boneData;
    SkSlotData slotData, otherData;
    SkBone bone; // the identity transform
    SkSlot slot, other;
};

SkClippingAttachment Polygon(std::vector<float> points, const SkSlotData* end = nullptr)
{
    SkClippingAttachment clip;
    clip.vertices = std::move(points);
    clip.worldVerticesLength = int32_t(clip.vertices.size());
    clip.endSlot = const_cast<SkSlotData*>(end);
    return clip;
}

// The area of the clipped triangles.
double ClippedArea(const SkSkeletonClipping& c)
{
    double area = 0.0;
    for (size_t t = 0; t + 2 < c.clippedTriangles.size(); t += 3) {
        const float* a = &c.clippedVertices[size_t(2 * c.clippedTriangles[t])];
        const float* b = &c.clippedVertices[size_t(2 * c.clippedTriangles[t + 1])];
        const float* d = &c.clippedVertices[size_t(2 * c.clippedTriangles[t + 2])];
        area += std::fabs((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0])) / 2.0;
    }
    return area;
}

// The quad (0, 0)-(4, 4) as two triangles, its texture coordinates x / 4 and y / 4.
const float kQuad[8] = {0, 0, 4, 0, 4, 4, 0, 4};
const float kQuadUVs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
const int32_t kQuadTriangles[6] = {0, 1, 2, 2, 3, 0};

TEST(SkClipping, TrianglesKeepTheirPartsInsideThePolygon)
{
    struct SCase
    {
        const char* what;
        std::vector<float> polygon;
        double area; // of the quad kept
    };
    const SCase cases[] = {
        {"a square over the right half", {2, -1, 6, -1, 6, 5, 2, 5}, 8},
        {"the same square clockwise", {2, 5, 6, 5, 6, -1, 2, -1}, 8},
        {"a concave L without the top right quarter", {0, 0, 4, 0, 4, 2, 2, 2, 2, 4, 0, 4}, 12},
        {"a triangle cutting a corner", {0, 0, 2, 0, 0, 2}, 2},
        {"a polygon beside the quad", {10, 10, 12, 10, 12, 12}, 0},
        {"a polygon of no area", {0, 0, 4, 4, 2, 2}, 0},
    };
    SOneSlot s;
    for (const SCase& c : cases) {
        SkSkeletonClipping* clipping = SkSkeletonClipping_Create();
        const SkClippingAttachment clip = Polygon(c.polygon);
        SkSkeletonClipping_ClipStart(clipping, &s.slot, &clip);
        ASSERT_TRUE(SkSkeletonClipping_IsClipping(clipping)) << c.what;
        SkSkeletonClipping_ClipTriangles(clipping, kQuad, 8, kQuadTriangles, 6, kQuadUVs, 2);
        EXPECT_NEAR(ClippedArea(*clipping), c.area, 1e-4) << c.what;
        // Every new point keeps the texture coordinate of its place on the quad.
        for (size_t i = 0; i + 1 < clipping->clippedVertices.size(); i += 2) {
            EXPECT_NEAR(clipping->clippedUVs[i], clipping->clippedVertices[i] / 4.0f, 1e-5) << c.what;
            EXPECT_NEAR(clipping->clippedUVs[i + 1], clipping->clippedVertices[i + 1] / 4.0f, 1e-5) << c.what;
        }
        SkSkeletonClipping_Dispose(clipping);
    }
}

TEST(SkClipping, ClippingEndsAfterItsEndSlotOrAtTheEnd)
{
    SOneSlot s;
    SkSkeletonClipping* clipping = SkSkeletonClipping_Create();
    const SkClippingAttachment clip = Polygon({0, 0, 2, 0, 0, 2}, &s.otherData);
    const SkClippingAttachment second = Polygon({0, 0, 9, 0, 0, 9});
    SkSkeletonClipping_ClipStart(clipping, &s.slot, &clip);
    SkSkeletonClipping_ClipStart(clipping, &s.slot, &second); // clipping already: ignored
    EXPECT_EQ(clipping->clip, &clip);
    SkSkeletonClipping_ClipEnd(clipping, &s.slot); // not its end slot
    EXPECT_TRUE(SkSkeletonClipping_IsClipping(clipping));
    SkSkeletonClipping_ClipEnd(clipping, &s.other);
    EXPECT_FALSE(SkSkeletonClipping_IsClipping(clipping));
    SkSkeletonClipping_ClipStart(clipping, &s.slot, &second);
    SkSkeletonClipping_ClipEnd2(clipping);
    EXPECT_FALSE(SkSkeletonClipping_IsClipping(clipping));
    const SkClippingAttachment line = Polygon({0, 0, 4, 4}); // no polygon: clips nothing
    SkSkeletonClipping_ClipStart(clipping, &s.slot, &line);
    EXPECT_FALSE(SkSkeletonClipping_IsClipping(clipping));
    SkSkeletonClipping_Dispose(clipping);
}

} // namespace
