// The physics built-ins of the world, fixture definitions and bodies as game code calls
// them: the checks every part of the group shares and their messages, calls with fewer
// arguments than a handler reads, a world made by script, the update speed and pause,
// fixture definitions bound to instances, and forces and overlap tests against a bare
// Box2D world.
#include "physics_game.h"

#include "physics/physics_fixture.h"
#include "platform/timing.h"
#include "runtime/run_state.h"

namespace {

constexpr const char* kNoWorld = "The current room does not have a physics world representation";

TestGame PlainRoomGame()
{
    TestGame game = PhysicsGame();
    game.Object("o_plain", {}, {.sprite = 0});
    game.Room("r0", {{"o_plain", 40, 40}});
    return game;
}

struct SErrorCase
{
    const char* name;
    std::initializer_list<double> args;
    const char* message;
};

TEST(PhysicsBuiltins, ChecksWithoutARoomAWorldOrABody)
{
    CPhysicsRun running(PlainRoomGame());
    CInstance* plain = FirstOf("o_plain");
    const double fixture = PhysicsCall("physics_fixture_create", nullptr);
    const SErrorCase kCases[] = {
        {"physics_world_gravity", {0, 10}, kNoWorld},
        {"physics_world_update_speed", {60}, kNoWorld},
        {"physics_world_draw_debug", {1}, kNoWorld},
        {"physics_fixture_set_circle_shape", {fixture, 8}, kNoWorld},
        {"physics_joint_get_value", {1, 0}, kNoWorld},
        {"physics_joint_rope_create", {-1, -1, 0, 0, 0, 0, 10, 0}, kNoWorld},
        {"physics_draw_debug", {}, kNoWorld},
        {"physics_pause_enable", {1}, "physics_pause_enable() The current room does not have a physics world representation"},
        {"physics_particle_create", {0, 0, 0, 0, 0, 0, 1, 0}, "physics_particle_create() The current room does not have a physics world representation"},
        {"physics_particle_draw", {0, 0, 0, 0}, "physics_particles_draw() The current room does not have a physics world representation"},
        {"physics_particle_get_data", {0, 2}, "physics_particle_data() The current room does not have a physics world representation"},
        {"physics_particle_get_max_count", {}, "physics_particle_max_count() The current room does not have a physics world representation"},
        {"physics_fixture_bind", {fixture, -1}, "Cannot bind a fixture if no physics world exists for the current room"},
        {"physics_remove_fixture", {-1, 0}, "Cannot bind a fixture if no physics world exists for the current room"},
        {"physics_fixture_bind", {999999, -1}, "The physics fixture does not exist"},
        {"physics_fixture_set_density", {999999, 1}, "The physics fixture does not exist"},
        {"physics_apply_force", {0, 0, 1, 0}, "The instance does not have an associated physics representation"},
        {"physics_joint_distance_create", {123456, 654321, 0, 0, 0, 0, 0}, "Unable to find instance: 123456"},
        {"physics_joint_distance_create", {-1, 654321, 0, 0, 0, 0, 0}, "Unable to find instance: 654321"},
    };
    for (const SErrorCase& c : kCases)
        EXPECT_EQ(PhysicsCallError(c.name, plain, c.args), c.message) << c.name;
    EXPECT_EQ(PhysicsCall("physics_get_friction", plain, {0}), -1) << "no physics object: -1, no error";

    // A global initialiser runs before there is a room.
    CRoom* room = g_Run.currentRoom;
    g_Run.currentRoom = nullptr;
    for (const char* name : {"physics_world_create", "physics_world_update_speed", "physics_world_update_iterations"})
        EXPECT_EQ(PhysicsCallError(name, nullptr, {1}), "No room is available to create a physics world for") << name;
    EXPECT_EQ(PhysicsCallError("physics_world_gravity", nullptr, {0, 1}),
              "No room is available to create a physics world for");
    g_Run.currentRoom = room;
}

// A handler reads only the arguments it was given: a short call is the count error.
TEST(PhysicsBuiltins, ShortCallsAreRefusedBeforeAnythingIsRead)
{
    TestGame game = PhysicsGame();
    game.Room("r0", {}, PhysicsRoom());
    CPhysicsRun running(game);
    const SErrorCase kCases[] = {
        {"physics_particle_get_data_particle", {0, 0}, ""},
        {"physics_joint_revolute_create", {-1, -1, 0}, ""},
        {"physics_particle_group_begin", {}, ""},
        {"physics_fixture_bind_ext", {1, -1}, ""},
        {"physics_apply_force", {0, 0, 1}, ""},
        {"physics_particle_draw_ext", {0, 0, 0, 0, 1, 1, 0, 0}, ""},
    };
    for (const SErrorCase& c : kCases)
        EXPECT_EQ(PhysicsCallError(c.name, nullptr, c.args), std::string(c.name) + "() - wrong number of arguments");
}

// physics_world_create in a room without a world makes one (gravity (0, 10), update speed
// the game speed); in a room with one it changes only the scale and update speed, and the
// bodies keep their sizes in metres. A scale of 0 is refused.
TEST(PhysicsBuiltins, AWorldMadeByScriptAndMadeAgain)
{
    TestGame game = PlainRoomGame();
    game.Header().gameSpeed = 50.0f;
    CPhysicsRun running(game);
    CInstance* plain = FirstOf("o_plain");
    ASSERT_EQ(RoomWorld(), nullptr);
    EXPECT_EQ(PhysicsCall("physics_world_create", nullptr, {0.1}), -1000) << "no result";
    CPhysicsWorld* world = RoomWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->m_scale, 0.1f);
    EXPECT_EQ(world->m_updateSpeed, 50);
    EXPECT_EQ(world->m_pWorld->GetGravity(), b2Vec2(0.0f, 10.0f));

