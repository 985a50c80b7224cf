// Bounding boxes from the mask sprite, the scales, the angle and the position, with and
// without the game's integer collision option; an instance without a sprite has the point
// of its position.
#include "room/bounding_box.h"

#include "draw/sprite.h"
#include "room_fixture.h"
#include "runtime/optn.h"

#include <gtest/gtest.h>

namespace {

using BoundingBoxTest = RoomGameTest;

struct SBoxCase
{
    bool integerOption;
    int32_t sprite;
    float angle;
    SBoundingBox want;
};

TEST_F(BoundingBoxTest, BoxesFollowTheMaskSpriteScalesAngleAndOption)
{
    const SBoxCase cases[] = {
        {false, 0, 0, {10, 20, 26, 36}},
        {true, 0, 0, {10, 20, 25, 35}},
        {false, 0, 90, {10, 4, 26, 20}},
        {false, -1, 0, {10, 20, 10, 20}},
    };
    TestGame game;
    game.PageEntry({0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0});
    game.Sprite({.name = "spr_box", .width = 16, .height = 16, .bboxRight = 15, .bboxBottom = 15, .frames = {0}});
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
        EXPECT_NEAR(box.left, c.want.left, 1e-4) << c.integerOption << " " << c.sprite << " " << c.angle;
        EXPECT_NEAR(box.top, c.want.top, 1e-4) << c.integerOption << " " << c.sprite << " " << c.angle;
        EXPECT_NEAR(box.right, c.want.right, 1e-4) << c.integerOption << " " << c.sprite << " " << c.angle;
        EXPECT_NEAR(box.bottom, c.want.bottom, 1e-4) << c.integerOption << " " << c.sprite << " " << c.angle;
        EXPECT_EQ(instance->m_instanceFlags & INSTF_BBOX_STALE, 0u);
    }
    g_Options.collisionCompatibility = false;
    Sprite_FreeAll();
}

} // namespace
