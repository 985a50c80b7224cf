// Instance motion: speed, direction, hspeed and vspeed derived from one another with their
// snapping, friction and gravity, motion_add, and positions that mark the collision state.
#include "room/instance.h"

#include "collision_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks how an instance keeps its polar motion (speed, direction) and its cartesian motion
// (hspeed, vspeed) in step. The tests take fresh instances of two objects, call setters or write
// fields directly, then read the derived values back. Angles are in degrees and counter-clockwise
// while y grows downward, so an upward move has a negative vspeed and direction 90. The last test
// turns to position and follows a move into the collision flags and the global collision lists.
class InstanceMotionTest : public CollisionTest
{
  protected:
    void SetUp() override
    {
        // Both objects share sprite 0, so they differ only in the collision event; its body is
        // empty because having the event is what counts.
        LoadGame(TestGame()
                     .Sprite(MaskSprite("spr16", 16, 16, kRectangleKind))
                     .Object("o_mover", {SEventCode::Collision("o_mover", "")}, {.sprite = 0})
                     .Object("o_still", {}, {.sprite = 0}));
    }
};

TEST_F(InstanceMotionTest, SpeedsGiveDirectionAndSpeed)
{
    struct SCase
    {
        float hspeed, vspeed, direction, speed;
    };
    const SCase cases[] = {
        {0, 3, 270, 3},          {3, 0, 0, 3},           {-1, 0, 180, 1}, {1, -1, 45, 1.41421f}, {0, 0, 0, 0},
        {-2, -2, 135, 2.82843f}, {0.000001f, 1, 270, 1}, // 270.00006, snapped to the whole number
    };
    for (const SCase& c : cases) {
        CInstance* i = Make("o_mover");
        i->SetHSpeed(c.hspeed);
        i->SetVSpeed(c.vspeed);
        // Setting a component to the value it already has derives nothing, so the {0, 0} case
        // needs this explicit call.
        i->UpdateSpeedDirection();
        EXPECT_NEAR(i->m_direction, c.direction, 1e-4) << c.hspeed << "," << c.vspeed;
        EXPECT_NEAR(i->m_speed, c.speed, 1e-5) << c.hspeed << "," << c.vspeed;
    }
}

TEST_F(InstanceMotionTest, SpeedAndDirectionGiveSnappedSpeeds)
{
    struct SCase
    {
        // `stored` is the direction after wrapping into 0 up to but not including 360: -90 becomes
        // 270 and 720 becomes 0.
        float direction, speed, hspeed, vspeed, stored;
    };
    const SCase cases[] = {
        {90, 4, 0, -4, 90},
        {180, 2, -2, 0, 180},
        {-90, 1, 0, 1, 270},
        {720, 3, 3, 0, 0},
        {45, 2, 1.41421f, -1.41421f, 45},
    };
    for (const SCase& c : cases) {
        CInstance* i = Make("o_mover");
        i->SetSpeed(c.speed);
        i->SetDirection(c.direction);
        EXPECT_EQ(i->m_direction, c.stored) << c.direction;
        // Whole results must be exact: 4 × cos of 90 degrees in floats is about -1.7e-7, which has
        // to be snapped to 0. The 45-degree case has no whole result and gets a tolerance.
        if (c.hspeed == std::trunc(c.hspeed) && c.vspeed == std::trunc(c.vspeed)) {
            EXPECT_EQ(i->m_hspeed, c.hspeed) << c.direction << ": no residue";
            EXPECT_EQ(i->m_vspeed, c.vspeed) << c.direction << ": no residue";
        } else {
            EXPECT_NEAR(i->m_hspeed, c.hspeed, 1e-5) << c.direction;
            EXPECT_NEAR(i->m_vspeed, c.vspeed, 1e-5) << c.direction;
        }
    }
}

// At speed 0 the components are zeros signed as speed × cos and -speed × sin of the
// direction would sign them, right up to the floats beside each quarter turn.
TEST_F(InstanceMotionTest, ZeroSpeedSignsItsComponentsByTheDirection)
{
    constexpr float kPi = 3.1415927f;
    CInstance* i = Make("o_mover");
    for (const float speed : {0.0f, -0.0f}) {
        for (const float around : {0.0f, 45.0f, 90.0f, 180.0f, 270.0f, 360.0f}) {
            float d = around;
            // Start 3000 floats below the angle, so that the 6000 steps of the next loop run
            // across it.
            for (int k = 0; k < 3000; ++k)
                d = std::nextafter(d, -1.0f);
            for (int k = 0; k < 6000; ++k, d = std::nextafter(d, 400.0f)) {
                // Written directly, since 0.0f and -0.0f compare equal and a setter that looks for
                // a change could miss the new sign.
                i->m_speed = speed;
                i->SetDirection(d);
                // Uses the stored direction, because values just below 0 or from 360 up are
                // wrapped by the setter.
                const float r = i->m_direction * kPi / 180.0f;
                // The signs need signbit: an equality check takes 0.0f and -0.0f for the same
                // value.
                EXPECT_EQ(std::signbit(i->m_hspeed), std::signbit(speed * std::cos(r))) << d << " " << speed;
                EXPECT_EQ(std::signbit(i->m_vspeed), std::signbit(-speed * std::sin(r))) << d << " " << speed;
                ASSERT_EQ(i->m_hspeed, 0.0f);
                ASSERT_EQ(i->m_vspeed, 0.0f);
            }
        }
    }
}