    const double fixture = PhysicsCall("physics_fixture_create", nullptr);
    PhysicsCall("physics_fixture_set_box_shape", nullptr, {fixture, 8, 8});
    EXPECT_EQ(PhysicsCall("physics_fixture_bind", plain, {fixture, -1}), 0);
    const auto* box = static_cast<const b2PolygonShape*>(plain->m_pPhysicsObject->m_pBody->GetFixtureList()->GetShape());
    const b2Vec2 corner = box->m_vertices[2];

    world->m_updateSpeed = 120;
    PhysicsCall("physics_world_create", nullptr, {0.5});
    EXPECT_EQ(RoomWorld(), world);
    EXPECT_EQ(world->m_scale, 0.5f);
    EXPECT_EQ(world->m_updateSpeed, 50);
    EXPECT_EQ(box->m_vertices[2], corner) << "metre sizes kept";

    for (double scale : {0.0, std::nan("")})
        EXPECT_EQ(PhysicsCallError("physics_world_create", nullptr, {scale}), "scale != 0.0f && b2IsValid(scale) ");
    EXPECT_EQ(world->m_scale, 0.5f);
}

// A ball dropped in a room whose update speed a script set to 150 falls as a bare world
// stepped by 1/150, 1/150 and 0.5/150 each frame of 60; paused, it stays put and gets no
// collision events, while a kinematic body on a path moves on.
TEST(PhysicsBuiltins, UpdateSpeedAndPause)
{
    TestGame game = PhysicsGame();
    game.Path({.name = "pth_line", .points = {{0, 0}, {2000, 0}}});
    SObjectPhysics kinematic = BoxPhysics(0.0f);
    kinematic.kinematic = true;
    game.Object("o_ground", {}, PhysicsObject(BoxPhysics(0.0f)));
    game.Object("o_ball", {SEventCode::Collision("o_ground", AsmCount("hits"))}, PhysicsObject(CirclePhysics(0.5f)));
    game.Object("o_mover", {{EEvent::Create, TestCall("path_start", {0, 4, 0, 0})}}, PhysicsObject(kinematic));
    game.Room("r0", {Placed("o_ground", 0, 100, 0.0f, 20.0f), Placed("o_ball", 100, 40), Placed("o_mover", 20, 300)},
              PhysicsRoom(ZeroGlobals({"hits"}) + TestCall("physics_world_update_speed", {150})));
    CPhysicsRun running(game);
    g_GameTimer.SetFPS(60);
    CReferenceWorld reference;
    reference.Add(BoxPhysics(0.0f), 0, 100, 0.0f, 20.0f);
    reference.Add(CirclePhysics(0.5f), 100, 40);
    CInstance* ball = FirstOf("o_ball");
    for (int frame = 0; frame < 20; ++frame) {
        running.Frame();
        reference.Frame(150, 60);
    }
    EXPECT_EQ(ball->m_y, reference.Y(1));
    running.Frames(60);
    const double hits = TestGame_GlobalReal("hits");
    EXPECT_GT(hits, 0) << "the ball rests on the ground";

    PhysicsCall("physics_pause_enable", nullptr, {1});
    ball->m_pPhysicsObject->m_pBody->SetLinearVelocity(b2Vec2(0.0f, -5.0f));
    CInstance* mover = FirstOf("o_mover");
    const float ballY = ball->m_y, moverX = mover->m_x;
    running.Frames(10);
    EXPECT_EQ(ball->m_y, ballY);
    EXPECT_EQ(TestGame_GlobalReal("hits"), hits);
    EXPECT_GT(mover->m_x, moverX);
    EXPECT_EQ(mover->m_pPhysicsObject->m_pBody->GetPosition().x, mover->m_x * kTestScale);
}

