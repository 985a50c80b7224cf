// Contacts and their collision events: one record per fixture pair and update, merging the
// sub-steps' manifolds (at most 8), the collision variables read from the record being
// delivered, sensors, instances destroyed or changed inside their events.
#include "physics_game.h"

#include "platform/timing.h"

#include <algorithm>

namespace {

// A box resting on a wide ground, both with a collision event against the other. The box's
// event keeps what the collision variables read (point 2 only with more than one sub-step
// a frame: past the last point the variable has no value); its step event what they read
// outside an event.
TestGame RestingBox(float gameSpeed)
{
    const std::string point2 = gameSpeed > 60.0f ? AsmStore("cx", "self.phy_collision_x[2]") +
                                                       AsmStore("cy", "self.phy_collision_y[2]")
                                                 : "";
    TestGame game = PhysicsGame();
    game.Header().gameSpeed = gameSpeed;
    game.Object("o_ground", {SEventCode::Collision("o_box", AsmCount("ground_events"))},
                PhysicsObject(BoxPhysics(0.0f)));
    game.Object("o_box",
                {SEventCode::Collision("o_ground", AsmCount("box_events") + AsmStore("points", "self.phy_collision_points") +
                                                       AsmStore("nx", "self.phy_col_normal_x[0]") +
                                                       AsmStore("ny", "self.phy_col_normal_y[0]") + point2),
                 {EEvent::Step, AsmStore("outside", "self.phy_collision_points")}},
                PhysicsObject(BoxPhysics(1.0f)));
    game.Room("r0", BoxOnGround(),
              PhysicsRoom(ZeroGlobals({"ground_events", "box_events", "points", "nx", "ny", "cx", "cy", "outside"})));
    return game;
}

// The reference's world points of each sub-step's manifold, as the listener reports them.
class CPointRecorder : public b2ContactListener
{
  public:
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override
    {
        b2WorldManifold world;
        contact->GetWorldManifold(&world);
        m_firstPoints.push_back(world.points[0]);
    }
    std::vector<b2Vec2> m_firstPoints;
};

TEST(PhysicsContact, ARestingPairGetsOneEventEachPerStep)
{
    TestGame game = RestingBox(60.0f);
    CPhysicsRun running(game);
    running.Frames(20); // awake: a body sleeps after half a second at rest
    EXPECT_EQ(TestGame_GlobalReal("box_events"), 20.0);
    EXPECT_EQ(TestGame_GlobalReal("ground_events"), 20.0);
    EXPECT_GT(TestGame_GlobalReal("points"), 0.0) << "the ground is still part of the record";
    EXPECT_EQ(TestGame_GlobalReal("outside"), 0.0);
    EXPECT_EQ(TestGame_GlobalReal("nx"), 0.0);
    EXPECT_EQ(std::fabs(TestGame_GlobalReal("ny")), 1.0);
}

// Three sub-steps a frame give one record of three manifolds: six points, index 2 the first
// point of the second sub-step.
TEST(PhysicsContact, SubStepsOfAFrameMergeIntoOneRecord)
{
    TestGame game = RestingBox(180.0f);
    CPhysicsRun running(game);
    g_GameTimer.SetFPS(60);
    CReferenceWorld reference;
    CPointRecorder recorder;
    reference.m_world.SetContactListener(&recorder);
    reference.Add(BoxPhysics(0.0f), 0, 200, 0.0f, 20.0f);
    reference.Add(BoxPhysics(1.0f), 100, 184);
    for (int frame = 1; frame <= 10; ++frame) {
        recorder.m_firstPoints.clear();
        running.Frame();
        reference.Frame(180, 60);
    }
    ASSERT_EQ(recorder.m_firstPoints.size(), 3u);
    EXPECT_EQ(TestGame_GlobalReal("box_events"), 10.0);
    EXPECT_EQ(TestGame_GlobalReal("ground_events"), 10.0);
    EXPECT_EQ(TestGame_GlobalReal("points"), 6.0);
    EXPECT_EQ(TestGame_GlobalReal("cx"), double(recorder.m_firstPoints[1].x / kTestScale));
    EXPECT_EQ(TestGame_GlobalReal("cy"), double(recorder.m_firstPoints[1].y / kTestScale));
}

// Ten sub-steps a frame. (The first frames also report the time-of-impact step that brings
// the box to rest.)
TEST(PhysicsContact, ARecordKeepsEightManifoldsAndWarnsOfTheRest)
{
    TestGame game = RestingBox(600.0f);
    CPhysicsRun running(game);
    g_GameTimer.SetFPS(60);
    running.Frames(2);
    running.ClearOutput();
    running.Frames(5);
    const std::string& debug = running.m_debug.m_text;
    size_t warnings = 0;
    for (size_t at = debug.find("WARNING: Too many manifolds in collision\n"); at != std::string::npos;
         at = debug.find("WARNING: Too many manifolds in collision\n", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 10u);
    EXPECT_EQ(TestGame_GlobalReal("points"), 16.0);
    EXPECT_EQ(TestGame_GlobalReal("box_events"), 7.0);
}

// A ball falls through a sensor: the two get their events once, as the overlap begins.
TEST(PhysicsContact, ASensorReportsTheOverlapOnceAsItBegins)
{
    TestGame game = PhysicsGame();
    SObjectPhysics sensor = BoxPhysics(0.0f);
    sensor.sensor = true;
    game.Object("o_sensor", {SEventCode::Collision("o_ball", AsmCount("sensor_events"))}, PhysicsObject(sensor));
    game.Object("o_ball", {SEventCode::Collision("o_sensor", AsmCount("ball_events"))},
                PhysicsObject(CirclePhysics(0.5f)));
    game.Room("r0", {Placed("o_sensor", 80, 100, 0.0f, 4.0f), Placed("o_ball", 100, 60)},
              PhysicsRoom(ZeroGlobals({"sensor_events", "ball_events"})));
    CPhysicsRun running(game);
    running.Frames(90);
    EXPECT_GT(FirstOf("o_ball")->m_y, 120.0f) << "the ball fell through";
    EXPECT_EQ(TestGame_GlobalReal("sensor_events"), 1.0);
    EXPECT_EQ(TestGame_GlobalReal("ball_events"), 1.0);
}

// Both instances destroy themselves in their own events: each still gets its event of the
// record, and none follows.
TEST(PhysicsContact, InstancesDestroyedInTheirEventsGetThatEventOnce)
{
    TestGame game = PhysicsGame();
    game.Object("o_ground", {SEventCode::Collision("o_box", AsmCount("ground_events") + TestCall("instance_destroy"))},
                PhysicsObject(BoxPhysics(0.0f)));
    game.Object("o_box", {SEventCode::Collision("o_ground", AsmCount("box_events") + TestCall("instance_destroy"))},
                PhysicsObject(BoxPhysics(1.0f)));
    game.Room("r0", BoxOnGround(),
              PhysicsRoom(ZeroGlobals({"ground_events", "box_events"})));
    CPhysicsRun running(game);
    running.Frames(5);
    EXPECT_EQ(TestGame_GlobalReal("ground_events"), 1.0);
    EXPECT_EQ(TestGame_GlobalReal("box_events"), 1.0);
    EXPECT_EQ(BodyCount(), 0);
}

// A box resting on two grounds changes its object in its first event: its body is made
// again while the other ground's record still waits, and the record being delivered names
// the old body. The library reuses the freed fixture's memory for the new body's fixture, so
// a record left naming it would send the new object an event of the old body's contact.
TEST(PhysicsContact, AnObjectChangeInsideAnEventLeavesNoRecordOnFreedFixtures)
{
    TestGame game = PhysicsGame();
    game.Object("o_ground",
                {SEventCode::Collision("o_box", AsmCount("ground_events") + AsmStore("points", "self.phy_collision_points"))},
                PhysicsObject(BoxPhysics(0.0f)));
    game.Object("o_box", {SEventCode::Collision("o_ground", AsmCount("box_events") + TestCall("instance_change", {2, 0}))},
                PhysicsObject(BoxPhysics(1.0f)));
    game.Object("o_other", {SEventCode::Collision("o_ground", AsmCount("other_events"))},
                PhysicsObject(BoxPhysics(1.0f)));
    game.Room("r0", {Placed("o_ground", 0, 200, 0.0f, 6.0f), Placed("o_ground", 96, 200, 0.0f, 6.0f),
                     Placed("o_box", 88, 184)},
              PhysicsRoom(ZeroGlobals({"ground_events", "box_events", "other_events", "points"})));
    CPhysicsRun running(game);
    running.Frame();
    EXPECT_EQ(TestGame_GlobalReal("box_events"), 1.0);
    EXPECT_EQ(TestGame_GlobalReal("ground_events"), 1.0);
    EXPECT_EQ(TestGame_GlobalReal("other_events"), 0.0);
    EXPECT_GT(TestGame_GlobalReal("points"), 0.0) << "the ground is still part of the record";
    const CInstance* changed = FirstOf("o_other");
    ASSERT_NE(changed, nullptr);
    EXPECT_NE(changed->m_pPhysicsObject, nullptr);
    EXPECT_EQ(BodyCount(), 3);
    running.Frames(2);
    EXPECT_EQ(TestGame_GlobalReal("other_events"), 4.0) << "two grounds, two frames";
}

} // namespace
