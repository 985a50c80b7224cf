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