// Fixture definitions: ids one after the other, never handed out again; a ninth polygon
// point and a point on a circle are refused with the message; a negative friction is 0; a
// bind to a parent object binds its descendants' instances and answers the last id.
TEST(PhysicsBuiltins, FixtureDefinitionsAndBinding)
{
    TestGame game = PhysicsGame();
    game.Object("o_parent", {}, {.sprite = 0});
    game.Object("o_child", {}, {.parent = "o_parent", .sprite = 0});
    game.Room("r0", {{"o_parent", 20, 20}, {"o_child", 60, 20}, {"o_child", 100, 20}}, PhysicsRoom());
    CPhysicsRun running(game);

    const double first = PhysicsCall("physics_fixture_create", nullptr);
    EXPECT_EQ(PhysicsCall("physics_fixture_create", nullptr), first + 1);
    PhysicsCall("physics_fixture_delete", nullptr, {first + 1});
    PhysicsCall("physics_fixture_delete", nullptr, {first + 1}); // unknown now: ignored
    EXPECT_EQ(PhysicsCall("physics_fixture_create", nullptr), first + 2);

    const double polygon = first;
    PhysicsCall("physics_fixture_set_polygon_shape", nullptr, {polygon});
    const double points[8][2] = {{0, -10}, {7, -7}, {10, 0}, {7, 7}, {0, 10}, {-7, 7}, {-10, 0}, {-7, -7}};
    for (const auto& p : points)
        EXPECT_EQ(PhysicsCallError("physics_fixture_add_point", nullptr, {polygon, p[0], p[1]}), "");
    const std::string refused =
        "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";
    EXPECT_EQ(PhysicsCallError("physics_fixture_add_point", nullptr, {polygon, -8, -8}), refused);
    const double circle = PhysicsCall("physics_fixture_create", nullptr);
    PhysicsCall("physics_fixture_set_circle_shape", nullptr, {circle, 5});
    EXPECT_EQ(PhysicsCallError("physics_fixture_add_point", nullptr, {circle, 1, 1}), refused);
    EXPECT_EQ(PhysicsCallError("physics_fixture_add_point", nullptr, {PhysicsCall("physics_fixture_create", nullptr), 1, 1}),
              "physics_fixture_add_point called without shape having been set");

    PhysicsCall("physics_fixture_set_friction", nullptr, {polygon, -1});
    PhysicsCall("physics_fixture_set_density", nullptr, {polygon, 2});
    const int32_t parent = Object_FindByName("o_parent");
    EXPECT_EQ(PhysicsCall("physics_fixture_bind", nullptr, {polygon, double(parent)}), 0);
    EXPECT_EQ(PhysicsCall("physics_fixture_bind_ext", nullptr, {circle, double(parent), 4, 0}), 1);
    EXPECT_EQ(BodyCount(), 3);
    for (CInstance* instance : {FirstOf("o_parent"), InstancesOf("o_child")[1]}) {
        EXPECT_EQ(PhysicsCall("physics_get_friction", instance, {0}), 0);
        EXPECT_EQ(PhysicsCall("physics_get_density", instance, {0}), 2);
        EXPECT_EQ(PhysicsCall("physics_get_density", instance, {7}), 0) << "unknown per-body id";
    }
    EXPECT_EQ(PhysicsCall("physics_fixture_bind", nullptr, {polygon, 99}), -1) << "no instances";
    CInstance* child = InstancesOf("o_child")[0];
    EXPECT_EQ(PhysicsCall("physics_set_friction", child, {1, -3}), 0);
    EXPECT_EQ(PhysicsCall("physics_get_friction", child, {1}), 0);
    EXPECT_EQ(PhysicsCall("physics_remove_fixture", nullptr, {double(child->m_id), 1}), 1);
    EXPECT_EQ(PhysicsCall("physics_remove_fixture", nullptr, {double(child->m_id), 1}), 0);
    EXPECT_EQ(PhysicsCall("physics_remove_fixture", nullptr, {12345678, 1}), -1);
}

