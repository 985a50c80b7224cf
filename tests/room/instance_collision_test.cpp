// Instance collision tests on written games' sprites: points, rectangles, ellipses,
// segments and other instances against boxes, turned rectangles and masks.
#include "room/instance_collision.h"

#include "collision_fixture.h"
#include "room/oriented_box.h"

#include <gtest/gtest.h>

namespace {

class InstanceCollisionTest : public CollisionTest
{
  protected:
    void SetUp() override
    {
        LoadShapes();
    }
};

TEST_F(InstanceCollisionTest, PointsAreInsideFromTheLeftEdgeUpToTheRight)
{
    // Both compatibility modes must agree on these edges. The block covers 10 to 26 across and 20
    // to 36 down, with the left and top edges included and the right one not.
    for (bool legacy : {false, true}) {
        g_Options.collisionCompatibility = legacy;
        CInstance* i = Make("o_block", 10, 20);
        EXPECT_TRUE(i->CollisionPoint(10, 20, false)) << legacy;
        EXPECT_FALSE(i->CollisionPoint(26, 20, false)) << legacy;
        EXPECT_FALSE(i->CollisionPoint(9.9f, 20, false)) << legacy;
        EXPECT_TRUE(i->CollisionPoint(25.5f, 35.5f, false)) << legacy;
    }
}

TEST_F(InstanceCollisionTest, InstancesMeetWhenTheirOverlapCoversAPixel)
{
    struct SCase
    {
        float aScale, bx;
        bool legacy, hit;
    };
    const SCase cases[] = {
        {1, 26, false, false},
        {1, 26, true, false},
        {1, 25, false, true},
        {1, 25, true, true},
        // 10 to 26.3 against 26 to 42: the overlap covers no pixel centre.
        {16.3f / 16.0f, 26, false, false},
        {16.6f / 16.0f, 26, false, true},
    };
    for (const SCase& c : cases) {
        g_Options.collisionCompatibility = c.legacy;
        CInstance* a = Make("o_block", 10, 0);
        CInstance* b = Make("o_block", c.bx, 0);
        // The block grows from its left edge, which stays at 10. At 16.6 wide it ends at 26.6 and
        // covers the pixel centre 26.5 inside the other block; at 16.3 wide it does not.
        a->SetImageXScale(c.aScale);
        EXPECT_EQ(Collision_Instance(a, b, true), c.hit) << c.aScale << " " << c.bx << " " << c.legacy;
        // Asked the other way round as well, since the answer must not depend on which instance
        // comes first.
        EXPECT_EQ(Collision_Instance(b, a, true), c.hit) << c.aScale << " " << c.bx << " " << c.legacy;
    }
}

TEST_F(InstanceCollisionTest, NothingCollidesWithoutFramesOrOnceGone)
{
    CInstance* block = Make("o_block", 0, 0);
    EXPECT_FALSE(Collision_Instance(block, Make("o_empty", 0, 0), true)) << "a sprite without frames";
    EXPECT_FALSE(Collision_Instance(block, Make("o_none", 8, 8), true)) << "no sprite";
    EXPECT_FALSE(Collision_Instance(block, block, true)) << "itself";
    CInstance* gone = Make("o_block", 0, 0);
    // Setting the flag is enough: the object is still in memory and its box still overlaps, but
    // both the instance test and the point test must refuse it.
    gone->m_instanceFlags |= INSTF_DELETED;
    EXPECT_FALSE(Collision_Instance(block, gone, true));
    EXPECT_FALSE(gone->CollisionPoint(4, 4, false));
    CInstance* deactivated = Make("o_block", 0, 0);
    deactivated->m_instanceFlags |= INSTF_DEACTIVATED;
    EXPECT_TRUE(Collision_Instance(block, deactivated, true)) << "the callers skip deactivated ones";
}

TEST_F(InstanceCollisionTest, MasksDecideThePreciseTestsOnly)
{
    CInstance* dot = Make("o_dot", 100, 100); // solid only at (108, 108)
    // Without the precise flag the whole box from 100 to 116 counts, and with it just the mask's
    // one solid pixel. The pairs below repeat this for each shape.
    EXPECT_TRUE(dot->CollisionPoint(101, 101, false));
    EXPECT_FALSE(dot->CollisionPoint(101, 101, true));
    EXPECT_TRUE(dot->CollisionPoint(108, 108, true));
    EXPECT_FALSE(dot->CollisionRectangle(100, 100, 106, 106, true));
    EXPECT_TRUE(dot->CollisionRectangle(100, 100, 106, 106, false));
    EXPECT_TRUE(dot->CollisionRectangle(106, 106, 110, 110, true));
    EXPECT_TRUE(dot->CollisionEllipse(104, 104, 112, 112, true));
    // This ellipse reaches x 108 only at y 104, and y 108 only at x 104, so the pixel at the
    // corner of its bounds stays outside.
    EXPECT_FALSE(dot->CollisionEllipse(100, 100, 108, 108, true));
    EXPECT_TRUE(dot->CollisionLine(100, 108, 120, 108, true));
    EXPECT_FALSE(dot->CollisionLine(100, 104, 120, 104, true));
    EXPECT_TRUE(dot->CollisionLine(104, 104, 112, 112, true));
    // The block covers 90 to 106, so the shared area runs from 100 to 106 and stops short of the
    // pixel at 108. Moved to (100, 100) it covers that pixel.
    CInstance* block = Make("o_block", 90, 90);
    EXPECT_FALSE(Collision_Instance(dot, block, true)) << "the box overlap misses the solid pixel";
    block->SetPosition(100, 100);
    EXPECT_TRUE(Collision_Instance(dot, block, true));
    g_Options.collisionCompatibility = true;
    // The option changed after the box was computed, so the box is marked stale to have the checks
    // below work it out under the compatibility setting.
    dot->m_instanceFlags |= INSTF_BBOX_STALE;
    EXPECT_TRUE(dot->CollisionRectangle(106, 106, 110, 110, true));
    EXPECT_FALSE(dot->CollisionRectangle(100, 100, 106, 106, true));
}

TEST_F(InstanceCollisionTest, ShapesAgainstTheBoxOnly)
{
    CInstance* i = Make("o_block", 10, 10); // 10 to 26
    struct SCase
    {
        const char* what;
        float x1, y1, x2, y2;
        bool rectangle, ellipse, line;
    };
    // Each row feeds the same four numbers to all three shapes. A zero width rectangle or ellipse
    // has no area and misses, while the line at x 15 still crosses the box. In the last row the
    // ellipse has centre 5.5 and radius 5.5, and the box's corner (10, 10) is about 6.4 away, so
    // it misses although its bounds overlap the box.
    const SCase cases[] = {
        {"inside", 12, 12, 20, 20, true, true, true},
        {"corners reversed", 20, 20, 12, 12, true, true, true},
        {"touching the right edge", 26, 12, 30, 20, false, false, false},
        {"crossing the left edge", 0, 12, 11, 20, true, true, true},
        {"zero width", 15, 0, 15, 40, false, false, true},
        {"ellipse corner off the box", 0, 0, 11, 11, true, false, true},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(i->CollisionRectangle(c.x1, c.y1, c.x2, c.y2, true), c.rectangle) << c.what;
        EXPECT_EQ(i->CollisionEllipse(c.x1, c.y1, c.x2, c.y2, true), c.ellipse) << c.what;
        EXPECT_EQ(i->CollisionLine(c.x1, c.y1, c.x2, c.y2, true), c.line) << c.what;
    }
    // At the box's right edge, x 26, this line has only come down to y 3.25, well above the top at
    // 10.
    EXPECT_FALSE(i->CollisionLine(0, 0, 40, 5, true)) << "passes above the box";
    EXPECT_TRUE(i->CollisionLine(0, 0, 40, 40, true)) << "the diagonal";
    EXPECT_FALSE(i->CollisionLine(0, 30, 5, 40, true));
}

TEST_F(InstanceCollisionTest, TurnedRectanglesCutTheCornersOfTheirBox)
{
    CInstance* turn = Make("o_turn", 100, 100);
    turn->SetImageAngle(45);
    EXPECT_TRUE(turn->CollisionPoint(111, 90, false)) << "on the turned frame";
    // m_bbox is read directly below, so it has to be brought up to date after the turn; the corner
    // points would otherwise be taken from the unturned box.
    Compute_BoundingBox(turn, false);
    const float cornerX = turn->m_bbox.left + 1, cornerY = turn->m_bbox.top + 1;
    EXPECT_FALSE(turn->CollisionPoint(cornerX, cornerY, false)) << "in the box's corner, off the frame";
    EXPECT_FALSE(turn->CollisionRectangle(cornerX - 1, cornerY - 1, cornerX, cornerY, false));
    // The block is 16 wide, so starting 14 before the corner it overlaps the turned instance's box
    // by 2 pixels each way, where the turned frame does not reach.
    CInstance* block = Make("o_block", turn->m_bbox.left - 14, turn->m_bbox.top - 14);
    EXPECT_FALSE(Collision_Instance(turn, block, true)) << "boxes overlap at the corner only";
    block->SetPosition(104, 96);
    EXPECT_TRUE(Collision_Instance(turn, block, true));
}

TEST(OrientedBox, SeparatingAxesTellApartFromTouching)
{
    // A box is four x values followed by four y values, with the corners in order around the
    // outline: here (0, 0), (10, 0), (10, 10), (0, 10).
    const SOrientedBox square{{0, 10, 10, 0}, {0, 0, 10, 10}};
    const SOrientedBox diamond{{15, 20, 15, 10}, {0, 5, 10, 5}};
    const SOrientedBox touching{{10, 20, 20, 10}, {0, 0, 10, 10}};
    const SOrientedBox inside{{2, 4, 4, 2}, {2, 2, 4, 4}};
    EXPECT_FALSE(OrientedBox_IntersectsBox(square, diamond)) << "they meet at one point";
    EXPECT_FALSE(OrientedBox_IntersectsBox(square, touching)) << "touching counts as apart";
    EXPECT_TRUE(OrientedBox_IntersectsBox(square, inside));
    EXPECT_TRUE(OrientedBox_ContainsPoint(square, 5, 5));
    // The right edge is outside, the same half-open rule as for unturned boxes.
    EXPECT_FALSE(OrientedBox_ContainsPoint(square, 10, 5));
    EXPECT_TRUE(OrientedBox_IntersectsLine(square, -5, 5, 15, 6));
    EXPECT_FALSE(OrientedBox_IntersectsLine(square, 11, -5, 20, 20));
    // The diamond's upper left edge lies on x + y = 15, while this line's sums run from 10 to 14.
    // The slanted axis separates them, though the line lies within the diamond's x and y ranges.
    EXPECT_FALSE(OrientedBox_IntersectsLine(diamond, 10, 0, 14, 0)) << "beside the diamond's corner";
    // With centre 14 and horizontal radius 5 the ellipse reaches back to x 9, one unit into the
    // square; from centre 16 it stops at 11 and misses.
    EXPECT_TRUE(OrientedBox_IntersectsEllipse(square, 14, 5, 5, 2));
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(square, 16, 5, 5, 2));
    EXPECT_FALSE(OrientedBox_IntersectsEllipse(square, 5, 13, 5, 3)) << "the scaled circle only touches";
}

} // namespace
