// Bounds: the world polygons of the slots that show a bounding box, in slot order, and the
// box around them.
#include "skeleton/sk_bounds.h"

#include "skeleton/sk_skeleton.h"
#include "skeleton_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(SkBounds, PolygonsOfShownBoundingBoxesAndTheirBox)
{
    const std::vector<float> triangle = {0, 0, 2, 0, 0, 2};
    SSkeletonDescription two = HeroSkeleton();
    two.slots.insert(two.slots.begin(), {.name = "first", .bone = "arm", .attachment = "tri"});
    two.skins[0].attachments.push_back(
        {.slot = "first", .name = "tri", .type = "boundingbox", .vertices = triangle});
    CSkeletonDataFixture data(SkeletonWriter_Json(two));
    ASSERT_NE(data.m_data, nullptr);
    SkSkeleton* skeleton = SkSkeleton_Create(data.m_data);
    SkSkeletonBounds* bounds = SkSkeletonBounds_Create();
    skeleton->x = 100;
    SkSkeleton_UpdateWorldTransform(skeleton);
    SkSkeletonBounds_Update(bounds, skeleton, true);
    ASSERT_EQ(bounds->count, 2);
    EXPECT_EQ(bounds->boundingBoxes[0]->name, "tri"); // slot order, not draw order
    EXPECT_EQ(bounds->polygons[0].count, 6);
    EXPECT_EQ(bounds->polygons[0].vertices[2], 110.0f);
    EXPECT_EQ(bounds->polygons[1].vertices[0], 96.0f);
    EXPECT_EQ(bounds->minX, 96.0f);
    EXPECT_EQ(bounds->maxX, 110.0f);
    EXPECT_EQ(bounds->minY, -4.0f);
    EXPECT_EQ(bounds->maxY, 4.0f);
    // An emptied slot takes its polygon out.
    SkSlot_SetAttachment(&skeleton->slots[0], nullptr);
    SkSlot_SetAttachment(&skeleton->slots[3], nullptr);
    SkSkeletonBounds_Update(bounds, skeleton, true);
    EXPECT_EQ(bounds->count, 0);
    EXPECT_EQ(bounds->maxX, 0.0f);
    SkSkeletonBounds_Dispose(bounds);
    SkSkeleton_Dispose(skeleton);
}

} // namespace

namespace {

// One polygon in use: a concave "L" from (0, 0) to (4, 4) without the quarter (2, 2)-(4, 4).
SkSkeletonBounds* LBounds()
{
    SkSkeletonBounds* bounds = SkSkeletonBounds_Create();
    bounds->polygons.push_back({{0, 0, 4, 0, 4, 2, 2, 2, 2, 4, 0, 4}, 12});
    static SkBoundingBoxAttachment l;
    l.name = "l";
    bounds->boundingBoxes.push_back(&l);
    bounds->count = 1;
    return bounds;
}

TEST(SkBounds, ContainsPointByTheEvenOddRule)
{
    struct SCase
    {
        float x, y;
        bool inside;
    };
    const SCase cases[] = {
        {1, 1, true},  {3, 1, true}, {1, 3, true}, // each arm of the L
        {3, 3, false},                             // the missing quarter
        {-1, 1, false}, {5, 1, false}, {1, 5, false},
    };
    SkSkeletonBounds* bounds = LBounds();
    for (const SCase& c : cases)
        EXPECT_EQ(SkSkeletonBounds_ContainsPoint(bounds, c.x, c.y) != nullptr, c.inside) << c.x << ", " << c.y;
    bounds->count = 0; // polygons not in use are not asked
    EXPECT_EQ(SkSkeletonBounds_ContainsPoint(bounds, 1, 1), nullptr);
    SkSkeletonBounds_Dispose(bounds);
}

TEST(SkBounds, ASegmentMeetsAPolygonWhenItCrossesOrTouchesAnEdge)
{
    struct SCase
    {
        float x1, y1, x2, y2;
        bool meets;
    };
    const SCase cases[] = {
        {-1, 1, 1, 1, true},   // in through the left edge
        {3, 3, 3.5f, 3.5f, false}, // wholly in the missing quarter
        {0.5f, 0.5f, 1.5f, 1.5f, false}, // wholly inside: crosses no edge
        {5, -1, 5, 5, false},  // beside it
        {4, 1, 6, 1, true},    // an end on the right edge
        {-1, 0, 5, 0, true},   // along the bottom edge
        {3, 5, 5, 3, false},   // past the notch's corner
        {2.5f, 2.5f, 5, 5, false},
        {1, 3, 3, 3, true},    // out through the notch's side
    };
    SkSkeletonBounds* bounds = LBounds();
    for (const SCase& c : cases)
        EXPECT_EQ(SkSkeletonBounds_IntersectsSegment(bounds, c.x1, c.y1, c.x2, c.y2) != nullptr, c.meets)
            << "(" << c.x1 << ", " << c.y1 << ")-(" << c.x2 << ", " << c.y2 << ")";
    SkSkeletonBounds_Dispose(bounds);
}

} // namespace