// A chain definition bound to two static instances stops a box falling onto the upper one
// and a box thrown up against the lower one.
TEST(PhysicsBuiltins, AChainBoundToTwoInstancesStopsBoxesFromEitherSide)
{
    TestGame game = PhysicsGame();
    game.Object("o_rail", {SEventCode::Collision("o_box", "")}, {.sprite = 0});
    game.Object("o_box", {SEventCode::Collision("o_rail", "")}, PhysicsObject(BoxPhysics(1.0f)));
    game.Room("r0", {{"o_rail", 0, 100}, {"o_rail", 0, 300}, Placed("o_box", 92, 60), Placed("o_box", 92, 340)},
              PhysicsRoom());
    CPhysicsRun running(game);
    const double chain = PhysicsCall("physics_fixture_create", nullptr);
    PhysicsCall("physics_fixture_set_chain_shape", nullptr, {chain, 0});
    for (double x : {0, 100, 200})
        PhysicsCall("physics_fixture_add_point", nullptr, {chain, x, 0});
    EXPECT_EQ(PhysicsCall("physics_fixture_bind", nullptr, {chain, double(Object_FindByName("o_rail"))}), 0);
    std::vector<CInstance*> boxes = InstancesOf("o_box");
    boxes[1]->m_pPhysicsObject->m_pBody->SetLinearVelocity(b2Vec2(0.0f, -12.0f));
    float highest = boxes[1]->m_y;
    for (int frame = 0; frame < 90; ++frame) {
        running.Frame();
        highest = std::min(highest, boxes[1]->m_y);
    }
    EXPECT_NEAR(boxes[0]->m_y, 100 - 16, 0.5) << "rests on the upper rail";
    EXPECT_GT(highest, 299.0f) << "stopped under the lower rail (free, it would rise to 268)";
    EXPECT_LT(highest, 302.0f) << "and reached it";
}

// physics_apply_force (x, y, 10, 0) at scale 0.1 applies a force of 10 at the point in
// metres: one step later the body moves as a bare body given that force does.
TEST(PhysicsBuiltins, ForcesAreGivenAsScriptsGiveThem)
{
    TestGame game = PhysicsGame();
    game.Object("o_ball", {}, PhysicsObject(CirclePhysics(1.0f)));
    game.Room("r0", {Placed("o_ball", 100, 100)}, PhysicsRoom());
    CPhysicsRun running(game);
    g_GameTimer.SetFPS(60);
    CReferenceWorld reference;
    b2Body* bare = reference.Add(CirclePhysics(1.0f), 100, 100);
    CInstance* ball = FirstOf("o_ball");
    PhysicsCall("physics_apply_force", ball, {108, 104, 10, 0}); // 4 pixels above the centre
    bare->ApplyForce(b2Vec2(10.0f, 0.0f), b2Vec2(108.0f * kTestScale, 104.0f * kTestScale), true);
    running.Frame();
    reference.Frame(60, 60);
    EXPECT_EQ(ball->m_pPhysicsObject->m_pBody->GetLinearVelocity(), bare->GetLinearVelocity());
    EXPECT_EQ(ball->m_pPhysicsObject->m_pBody->GetAngularVelocity(), bare->GetAngularVelocity());
    EXPECT_GT(bare->GetLinearVelocity().x, 0.0f);
}

// physics_test_overlap places self's shapes at (x, y) and the angle: a circle at its own
// place overlaps itself (target -1), far away it overlaps nothing; other targets count too.
TEST(PhysicsBuiltins, OverlapTests)
{
    TestGame game = PhysicsGame();
    game.Object("o_ball", {}, PhysicsObject(CirclePhysics(1.0f)));
    game.Object("o_box", {}, PhysicsObject(BoxPhysics(0.0f)));
    game.Room("r0", {Placed("o_ball", 100, 100), Placed("o_box", 200, 100)}, PhysicsRoom());
    CPhysicsRun running(game);
    CInstance* ball = FirstOf("o_ball");
    const b2Vec2 at = (1.0f / kTestScale) * ball->m_pPhysicsObject->m_pBody->GetPosition();
    const double box = Object_FindByName("o_box");
    struct SCase
    {
        double x, y, target, overlap;
    };
    const SCase kCases[] = {
        {at.x, at.y, -1, 1}, {at.x + 300, at.y, -1, 0}, {at.x, at.y, box, 0}, {200, 100, box, 1}, {at.x, at.y, -3, 1},
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(PhysicsCall("physics_test_overlap", ball, {c.x, c.y, 0, c.target}), c.overlap)
            << c.x << ", " << c.y << " against " << c.target;
    EXPECT_EQ(PhysicsCallError("physics_test_overlap", FirstOf("o_box"), {std::nan(""), 0, 0, -1}),
              "b2IsValid(position) ");
}

} // namespace
