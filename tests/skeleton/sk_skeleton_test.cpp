// A skeleton over the hero data: bones compose parent, skeleton place and the y direction;
// slots take their setup attachments from the skin, else the default skin; attachments land
// in world space through their bone.
#include "skeleton/sk_skeleton.h"

#include "skeleton_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class SkSkeletonTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_NE(m_data.m_data, nullptr); }
    void TearDown() override { SkBone_SetYDown(false); }

    std::unique_ptr<SkSkeleton, void (*)(SkSkeleton*)> Make()
    {
        return {SkSkeleton_Create(m_data.m_data), SkSkeleton_Dispose};
    }

    CSkeletonDataFixture m_data;
};

TEST_F(SkSkeletonTest, BonesComposeWithTheirParentAndTheSkeletonsPlace)
{
    struct SCase
    {
        bool yDown;
        float rootRotation, armRotation, scaleX;
        float armX, armY, armA;
    };
    const SCase cases[] = {
        {false, 0, 0, 1, 108, 50, 1},   // the arm sits 8 along the root
        {false, 0, 0, 2, 116, 50, 2},   // scaled with the skeleton
        {false, 90, 0, 1, 100, 58, 0},  // turned counter-clockwise with y up
        {true, 90, 0, 1, 100, 42, 0},   // which is up on a screen
        {true, 90, 90, 1, 100, 42, -1}, // the arm's own turn adds to its parent's
    };
    for (const SCase& c : cases) {
        SkBone_SetYDown(c.yDown);
        const auto skeleton = Make();
        skeleton->x = 100;
        skeleton->y = 50;
        skeleton->scaleX = c.scaleX;
        skeleton->bones[0].rotation = c.rootRotation;
        skeleton->bones[1].rotation = c.armRotation;
        SkSkeleton_UpdateWorldTransform(skeleton.get());
        const SkBone& arm = skeleton->bones[1];
        EXPECT_NEAR(arm.worldX, c.armX, 1e-4) << c.rootRotation << " " << c.armRotation;
        EXPECT_NEAR(arm.worldY, c.armY, 1e-4) << c.rootRotation << " " << c.armRotation;
        EXPECT_NEAR(arm.a, c.armA, 1e-4) << c.rootRotation << " " << c.armRotation;
        EXPECT_EQ(arm.arotation, c.armRotation);
    }
}

TEST_F(SkSkeletonTest, SlotsShowTheSkinsAttachmentsElseTheDefaultSkins)
{
    const auto skeleton = Make();
    SkSkeletonData* data = m_data.m_data;
    EXPECT_EQ(skeleton->skin, nullptr);
    EXPECT_EQ(skeleton->slots[0].attachment, SkSkin_GetAttachment(data->defaultSkin, 0, "red"));
    EXPECT_EQ(skeleton->drawOrder[2], &skeleton->slots[2]);
    ASSERT_TRUE(SkSkeleton_SetSkinByName(skeleton.get(), "alt"));
    // Only the skin changes until the slots go back to the setup pose.
    EXPECT_EQ(skeleton->slots[0].attachment, SkSkin_GetAttachment(data->defaultSkin, 0, "red"));
    SkSkeleton_SetSlotsToSetupPose(skeleton.get());
    EXPECT_EQ(skeleton->slots[0].attachment, SkSkin_GetAttachment(data->skins[1].get(), 0, "red"));
    // alt has nothing for the hand: the default skin's blue shows.
    EXPECT_EQ(skeleton->slots[1].attachment, SkSkin_GetAttachment(data->defaultSkin, 1, "blue"));
    EXPECT_FLOAT_EQ(skeleton->slots[1].colour.b, 0.25f);
    EXPECT_FALSE(SkSkeleton_SetSkinByName(skeleton.get(), "nope"));
    EXPECT_EQ(skeleton->skin, data->skins[1].get());
    EXPECT_EQ(SkSkeleton_FindSlot(skeleton.get(), "box"), &skeleton->slots[2]);
    EXPECT_EQ(SkSkeleton_FindBone(skeleton.get(), "leg"), nullptr);
}

TEST_F(SkSkeletonTest, AttachmentsReachWorldSpaceThroughTheirBone)
{
    SkBone_SetYDown(true);
    const auto skeleton = Make();
    skeleton->x = 10;
    skeleton->y = 20;
    SkSkeleton_UpdateWorldTransform(skeleton.get());
    const auto* red = static_cast<const SkRegionAttachment*>(skeleton->slots[0].attachment);
    float corners[8];
    SkRegionAttachment_ComputeWorldVertices(red, &skeleton->bones[0], corners, 0, 2);
    // Bottom left, top left, top right, bottom right: the bottom is below on the screen.
    EXPECT_EQ(std::vector<float>(corners, corners + 8), (std::vector<float>{6, 24, 6, 16, 14, 16, 14, 24}));
    EXPECT_EQ(red->uvs[1], 0.5f); // the region's bottom edge
    const auto* box = static_cast<const SkVertexAttachment*>(skeleton->slots[2].attachment);
    float points[8];
    SkVertexAttachment_ComputeWorldVertices(box, &skeleton->slots[2], 2, 4, points, 0, 2);
    EXPECT_EQ(std::vector<float>(points, points + 4), (std::vector<float>{14, 24, 14, 16}));
}

} // namespace
