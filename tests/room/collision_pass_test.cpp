// The collision-event pass on started rooms of written games: one pair per overlap with
// self's event first, solid instances put back around the events, which instances stay
// queued, and the managed pairs of a rollback game.
#include "room/collision_tree.h"

#include "collision_fixture.h"

#include "room/movement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Print(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n";
}

class CollisionPassTest : public CollisionTest
{
  protected:
    // One pass with the game's output kept; the lines it printed.
    std::vector<std::string> Pass()
    {
        CCaptureConsole output(g_OutputConsole);
        HandleCollision();
        std::vector<std::string> lines;
        std::istringstream in(output.m_text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The motion of a step: where the instance was, then where it is.
    static void Move(CInstance* instance, float x, float y)
    {
        instance->m_xPrevious = instance->m_x;
        instance->m_yPrevious = instance->m_y;
        instance->SetPosition(x, y);
    }

    // Steps of the motion pass, the collision pass and wrapping at the room's edges.
    std::vector<std::string> Steps(const CRoom* room, int count)
    {
        CCaptureConsole output(g_OutputConsole);
        for (int step = 0; step < count; step++) {
            for (CInstance* i = room->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext) {
                i->m_xPrevious = i->m_x;
                i->m_yPrevious = i->m_y;
                i->ApplyFrictionGravity();
                i->FollowPath();
                i->SetPosition(i->m_x + i->m_hspeed, i->m_y + i->m_vspeed);
            }
            HandleCollision();
            for (CInstance* i = room->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext)
                Command_MoveWrap(i, true, true, 0.0f);
        }
        std::vector<std::string> lines;
        std::istringstream in(output.m_text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static bool Queued(const CInstance* instance)
    {
        return instance->m_collisionCheckNode.m_pList == &g_CollisionCheckList;
    }
};

TEST_F(CollisionPassTest, AnOverlapGivesOnePairAndSelfsEventRunsFirst)
{
    LoadGame(TestGame()
                 .Sprite(MaskSprite("spr16", 16, 16, kRectangleKind))
                 .Object("o_a", {SEventCode::Collision("o_b", Print("a meets b"))}, {.sprite = 0})
                 .Object("o_b", {SEventCode::Collision("o_a", Print("b meets a"))}, {.sprite = 0})
                 .Room("r0", {{"o_a", 0, 0}, {"o_b", 8, 0}}));
    Start(0);
    // Both were queued when they entered the room, b last: b searches first and a finds
    // b's stamp. The other side of a pair is queued for the next pass, which finds the pair
    // from that side.
    EXPECT_EQ(Pass(), (std::vector<std::string>{"b meets a", "a meets b"}));
    EXPECT_EQ(Pass(), (std::vector<std::string>{"a meets b", "b meets a"}));
    Move(Placed(m_rooms.back().get())[0], 100, 0);
    EXPECT_EQ(Pass(), (std::vector<std::string>{}));
    EXPECT_EQ(g_CollisionCheckList.m_pFirst, nullptr);
}

TEST_F(CollisionPassTest, OnlyPairsWithAnEventAndInstancesThatStillTouchAreHandled)
{
    LoadGame(TestGame()
                 .Sprite(MaskSprite("spr16", 16, 16, kRectangleKind))
                 .Object("o_probe", {SEventCode::Collision("o_target", Print("hit"))}, {.sprite = 0})
                 .Object("o_target", {}, {.sprite = 0})
                 .Object("o_bystander", {}, {.sprite = 0})
                 .Room("r0",
                       {{"o_probe", 0, 0}, {"o_target", 15, 0}, {"o_bystander", 4, 4}, {"o_target", 40, 0}}));
    Start(0);
    const std::vector<CInstance*> placed = Placed(m_rooms.back().get());
    EXPECT_FALSE(Queued(placed[2])) << "objects without collision events are never queued";
    EXPECT_TRUE(Queued(placed[1])) << "one named by an event is";
    EXPECT_EQ(Pass(), (std::vector<std::string>{"hit"}));
    Move(placed[0], 24.4f, 0); // its box overlaps the target at 40 by less than a pixel centre
    EXPECT_EQ(Pass(), (std::vector<std::string>{"hit"})) << "still meets the first target";
    Move(placed[0], 60, 0);
    EXPECT_EQ(Pass(), (std::vector<std::string>{}));
}

TEST_F(CollisionPassTest, SolidInstancesArePutBackAroundTheEvents)
{
    // The ball's event writes the ball when it still covers x = 15 as the event runs, else -4.
    const std::string meets = "push.i 1\nconv.i.v\npush.i 5\nconv.i.v\npush.i 15\nconv.i.v\n"
                              "call.i instance_position 3\npop.v.v global.meet\n";
    LoadGame(TestGame()
                 .Sprite(MaskSprite("spr16", 16, 16, kRectangleKind))
                 .Object("o_wall", {}, {.sprite = 0, .solid = true})
                 .Object("o_ball", {SEventCode::Collision("o_wall", meets)}, {.sprite = 0})
                 .Room("r0", {{"o_wall", 0, 0}, {"o_ball", 18, 0}}));
    Start(0);
    HandleCollision();
    CInstance* ball = Placed(m_rooms.back().get())[1];
    ball->SetHSpeed(-4);
    Move(ball, 14, 0);
    TestGame_SetGlobal("meet", -1);
    HandleCollision();
    EXPECT_EQ(TestGame_GlobalReal("meet"), -4.0) << "put back before the event";
    EXPECT_EQ(ball->m_x, 18.0f) << "moved on by its speed after the events, and back again";
    ball->SetHSpeed(4); // away from the wall: after the events it moves on and stays
    Move(ball, 14, 0);
    HandleCollision();
    EXPECT_EQ(ball->m_x, 22.0f);
}

TEST_F(CollisionPassTest, AnInstanceDeactivatedByAnEarlierEventIsSkipped)
{
    // a is newest and searches first: pairs (a, b), then (b, c); a's event deactivates c.
    const std::string deactivate = "push.i 2\nconv.i.v\ncall.i instance_deactivate_object 1\npopz.v\n";
    LoadGame(TestGame()
                 .Sprite(MaskSprite("spr16", 16, 16, kRectangleKind))
                 .Object("o_a", {SEventCode::Collision("o_b", deactivate + Print("a"))}, {.sprite = 0})
                 .Object("o_b", {}, {.sprite = 0})
                 .Object("o_c", {SEventCode::Collision("o_b", Print("c"))}, {.sprite = 0})
                 .Room("r0", {{"o_c", 0, 0}, {"o_b", 8, 0}, {"o_a", 4, 0}}));
    Start(0);
    EXPECT_EQ(Pass(), (std::vector<std::string>{"a"}));
}

TEST_F(CollisionPassTest, AnimatedPreciseMasksStayQueued)
{
    LoadGame(TestGame()
                 .Sprite(MaskSprite("spr_one", 16, 16, kPreciseKind))
                 .Sprite(MaskSprite("spr_two", 16, 16, kPreciseKind, {}, 2))
                 .Object("o_one", {SEventCode::Collision("o_one", "")}, {.sprite = 0})
                 .Object("o_two", {SEventCode::Collision("o_one", "")}, {.sprite = 1})
                 .Room("r0", {{"o_one", 0, 0}, {"o_two", 100, 0}}));
    Start(0);
    const std::vector<CInstance*> placed = Placed(m_rooms.back().get());
    for (int pass = 0; pass < 3; pass++) {
        HandleCollision();
        EXPECT_FALSE(Queued(placed[0])) << pass;
        EXPECT_TRUE(Queued(placed[1])) << pass;
    }
}

// Games see the order of the events, which follows how the tree places and finds entries:
// a crowded room of several box sizes, solid instances and still ones, stepped many times,
// gives the (self, other) sequence recorded when the tree was first built.
TEST_F(CollisionPassTest, ACrowdedRoomKeepsItsRecordedEventOrder)
{
    const std::string ids = "push.v self.id\ncall.i show_debug_message 1\npopz.v\n"
                            "push.v other.id\ncall.i show_debug_message 1\npopz.v\n";
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> place(0, 380);
    std::vector<SRoomInstance> placed;
    for (int i = 0; i < 300; i++) {
        const char* object = i % 5 == 4 ? "o_rock" : i % 3 == 0 ? "o_plank" : "o_ball";
        placed.emplace_back(object, place(random), place(random));
    }
    LoadGame(TestGame()
                 .Sprite(MaskSprite("spr16", 16, 16, kRectangleKind))
                 .Sprite(MaskSprite("spr_plank", 24, 6, kRectangleKind))
                 .Sprite(MaskSprite("spr_pebble", 5, 7, kRectangleKind))
                 .Object("o_ball", {SEventCode::Collision("o_ball", ids), SEventCode::Collision("o_rock", ids)},
                         {.sprite = 0})
                 .Object("o_plank", {SEventCode::Collision("o_ball", ids)}, {.sprite = 1, .solid = true})
                 .Object("o_rock", {}, {.sprite = 2})
                 .Room("r0", placed, {.width = 400, .height = 400}));
    const CRoom* room = Start(0);
    std::uniform_real_distribution<float> speed(-3.0f, 3.0f);
    std::uniform_real_distribution<float> scale(0.5f, 2.5f);
    int n = 0;
    for (CInstance* i = room->m_active.m_pFirst; i != nullptr; i = i->m_pRoomNext, n++) {
        if (i->m_objectIndex == Object_FindByName("o_rock")) continue;
        i->SetHSpeed(speed(random));
        i->SetVSpeed(speed(random));
        if (n % 7 == 0) i->SetImageXScale(-scale(random));
        if (n % 11 == 0) i->SetImageYScale(scale(random));
    }
    const std::vector<std::string> lines = Steps(room, 60);
    uint64_t hash = 14695981039346656037u;
    for (const std::string& line : lines)
        for (char c : line + "\n")
            hash = (hash ^ uint8_t(c)) * 1099511628211u;
    EXPECT_EQ(lines.size(), 48354u);
    EXPECT_EQ(hash, 9724239903874269643u);
}

TEST_F(CollisionPassTest, ManagedInstancesOfARollbackGameArePairedInListOrder)
{
    LoadGame(TestGame()
                 .Sprite(MaskSprite("spr16", 16, 16, kRectangleKind))
                 .Object("o_player", {SEventCode::Collision("o_coin", Print("player"))},
                         {.sprite = 0, .managed = true})
                 .Object("o_coin", {SEventCode::Collision("o_player", Print("coin"))}, {.sprite = 0})
                 .Room("r0", {{"o_player", 0, 0}, {"o_coin", 4, 0}, {"o_coin", 200, 0}}));
    g_RollbackGameSetUp = true;
    Start(0);
    CollisionTree_ExcludeManaged();
    const std::vector<CInstance*> placed = Placed(m_rooms.back().get());
    EXPECT_EQ(placed[0]->m_instanceFlags & INSTF_IN_COLLISION_TREE, 0u);
    EXPECT_NE(placed[1]->m_instanceFlags & INSTF_IN_COLLISION_TREE, 0u);
    // The tree finds the coin's overlap with nothing; the object pair walk finds the player.
    EXPECT_EQ(Pass(), (std::vector<std::string>{"player", "coin"}));
    g_RollbackGameSetUp = false;
    CollisionTree_IncludeManaged();
    EXPECT_NE(placed[0]->m_instanceFlags & INSTF_IN_COLLISION_TREE, 0u);
    EXPECT_EQ(Pass().size(), 2u) << "back in the tree, found by the search";
}

} // namespace
