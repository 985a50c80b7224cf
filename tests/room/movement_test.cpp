// The movement built-ins on a probe in a started room beside a solid wall: snapping,
// wrapping, random places, contact and leaving collisions, bouncing, motion, and
// move_and_collide's steps, slides and result.
#include "room/movement.h"

#include "../vm/raised_message.h"
#include "collision_fixture.h"
#include "value/ref_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RValue N(double d)
{
    return RValue_MakeReal(d);
}

// Tests that loop over cases start a new game for each and end it themselves, since each case
// needs the probe and the wall in a known state.
class MovementTest : public CollisionTest
{
  protected:
    // A 640 x 480 room with a solid 16 x 16 wall at (100, 100) and the probe at `probe`; a
    // second room exactly as big as the probe.
    void StartAt(float x, float y, int32_t room = 0)
    {
        LoadGame(TestGame()
                     .Sprite(MaskSprite("spr16", 16, 16, kRectangleKind))
                     .Object("o_wall", {}, {.sprite = 0, .solid = true})
                     .Object("o_probe", {}, {.sprite = 0})
                     .Room("r0", {{"o_wall", 100, 100}, {"o_probe", 0, 0}})
                     .Room("r_tight", {{"o_probe", 0, 0}}, {.width = 16, .height = 16}));
        const std::vector<CInstance*> placed = Placed(Start(room));
        m_probe = placed.back();
        // The wall is placed first in room 0. The second room has the probe alone, so there the
        // pointer is null and must not be used.
        m_wall = room == 0 ? placed.front() : nullptr;
        m_probe->SetPosition(x, y);
    }

    RValue Call(const char* name, std::vector<RValue> args)
    {
        return TestGame_CallBuiltin(name, m_probe, std::move(args));
    }
    // For calls whose answer does not matter; the result is still released, since it may own
    // something.
    void Do(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        RValue_Free(&r);
    }
    // move_and_collide's answer as instance ids.
    std::vector<int32_t> MoveAndCollide(std::vector<RValue> args)
    {
        RValue r = Call("move_and_collide", std::move(args));
        std::vector<int32_t> ids;
        // This is an expectation and not an assertion because gtest's fatal assertions work in
        // functions returning void only. The kind is tested again below so that a wrong answer is
        // not read as an array.
        EXPECT_EQ(RValue_Kind(r), VALUE_ARRAY);
        // The ids are the low 32 bits of each element, and they are read before the array is
        // released.
        if (RValue_Kind(r) == VALUE_ARRAY)
            for (int32_t i = 0; i < r.arr->m_length; i++)
                ids.push_back(int32_t(uint32_t(r.arr->Element(i)->v64)));
        RValue_Free(&r);
        return ids;
    }
    double Wall() const { return double(Object_FindByName("o_wall")); }

    CInstance* m_probe = nullptr;
    CInstance* m_wall = nullptr;
};

TEST_F(MovementTest, SnapRoundsToTheNearestMultipleTiesToEven)
{
    struct SCase
    {
        float x, y, hsnap, vsnap, wantX, wantY;
    };
    // 8 / 16 is 0.5 and goes to the even 0, while 24 / 16 is 1.5 and goes to 2, giving 32; 40 / 16
    // is 2.5 and also goes to 2. -9 / 16 is -0.56, which rounds to -1 and gives -16. A snap of
    // zero or below leaves its axis alone, so y stays 5 with -4.
    const SCase cases[] = {
        {8, 24, 16, 16, 0, 32},
        {24, 40, 16, 16, 32, 32},
        {7, 9, 0, 0, 7, 9},
        {-9, 5, 16, -4, -16, 5},
    };
    for (const SCase& c : cases) {
        StartAt(c.x, c.y);
        Do("move_snap", {N(c.hsnap), N(c.vsnap)});
        EXPECT_EQ(m_probe->m_x, c.wantX) << c.x;
        EXPECT_EQ(m_probe->m_y, c.wantY) << c.y;
        TearDown();
    }
}

