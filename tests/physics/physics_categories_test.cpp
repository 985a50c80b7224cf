// Collision categories: fixtures collide only with fixtures of objects they have collision
// events with, whichever is placed first; 32 slots, which children that add no events share
// with their parent.
#include "physics_game.h"

#include <algorithm>
#include <string>

namespace {

// A ball dropped onto a ground 60 pixels below: where it is after a second and a half.
float BallAfterFalling(bool ballHasEvent, bool groundFirst)
{
    TestGame game = PhysicsGame();
    std::vector<SEventCode> events;
    if (ballHasEvent) events.push_back(SEventCode::Collision("o_ground", ""));
    game.Object("o_ground", {}, PhysicsObject(BoxPhysics(0.0f)));
    game.Object("o_ball", events, PhysicsObject(CirclePhysics(0.5f)));
    std::vector<SRoomInstance> placed = {Placed("o_ground", 0, 100, 0.0f, 20.0f), Placed("o_ball", 100, 24)};
    if (!groundFirst) std::swap(placed[0], placed[1]);
    game.Room("r0", placed, PhysicsRoom());
    CPhysicsRun running(game);
    running.Frames(90);
    return FirstOf("o_ball")->m_y;
}

TEST(PhysicsCategories, OnlyObjectsWithCollisionEventsBetweenThemCollide)
{
    struct SCase
    {
        const char* label;
        bool event;
        bool groundFirst;
        bool rests; // on the ground, its top 16 pixels above it
    };
    constexpr SCase kCases[] = {
        {"no event: falls through", false, true, false},
        {"an event, ground placed first", true, true, true},
        {"an event, ball placed first", true, false, true},
    };
    for (const SCase& c : kCases) {
        const float y = BallAfterFalling(c.event, c.groundFirst);
        if (c.rests)
            EXPECT_NEAR(y, 84.0f, 0.5f) << c.label;
        else
            EXPECT_GT(y, 120.0f) << c.label;
    }
}

// o_1 ... o_32 with events against o_wall, placed after it: the wall takes a slot, and the
// 32nd object finds none left. As children of o_1 that add no events they all share o_1's.
TEST(PhysicsCategories, ThirtyTwoSlotsThatChildrenShareWithTheirParent)
{
    for (const bool children : {false, true}) {
        TestGame game = PhysicsGame();
        game.Object("o_wall", {}, PhysicsObject(BoxPhysics(0.0f)));
        std::vector<SRoomInstance> placed = {Placed("o_wall", 0, 300, 0.0f, 40.0f)};
        for (int i = 1; i <= 32; ++i) {
            const std::string name = "o_" + std::to_string(i);
            std::vector<SEventCode> events;
            if (!children || i == 1) events.push_back(SEventCode::Collision("o_wall", ""));
            SObjectOptions options = PhysicsObject(BoxPhysics(1.0f));
            if (children && i > 1) options.parent = "o_1";
            game.Object(name, events, options);
            if (i < 32) placed.push_back(Placed(name.c_str(), 20 * i, 250));
        }
        game.Script("scr_add_32", TestCall("instance_create_depth", {600, 250, 0, 32}));
        game.Room("r0", placed, PhysicsRoom());
        CPhysicsRun running(game);
        EXPECT_EQ(RaisedBy(running, "scr_add_32"),
                  children ? ""
                           : "Unable to assign a collision category for object o_32.\nConsider using parenting to "
                             "reduce collision overheads where possible.")
            << (children ? "children" : "32 objects");
        const CPhysicsWorld* world = RoomWorld();
        const int32_t slots = int32_t(std::count_if(std::begin(world->m_categories), std::end(world->m_categories),
                                                    [](const SCollisionCategory& s) { return s.objectIndex >= 0; }));
        EXPECT_EQ(slots, children ? 2 : 32);
        // Every box still lands on the wall and rests there.
        running.Frames(90);
        for (int i = 1; i <= 31; ++i)
            EXPECT_NEAR(FirstOf(("o_" + std::to_string(i)).c_str())->m_y, 284.0f, 0.5f) << i;
    }
}

// Binding A then B: B's slot joins A's mask only when B claims it, and the body bound
// earlier gets the widened mask.
TEST(PhysicsCategories, LaterSlotsWidenTheMasksOfBodiesBoundEarlier)
{
    TestGame game = PhysicsGame();
    game.Object("o_a", {SEventCode::Collision("o_b", "")}, PhysicsObject(BoxPhysics(1.0f)));
    game.Object("o_b", {}, PhysicsObject(BoxPhysics(1.0f)));
    game.Object("o_c", {}, PhysicsObject(BoxPhysics(1.0f)));
    game.Room("r0", {Placed("o_a", 0, 0), Placed("o_b", 40, 0), Placed("o_c", 80, 0)}, PhysicsRoom());
    CPhysicsRun running(game);
    auto bits = [](const char* object) {
        const b2Fixture* fixture = FirstOf(object)->m_pPhysicsObject->m_pBody->GetFixtureList();
        const SBoundFixture* bound = BoundFixture_Of(const_cast<b2Fixture*>(fixture));
        return std::make_pair(bound->category, bound->mask);
    };
    EXPECT_EQ(bits("o_a"), std::make_pair(1u, 2u));
    EXPECT_EQ(bits("o_b"), std::make_pair(2u, 1u));
    EXPECT_EQ(bits("o_c"), std::make_pair(0u, 0u));
}

} // namespace
