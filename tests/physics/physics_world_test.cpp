// The physics world of a room: its update against a bare Box2D world stepped with the same
// sub-steps, the collision tree following the moved instances, paths in a physics room, the
// motion pass it replaces, destroyed and deactivated instances' bodies, and the ROOM
// chunk's physics settings that a load refuses.
#include "physics_game.h"

#include "platform/timing.h"

#include <limits>

namespace {

// A dynamic ball over a static box turned by 20 degrees and ten times as wide; the ball has
// a collision event with the box, so the two collide.
TestGame BallOverBox(float gameSpeed)
{
    TestGame game = PhysicsGame();
    game.Header().gameSpeed = gameSpeed;
    game.Object("o_box", {}, PhysicsObject(BoxPhysics(0.0f)));
    game.Object("o_ball", {SEventCode::Collision("o_box", "")}, PhysicsObject(CirclePhysics(0.5f)));
    game.Script("scr_at", "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\npush.i 1\nconv.i.v\npush.v global.py\n"
                          "push.v global.px\ncall.i collision_point 5\ncall.i show_debug_message 1\npopz.v\n");
    game.Room("r0", {Placed("o_box", 40, 120, 20.0f, 10.0f), Placed("o_ball", 100, 40)}, PhysicsRoom());
    return game;
}

TEST(PhysicsWorld, InstancesFollowBodiesSteppedAsABareWorldIs)
{
    struct SCase
    {
        float gameSpeed; // the world's update speed
        int32_t frameRate;
    };
    // One sub-step of 1/60; 1/150, 1/150 and 0.5/150; one of 0.5 x 1/30.
    constexpr SCase kCases[] = {{60.0f, 60}, {150.0f, 60}, {30.0f, 60}};
    for (const SCase& c : kCases) {
        TestGame game = BallOverBox(c.gameSpeed);
        CPhysicsRun running(game);
        g_GameTimer.SetFPS(c.frameRate);
        CReferenceWorld reference;
        reference.Add(BoxPhysics(0.0f), 40, 120, 20.0f, 10.0f);
        reference.Add(CirclePhysics(0.5f), 100, 40);
        CInstance* ball = FirstOf("o_ball");
        CInstance* box = FirstOf("o_box");
        ASSERT_NE(ball->m_pPhysicsObject, nullptr);
        for (int frame = 1; frame <= 120; ++frame) {
            running.Frame();
            reference.Frame(int32_t(c.gameSpeed), c.frameRate);
            if (frame % 60 != 0) continue;
            EXPECT_EQ(ball->m_x, reference.X(1)) << c.gameSpeed << " frame " << frame;
            EXPECT_EQ(ball->m_y, reference.Y(1)) << c.gameSpeed << " frame " << frame;
            EXPECT_EQ(ball->m_imageAngle, reference.Angle(1)) << c.gameSpeed << " frame " << frame;
        }
        EXPECT_GT(ball->m_y, 60.0f) << "the ball fell";
        EXPECT_EQ(box->m_x, reference.X(0));
        EXPECT_EQ(box->m_imageAngle, 20.0f);

        // The collision tree has the ball where it is now (its centre is the body's origin),
        // and nothing where it started.
        running.ClearOutput();
        const b2Vec2 centre = ball->m_pPhysicsObject->m_pBody->GetPosition();
        for (const b2Vec2& at : {b2Vec2(centre.x / kTestScale, centre.y / kTestScale), b2Vec2(108, 48)}) {
            TestGame_SetGlobal("px", at.x);
            TestGame_SetGlobal("py", at.y);
            TestGame_RunScript("scr_at", ball);
        }
        EXPECT_EQ(running.Lines(), (std::vector<std::string>{"ref " + std::to_string(ball->m_id), "-4"}));
    }
}

// The update's steps by the world's settings: frame rate 0 does nothing at all; update speed
// 0 steps nothing; a paused world steps nothing but still moves path bodies; a frame of more
// sub-steps than a float can count down would never end, and steps nothing.
TEST(PhysicsWorld, UpdateStepsByRateSpeedAndPause)
{
    struct SCase
    {
        const char* label;
        int32_t updateSpeed;
        int32_t frameRate;
        bool paused;
        bool ballFalls;
        bool pathMoves;
    };
    const SCase kCases[] = {
        {"stepping", 60, 60, false, true, true},
        {"frame rate 0", 60, 0, false, false, false},
        {"update speed 0", 0, 60, false, false, true},
        {"paused", 60, 60, true, false, true},
        {"more sub-steps than a float counts down", std::numeric_limits<int32_t>::max(), 60, false, false, true},
    };
    for (const SCase& c : kCases) {
        TestGame game = PhysicsGame();
        game.Path({.name = "pth_line", .points = {{0, 0}, {200, 0}}});
        game.Object("o_ball", {}, PhysicsObject(CirclePhysics(0.5f)));
        game.Object("o_mover", {{EEvent::Create, TestCall("path_start", {0, 4, 0, 0})}},
                    PhysicsObject(BoxPhysics(0.0f)));
        game.Room("r0", {Placed("o_ball", 100, 40), Placed("o_mover", 20, 300)}, PhysicsRoom());
        CPhysicsRun running(game);
        CPhysicsWorld* world = RoomWorld();
        world->m_updateSpeed = c.updateSpeed;
        world->m_paused = c.paused;
        CInstance* ball = FirstOf("o_ball");
        CInstance* mover = FirstOf("o_mover");
        for (int i = 0; i < 10; ++i)
            PhysicsWorldUpdate(world, c.frameRate, true);
        EXPECT_EQ(ball->m_y > 40.0f, c.ballFalls) << c.label;
        EXPECT_NEAR(mover->m_x, c.pathMoves ? 60.0f : 20.0f, 1e-3) << c.label;
        // A static body on a path goes where its instance goes.
        EXPECT_EQ(mover->m_pPhysicsObject->m_pBody->GetPosition().x, mover->m_x * kTestScale) << c.label;
    }
}

TEST(PhysicsWorld, ReplacesTheMotionPass)
{
    TestGame game = PhysicsGame();
    game.Object("o_plain", {{EEvent::Create, SetSelf("hspeed", 4) + SetSelf("gravity", 1)}}, {.sprite = 0});
    game.Room("r0", {{"o_plain", 50, 60}}, PhysicsRoom());
    CPhysicsRun running(game);
    running.Frames(5);
    CInstance* plain = FirstOf("o_plain");
    EXPECT_EQ(plain->m_x, 50.0f);
    EXPECT_EQ(plain->m_y, 60.0f);
    EXPECT_EQ(plain->m_pPhysicsObject, nullptr);
}

// A box resting on the ground counts its collision events and destroys itself in its
// step of frame 5: its body is gone before the next step of the world, and no event follows.
TEST(PhysicsWorld, ADestroyedInstanceLosesItsBodyBeforeTheNextStep)
{
    TestGame game = PhysicsGame();
    game.Object("o_ground", {}, PhysicsObject(BoxPhysics(0.0f)));
    game.Object("o_box",
                {SEventCode::Collision("o_ground", AsmCount("hits")),
                 {EEvent::Step, AsmCount("steps") + "push.v global.steps\npush.e 5\nset.i.v eq\nbf skip\n" +
                                    TestCall("instance_destroy") + "skip:\n"}},
                PhysicsObject(BoxPhysics(1.0f)));
    game.Room("r0", BoxOnGround(),
              PhysicsRoom(ZeroGlobals({"hits", "steps"})));
    CPhysicsRun running(game);
    running.Frames(4);
    EXPECT_EQ(TestGame_GlobalReal("hits"), 4.0);
    EXPECT_EQ(BodyCount(), 2);
    running.Frame();
    EXPECT_EQ(TestGame_GlobalReal("hits"), 4.0);
    EXPECT_EQ(BodyCount(), 1);
    running.Frames(3);
    EXPECT_EQ(TestGame_GlobalReal("hits"), 4.0);
}

// Every physics object whose body a world holds goes with the world, deactivated instances'
// too; leaving the room frees it and its world (ASan sees a body freed twice or read after).
TEST(PhysicsWorld, FreeingItsRoomReleasesEveryBodyOfTheWorld)
{
    TestGame game = PhysicsGame();
    game.Object("o_box", {}, PhysicsObject(BoxPhysics(1.0f)));
    game.Object("o_asleep", {{EEvent::Create, TestCall("instance_deactivate_object", {1})}},
                PhysicsObject(BoxPhysics(1.0f)));
    game.Object("o_leave", {{EEvent::Step, AsmCount("steps") + "push.v global.steps\npush.e 2\nset.i.v eq\nbf skip\n" +
                                               TestCall("room_goto_next") + "skip:\n"}});
    game.Room("r0", {Placed("o_box", 10, 10), Placed("o_asleep", 40, 10), {"o_leave"}},
              PhysicsRoom(ZeroGlobals({"steps"})));
    game.Room("r1", {Placed("o_box", 10, 10)}, PhysicsRoom());
    CPhysicsRun running(game);
    running.Frame();
    EXPECT_EQ(BodyCount(), 2);
    CInstance* asleep = g_Run.currentRoom->m_deactivated.m_pFirst;
    ASSERT_NE(asleep, nullptr);
    EXPECT_NE(asleep->m_pPhysicsObject, nullptr);
    running.Frame();
    EXPECT_EQ(g_RunRoomIndex, 1);
    EXPECT_EQ(BodyCount(), 1);
}

TEST(PhysicsWorld, ALoadRefusesARoomWorldItCannotRun)
{
    struct SCase
    {
        const char* label;
        bool physics;
        float scale, gravityX, gravityY;
        const char* error; // in the load's log; null: it loads
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const SCase cases[] = {
        {"scale 0", true, 0.0f, 0.0f, 10.0f, "Malformed ROOM chunk: room 0: the physics scale 0 is 0 or not finite"},
        {"scale infinite", true, inf, 0.0f, 10.0f, "the physics scale inf is 0 or not finite"},
        {"scale NaN", true, nan, 0.0f, 10.0f, "the physics scale nan is 0 or not finite"},
        {"gravity NaN", true, 0.1f, nan, 10.0f, "Malformed ROOM chunk: room 0: the physics gravity (nan, 10)"},
        {"gravity infinite", true, 0.1f, 0.0f, -inf, "the physics gravity (0, -inf) is not finite"},
        {"no world", false, 0.0f, nan, nan, nullptr},
        {"a negative scale", true, -0.1f, 0.0f, 10.0f, nullptr},
    };
    for (const SCase& c : cases) {
        SRoomOptions options;
        options.physics = c.physics;
        options.pixelsToMetres = c.scale;
        options.gravityX = c.gravityX;
        options.gravityY = c.gravityY;
        std::string log;
        const bool loaded = TestGame_Load(PhysicsGame().Room("r0", {}, options).Build(), &log);
        EXPECT_EQ(loaded, c.error == nullptr) << c.label << "\n" << log;
        if (c.error != nullptr) {
            EXPECT_NE(log.find(c.error), std::string::npos) << c.label << "\n" << log;
        }
        TestGame_Free();
        Sprite_FreeAll();
    }
}

} // namespace
