// Bounding boxes from the mask sprite, the scales, the angle and the position, with and
// without the game's integer collision option; an instance without a sprite has the point
// of its position; the precise flag follows the sprite's collision kind.
#include "room/bounding_box.h"

#include "collision_fixture.h"

#include <gtest/gtest.h>

namespace {

using BoundingBoxTest = RoomGameTest;

// The option, sprite and angle go in, the box comes out. Without the option, right and bottom lie
// one past the last pixel: 16 pixels from x = 10 end at 26. With it they name the last pixel, 25.
struct SBoxCase
{
    bool integerOption;
    int32_t sprite;
    float angle;
    SBoundingBox want;
};

TEST_F(BoundingBoxTest, BoxesFollowTheMaskSpriteScalesAngleAndOption)
{
    // One instance goes through all rows, so each row sets all three inputs again. The quarter
    // turn is counterclockwise about the origin at (10, 20): the box swings above it, from 20 - 16
    // = 4 to 20.
    const SBoxCase cases[] = {
        {false, 0, 0, {10, 20, 26, 36}},
        {true, 0, 0, {10, 20, 25, 35}},
        {false, 0, 90, {10, 4, 26, 20}},
        {false, -1, 0, {10, 20, 10, 20}},
    };
    TestGame game;
    game.PageEntry({0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0});
    game.Sprite(
        {.name = "spr_box", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {0}});
    game.Object("o_a");
    game.Room("r0", {{"o_a", 10, 20}});
    Load(game);
    CInstance* instance = Active(Start(0)).front();
    for (const SBoxCase& c : cases) {
        g_Options.collisionCompatibility = c.integerOption;
        instance->SetSpriteIndex(c.sprite);
        instance->SetImageAngle(c.angle);
        Compute_BoundingBox(instance, false);
        const SBoundingBox& box = instance->m_bbox;
        // A tolerance is used because the turned box goes through sine and cosine and may miss
        // whole numbers slightly.
        EXPECT_NEAR(box.left, c.want.left, 1e-4) << c.integerOption << " " << c.sprite << " " << c.angle;
        EXPECT_NEAR(box.top, c.want.top, 1e-4) << c.integerOption << " " << c.sprite << " " << c.angle;
        EXPECT_NEAR(box.right, c.want.right, 1e-4) << c.integerOption << " " << c.sprite << " " << c.angle;
        EXPECT_NEAR(box.bottom, c.want.bottom, 1e-4) << c.integerOption << " " << c.sprite << " " << c.angle;
        // Computing the box also marks it as up to date.
        EXPECT_EQ(instance->m_instanceFlags & INSTF_BBOX_STALE, 0u);
    }
    // This test runs on the plain room fixture, so it puts back the option and the sprites itself;
    // CollisionTest does so in its TearDown.
    g_Options.collisionCompatibility = false;
    Sprite_FreeAll();
}

class InstanceBoxTest : public CollisionTest
{
  protected:
    void SetUp() override
    {
        LoadShapes();
    }
};

struct SInstanceBoxCase
{
    const char* what;
    const char* object;
    float x, y, xScale, yScale, angle;
    bool legacy;
    SBoundingBox want;
};

TEST_F(InstanceBoxTest, BoxesComeFromTheMaskSpriteScalesAngleAndPosition)
{
    // Rounding to even shows at 10.5, which gives 10 where rounding half up would give 11.
    // Mirroring runs the box to the left of the origin, 10 - 16 = -6. The masked object's sprite
    // is 8 high, so a bottom of 16 can only come from its mask.
    const SInstanceBoxCase cases[] = {
        {"plain", "o_block", 10, 20, 1, 1, 0, false, {10, 20, 26, 36}},
        {"legacy: whole and one smaller", "o_block", 10, 20, 1, 1, 0, true, {10, 20, 25, 35}},
        {"legacy rounds to even", "o_block", 10.5f, 20.5f, 1, 1, 0, true, {10, 20, 25, 35}},
        {"mirrored keeps left < right", "o_block", 10, 20, -1, 1, 0, false, {-6, 20, 10, 36}},
        {"scaled", "o_wide", 0, 0, 2, 0.5f, 0, false, {0, 0, 32, 4}},
        {"the mask, not the sprite", "o_masked", 0, 0, 1, 1, 0, false, {0, 0, 16, 16}},
        {"no sprite: the point", "o_none", 7, 8, 1, 1, 0, false, {7, 8, 7, 8}},
    };
    for (const SInstanceBoxCase& c : cases) {
        g_Options.collisionCompatibility = c.legacy;
        // A new instance for each row, so no scale carries over from the row before.
        CInstance* i = Make(c.object, c.x, c.y);
        i->SetImageXScale(c.xScale);
        i->SetImageYScale(c.yScale);
        Compute_BoundingBox(i, false);
        EXPECT_EQ(i->m_bbox.left, c.want.left) << c.what;
        EXPECT_EQ(i->m_bbox.top, c.want.top) << c.what;
        EXPECT_EQ(i->m_bbox.right, c.want.right) << c.what;
        EXPECT_EQ(i->m_bbox.bottom, c.want.bottom) << c.what;
        EXPECT_EQ(i->m_instanceFlags & INSTF_BBOX_STALE, 0u) << c.what;
    }
}

TEST_F(InstanceBoxTest, ATurnedBoxSwapsWidthAndHeight)
{
    CInstance* i = Make("o_wide", 100, 100);
    i->SetImageAngle(90);
    Compute_BoundingBox(i, false);
    // The sprite is 16 by 8: turned, it reaches 8 to the right and 16 upward from (100, 100).
    EXPECT_NEAR(i->m_bbox.left, 100, 1e-4);
    EXPECT_NEAR(i->m_bbox.right, 108, 1e-4);
    EXPECT_NEAR(i->m_bbox.top, 84, 1e-4);
    EXPECT_NEAR(i->m_bbox.bottom, 100, 1e-4);
    g_Options.collisionCompatibility = true;
    // The instance has not changed since the first call, only the option has; the box is computed
    // afresh nonetheless.
    Compute_BoundingBox(i, false);
    EXPECT_EQ(i->m_bbox.left, 100);
    EXPECT_EQ(i->m_bbox.right, 107);
    EXPECT_EQ(i->m_bbox.top, 84);
    EXPECT_EQ(i->m_bbox.bottom, 99);
}

TEST_F(InstanceBoxTest, PreciseFlagFollowsTheSpritesKind)
{
    // A turned rectangle counts as precise just as a pixel mask does; a plain box or a missing
    // sprite does not.
    for (auto [object, precise] : std::vector<std::pair<const char*, bool>>{
             {"o_block", false}, {"o_dot", true}, {"o_turn", true}, {"o_none", false}}) {
        CInstance* i = Make(object);
        Compute_BoundingBox(i, false);
        EXPECT_EQ((i->m_instanceFlags & INSTF_PRECISE_MASK) != 0, precise) << object;
    }
}

} // namespace