TEST_F(InstanceMotionTest, SettersOnlyDeriveOnAChange)
{
    CInstance* i = Make("o_mover");
    i->SetDirection(90);
    EXPECT_EQ(i->m_direction, 90.0f);
    // Deriving from two zero components would give direction 0, so a direction still at 90 shows
    // that nothing was derived.
    i->SetHSpeed(0); // unchanged: the direction is not derived again
    EXPECT_EQ(i->m_direction, 90.0f);
    i->SetVSpeed(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(i->m_speed)) << "a NaN is always a change";
}

TEST_F(InstanceMotionTest, FrictionSlowsToRestAndGravityPulls)
{
    struct SCase
    {
        float speed, friction, want;
    };
    // Friction moves the speed toward 0 and stops there: 0.5 - 1 would cross to -0.5, so it gives
    // 0. Negative friction speeds up, 2 to 3.
    const SCase cases[] = {{0.5f, 1, 0}, {3, 1, 2}, {0, 1, 0}, {2, -1, 3}, {-3, 1, -2}, {-0.5f, 1, 0}};
    for (const SCase& c : cases) {
        CInstance* i = Make("o_mover");
        i->SetDirection(0);
        i->m_speed = c.speed;
        i->m_friction = c.friction;
        i->ApplyFrictionGravity();
        EXPECT_EQ(i->m_speed, c.want) << c.speed << " with friction " << c.friction;
    }
    CInstance* falling = Make("o_mover");
    // Only the strength is set, so the pull follows the default gravity direction, down: three
    // steps of 0.5 give vspeed 1.5.
    falling->m_gravity = 0.5f;
    for (int step = 0; step < 3; step++)
        falling->ApplyFrictionGravity();
    EXPECT_EQ(falling->m_vspeed, 1.5f);
    EXPECT_EQ(falling->m_direction, 270.0f);
    EXPECT_EQ(falling->m_speed, 1.5f);
}

TEST_F(InstanceMotionTest, MotionAddAddsTheVector)
{
    CInstance* i = Make("o_mover");
    i->AddMotion(0, 3);
    i->AddMotion(90, 4);
    EXPECT_NEAR(i->m_hspeed, 3.0f, 1e-6);
    EXPECT_NEAR(i->m_vspeed, -4.0f, 1e-6);
    // The components (3, -4) may be slightly off, yet the speed must be exactly 5.
    EXPECT_EQ(i->m_speed, 5.0f);
    EXPECT_NEAR(i->m_direction, 53.1301f, 1e-3);
}

TEST_F(InstanceMotionTest, APositionChangeMarksTheBoxAndQueuesACollidingInstance)
{
    CInstance* mover = Make("o_mover", 5, 5);
    CInstance* still = Make("o_still", 5, 5);
    // Settle what creation left pending, so that the flags and lists checked below come from the
    // SetPosition calls alone.
    for (CInstance* i : {mover, still}) {
        CollisionTree_RefreshDirty();
        CollisionList_Unlink(i, &CInstance::m_collisionCheckNode);
        Compute_BoundingBox(i, false);
    }
    mover->SetPosition(5, 5);
    EXPECT_EQ(mover->m_instanceFlags & INSTF_BBOX_STALE, 0u) << "the same position changes nothing";
    mover->SetPosition(6, 5);
    still->SetPosition(6, 5);
    EXPECT_NE(mover->m_instanceFlags & INSTF_BBOX_STALE, 0u);
    EXPECT_NE(still->m_instanceFlags & INSTF_BBOX_STALE, 0u);
    EXPECT_EQ(g_CollisionDirtyList.m_pFirst, mover) << "an object that collides keeps its box in the tree";
    EXPECT_EQ(g_CollisionCheckList.m_pFirst, mover);
    EXPECT_EQ(still->m_collisionDirtyNode.m_pList, nullptr) << "neither colliding nor solid";
}

} // namespace