TEST_F(MovementTest, WrapMovesAcrossTheRoomPastTheMargin)
{
    struct SCase
    {
        float x, y, margin;
        bool horizontal, vertical;
        float wantX, wantY;
    };
    // Wrapping adds or takes away the room's size plus twice the margin. With a margin of 8, -5 is
    // not yet past the edge at -8 and stays, while -10 becomes -10 + 640 + 16 = 646. An axis that
    // is switched off keeps its value even outside the room, as x does at -1.
    const SCase cases[] = {
        {-1, 10, 0, true, true, 639, 10},   {641, 10, 0, true, true, 1, 10},
        {-1, -1, 0, false, true, -1, 479},  {-5, 10, 8, true, false, -5, 10},
        {-10, 10, 8, true, false, 646, 10}, {300, 490, 0, true, true, 300, 10},
    };
    for (const SCase& c : cases) {
        StartAt(c.x, c.y);
        Do("move_wrap", {RValue_MakeBool(c.horizontal), RValue_MakeBool(c.vertical), N(c.margin)});
        EXPECT_EQ(m_probe->m_x, c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(m_probe->m_y, c.wantY) << c.x << "," << c.y;
        TearDown();
    }
}

TEST_F(MovementTest, ContactStopsBeforeTheWallAndOutsideLeavesIt)
{
    StartAt(60, 100);
    Do("move_contact_solid", {N(0), N(0)});
    // At 84 the probe's right edge is at 100 and touches the wall without overlapping; 85 would
    // overlap.
    EXPECT_EQ(m_probe->m_x, 84.0f) << "the last free step";
    Do("move_contact_solid", {N(0), N(0)});
    EXPECT_EQ(m_probe->m_x, 84.0f);
    // No wall lies along y 300, and the room's edge at 640 does not stop the probe, so the limit
    // on steps does. A maximum of 0 stands for that limit of 1000.
    m_probe->SetPosition(0, 300);
    Do("move_contact_solid", {N(0), N(0)});
    EXPECT_EQ(m_probe->m_x, 1000.0f) << "at most 1000 steps";
    Do("move_contact_all", {N(180), N(10)});
    EXPECT_NEAR(m_probe->m_x, 990.0f, 1e-3);
    // The probe now overlaps the wall, which spans x 100 to 116.
    m_probe->SetPosition(105, 100);
    Do("move_contact_solid", {N(180), N(0)});
    EXPECT_EQ(m_probe->m_x, 105.0f) << "a blocked start does not move";
    Do("move_outside_solid", {N(0), N(0)});
    // Eleven steps to the right bring the left edge from 105 to the wall's right edge at 116, the
    // first place without an overlap.
    EXPECT_EQ(m_probe->m_x, 116.0f);
    Do("move_outside_all", {N(0), N(0)});
    EXPECT_EQ(m_probe->m_x, 116.0f) << "a free start does not move";
}

TEST_F(MovementTest, BouncesNegateTheBlockedSpeeds)
{
    struct SCase
    {
        const char* what;
        float x, y, hspeed, vspeed, wantH, wantV;
    };
    // At (80, 80) either move alone keeps the box clear: it ends at 102 on one axis but at 96 on
    // the other, short of the wall at 100. Both together overlap the corner, so both speeds turn
    // round. In the next two cases one axis alone is blocked, and the other speed must survive.
    const SCase cases[] = {
        {"a convex corner: only the diagonal is blocked", 80, 80, 6, 6, -6, -6},
        {"a wall ahead", 80, 100, 6, 2, -6, 2},
        {"a floor below", 100, 80, 2, 6, 2, -6},
        {"nothing in the way", 0, 0, 3, 3, 3, 3},
    };
    for (const SCase& c : cases) {
        StartAt(c.x, c.y);
        m_probe->SetHSpeed(c.hspeed);
        m_probe->SetVSpeed(c.vspeed);
        Do("move_bounce_solid", {RValue_MakeBool(false)});
        EXPECT_EQ(m_probe->m_hspeed, c.wantH) << c.what;
        EXPECT_EQ(m_probe->m_vspeed, c.wantV) << c.what;
        TearDown();
    }
    StartAt(80, 100);
    m_probe->SetSpeed(6);
    m_probe->SetDirection(0);
    // Moving right at 6 from x 80 would put the edge at 102, inside the wall, so a head-on hit has
    // to send the probe straight back.
    Do("move_bounce_solid", {RValue_MakeBool(true)});
    EXPECT_EQ(m_probe->m_direction, 180.0f) << "advanced: mirrored about the free opening";
}

TEST_F(MovementTest, MotionBuiltinsSetTheSpeeds)
{
    StartAt(0, 0);
    Do("motion_set", {N(90), N(4)});
    // Direction 90 points up and y grows downwards, so the vertical speed is negative.
    EXPECT_EQ(m_probe->m_vspeed, -4.0f);
    EXPECT_EQ(m_probe->m_hspeed, 0.0f);
    Do("motion_add", {N(0), N(3)});
    // Adding 3 to the right to 4 upwards gives a speed of 5, so the motions are added as vectors
    // and not as numbers.
    EXPECT_EQ(m_probe->m_speed, 5.0f);
    Do("move_towards_point", {N(30), N(40), N(10)});
    // The point is 50 away, so a speed of 10 splits into 30 / 50 and 40 / 50 of it. These values
    // also show that the earlier motion is replaced, not added to.
    EXPECT_NEAR(m_probe->m_hspeed, 6.0f, 1e-5);
    EXPECT_NEAR(m_probe->m_vspeed, 8.0f, 1e-5);
    EXPECT_EQ(m_probe->m_x, 0.0f) << "only the motion changes";
}

TEST_F(MovementTest, RandomPlacesKeepTheBoxInsideTheRoom)
{
    // In the room as big as the probe there is a single place where the box fits, so the random
    // result is known.
    StartAt(5, 5, 1);
    Do("move_random", {N(0), N(0)});
    EXPECT_EQ(m_probe->m_x, 0.0f) << "a range of 0 places at its start";
    EXPECT_EQ(m_probe->m_y, 0.0f);
    TearDown();
    StartAt(0, 0);
    for (int i = 0; i < 20; i++) {
        Do("move_random", {N(32), N(32)});
        EXPECT_EQ(int(m_probe->m_x) % 32, 0);
        EXPECT_EQ(int(m_probe->m_y) % 32, 0);
        // The box is 16 wide and high, so the largest places are 640 - 16 = 624 and 480 - 16 =
        // 464.
        EXPECT_LE(m_probe->m_x, 624.0f);
        EXPECT_LE(m_probe->m_y, 464.0f);
        // Of the places on the 32 pixel grid, (96, 96) is the one where the box meets the wall, so
        // it is the one to rule out.
        EXPECT_FALSE(m_probe->m_x == 96.0f && m_probe->m_y == 96.0f) << "never onto the wall";
    }
}

TEST_F(MovementTest, MoveAndCollideStepsUntilBlockedAndNamesTheBlockers)
{
    StartAt(60, 100);
    EXPECT_EQ(MoveAndCollide({N(30), N(0), N(Wall())}), (std::vector<int32_t>{m_wall->m_id}));
    // Without a count the move is split into four steps of 30 / 4 = 7.5: 60, 67.5, 75, 82.5. The
    // fourth would put the right edge at 106.
    EXPECT_EQ(m_probe->m_x, 82.5f) << "three of four steps, then every side blocked";
    EXPECT_EQ(m_probe->m_y, 100.0f);
    // Blocked at once, all four side steps are open: the third clears the wall's top (an
    // overlap of 0.1 covers no pixel centre) and the last step goes on above it. Read as a
    // slide vector, the fifth argument would have kept the probe where it was.
    EXPECT_EQ(MoveAndCollide({N(30), N(0), N(Wall()), N(4), N(5)}), (std::vector<int32_t>{m_wall->m_id}))
        << "a fifth argument alone is ignored";
    // A side step is 7.5 long at 45 degrees, so it covers 5.3033 along each axis. Three of them
    // raise the probe from y 100 to 84.0901, while x gains one of them net and then a straight
    // 7.5, ending at 95.3033.
    const float side = 0.70710677f * 7.5f;
    EXPECT_NEAR(m_probe->m_x, 82.5f + side + 7.5f, 1e-4);
    EXPECT_NEAR(m_probe->m_y, 100.0f - 3.0f * side, 1e-4);
    m_probe->SetPosition(82, 96);
    // The fifth and sixth arguments together give the slide vector (0, -1). With steps of 20 / 4 =
    // 5, three slides would take y from 96 to 81, clear of the wall's top, and leave one step to
    // go right.
    EXPECT_EQ(MoveAndCollide({N(20), N(0), N(Wall()), N(4), N(0), N(-1)}),
              (std::vector<int32_t>{m_wall->m_id}));
    EXPECT_LT(m_probe->m_y, 84.0f) << "slid up past the wall's top";
    EXPECT_GT(m_probe->m_x, 82.0f);
    m_probe->SetPosition(105, 105);
    EXPECT_EQ(MoveAndCollide({N(30), N(0), N(Wall())}), (std::vector<int32_t>{})) << "starting inside";
    EXPECT_EQ(m_probe->m_x, 105.0f);
    m_probe->SetPosition(0, 0);
    EXPECT_EQ(MoveAndCollide({N(0), N(0), N(Wall())}), (std::vector<int32_t>{}));
    EXPECT_EQ(MoveAndCollide({N(10), N(0), N(-4)}), (std::vector<int32_t>{}));
    EXPECT_EQ(m_probe->m_x, 0.0f);
    // The last two arguments limit the total movement along x and y. Four steps of 2.5 would reach
    // 10 on both axes: x is held at 4, while the negative limit leaves y free.
    EXPECT_EQ(MoveAndCollide({N(10), N(10), N(Wall()), N(4), N(0), N(0), N(4), N(-1)}),
              (std::vector<int32_t>{}));
    EXPECT_EQ(m_probe->m_x, 4.0f) << "limited to 4 along x";
    EXPECT_EQ(m_probe->m_y, 10.0f);
}

TEST_F(MovementTest, OnlyInstancesMove)
{
    StartAt(0, 0);
    // The built-in is called with no instance as self, and the messages are compared in full
    // because their wording differs between the built-ins.
    auto error = [](const char* name, std::vector<RValue> args) {
        return ErrorOf([&] {
            RValue r = TestGame_CallBuiltin(name, nullptr, std::move(args));
            RValue_Free(&r);
        });
    };
    EXPECT_EQ(error("move_bounce_solid", {N(0)}), "current self is not an instance");
    EXPECT_EQ(error("move_contact_all", {N(0), N(0)}), "current self is not an instance");
    EXPECT_EQ(error("move_snap", {N(16), N(16)}), "current self is not an instance");
    EXPECT_EQ(error("move_and_collide", {N(1), N(1), N(-3)}),
              "Error:: move_and_collide::current self is not an instance");
    EXPECT_EQ(error("motion_set", {N(0), N(1)}), "motion_set() must be called in an instance context");
}

} // namespace
