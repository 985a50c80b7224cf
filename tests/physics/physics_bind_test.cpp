// Binding: bodies made from objects' physics shapes (and the shapes refused, with their
// messages and no body, never a stop of the process), fixture definitions bound by id to
// instances and targets, offsets, several fixtures on one body, and chains that stop bodies
// from both sides.
#include "physics_game.h"

#include "physics/physics_fixture.h"
#include "physics/physics_variables.h"

#include <limits>

namespace {

// The id the next fixture definition will get.
int32_t NextFixtureId()
{
    // A throwaway definition reveals the id counter, which relies on ids rising by one and not
    // being handed out again. If the throwaway gets 12, the next definition gets 13. Each call
    // uses up an id itself, so the result holds only until something else creates a definition.
    const int32_t id = PhysicsFixture_Create()->m_id;
    PhysicsFixture_Delete(id);
    return id + 1;
}

// Starts from the box settings so that only the shape kind and the points differ from a valid box.
// The points are in the order the body maker will see them, which is what the winding cases depend
// on.
SObjectPhysics Polygon(std::vector<std::pair<float, float>> points)
{
    SObjectPhysics p = BoxPhysics(1.0f);
    p.shape = 2;
    p.vertices = std::move(points);
    return p;
}

// An instance of o_plain (no physics) takes scales and then the object under test, whose
// body is made from its shape with those scales.
TEST(PhysicsBind, BodiesFromObjectShapesOrTheirErrors)
{
    struct SCase
    {
        const char* label;
        const char* object;
        float xscale, yscale;
        std::string error; // "@" stands for the fixture's id
        int32_t vertices;  // of the body's polygon; 0: no body; -1: a circle
    };
    // The position of a case is also the number of its script, case_0 onwards. The two o_ball rows
    // bracket the tolerance on unequal scales: a difference of 0.001 is refused and one of 0.00005
    // is accepted.
    const std::vector<SCase> cases = {
        {"a box", "o_box", 1, 1, "", 4},
        {"a mirrored box keeps its winding", "o_box", -1, 1, "", 4},
        {"anti-clockwise points", "o_backwards", 1, 1,
         "ERROR: The polygon shape for fixture @ is concave or ordered anti-clockwise", 0},
        {"two points", "o_poly", 1, 1, "Too few vertices in polygon shape fixture for o_poly", 0},
        {"nine points keep eight", "o_nine", 1, 1, "", 8},
        {"collinear points", "o_line", 1, 1, "polygon points that span an area ", 0},
        {"a circle of one point", "o_dot", 1, 1, "Corrupt shape data for o_dot\n", 0},
        {"a circle scaled 1 by 1.001", "o_ball", 1, 1.001f, "Image scale for physics object using circle collision "
                                                              "should not vary across axes: o_ball\n", 0},
        {"a circle scaled 1 by 1.00005", "o_ball", 1, 1.00005f, "", -1},
        {"an unknown shape kind", "o_odd", 1, 1, "No fixture shape data present for o_odd\n", 0},
        {"no vertices", "o_empty", 1, 1, "", 0},
        {"a restitution that is no number", "o_wild", 1, 1, "b2IsValid(restitution) ", 0},
        {"a box far beyond the world", "o_box", 1e6f, 1, "polygon points within the world's range ", 0},
    };
    TestGame game = PhysicsGame();
    // Must be added first: scr_back changes the instance to object 0, and indexOf counts the
    // objects under test from 1.
    game.Object("o_plain", {}, {.sprite = 0});
    SObjectPhysics odd = BoxPhysics(1.0f);
    odd.shape = 7;
    // An empty point list is not an error: it gives no body and only a line in the debug output,
    // which the loop checks separately.
    SObjectPhysics empty = BoxPhysics(1.0f);
    empty.vertices.clear();
    SObjectPhysics dot = CirclePhysics(1.0f);
    dot.vertices.resize(1);
    SObjectPhysics wild = BoxPhysics(1.0f);
    wild.restitution = std::numeric_limits<float>::quiet_NaN();
    // The order here fixes the object indices, since the objects are added to the game in this
    // order straight after o_plain.
    const std::vector<std::pair<const char*, SObjectPhysics>> objects = {
        {"o_box", BoxPhysics(1.0f)},
        {"o_backwards", Polygon({{0, 0}, {0, 16}, {16, 16}})},
        {"o_poly", Polygon({{0, 0}, {16, 0}})},
        {"o_nine", Polygon({{0, -8}, {6, -6}, {8, 0}, {6, 6}, {0, 8}, {-6, 6}, {-8, 0}, {-6, -6}, {-4, -7}})},
        {"o_line", Polygon({{0, 0}, {8, 0}, {16, 0}})},
        {"o_dot", dot},
        {"o_ball", CirclePhysics(1.0f)},
        {"o_odd", odd},
        {"o_empty", empty},
        {"o_wild", wild},
    };
    for (const auto& [name, physics] : objects)
        game.Object(name, {}, PhysicsObject(physics));
    // Turns a name into an object index by its place in the list: o_poly is the third entry, so it
    // gets 3. The name must be in the list, because the search has no other end.
    auto indexOf = [&objects](const char* name) {
        int32_t index = 1; // after o_plain
        while (std::string(objects[size_t(index - 1)].first) != name)
            ++index;
        return index;
    };
    // The scales are set before instance_change because the body is made during that call.
    // phy_mass is printed last, so the line appears only when the change raised no error.
    for (size_t i = 0; i < cases.size(); ++i)
        game.Script("case_" + std::to_string(i),
                    SetSelf("image_xscale", cases[i].xscale) + SetSelf("image_yscale", cases[i].yscale) +
                        TestCall("instance_change", {indexOf(cases[i].object), 0}) + PrintSelf("phy_mass"));
    // Undoes a case: the scales return to 1 and the instance becomes o_plain again, which drops
    // its body, so every case starts from the same state.
    game.Script("scr_back", SetSelf("image_xscale", 1) + SetSelf("image_yscale", 1) +
                                TestCall("instance_change", {0, 0}));
    game.Room("r0", {Placed("o_plain", 100, 100)}, PhysicsRoom());
    CPhysicsRun running(game);
    CInstance* self = FirstOf("o_plain");
    for (size_t i = 0; i < cases.size(); ++i) {
        const SCase& c = cases[i];
        std::string error = c.error;
        // The id is worked out just before the script runs, because the definition made for the
        // refused body takes the very next one. Working it out earlier for several cases would
        // give stale numbers.
        if (const size_t at = error.find('@'); at != std::string::npos)
            error.replace(at, 1, std::to_string(NextFixtureId()));
        EXPECT_EQ(RaisedBy(running, "case_" + std::to_string(i)), error) << c.label;
        const std::vector<std::string> lines = running.Lines();
        if (error.empty()) {
            ASSERT_EQ(lines.size(), 1u) << c.label;
            // phy_mass reads as undefined when there is no body, which among the cases without an
            // error is o_empty alone.
            EXPECT_EQ(lines[0] == "undefined", c.vertices == 0) << c.label << ": phy_mass " << lines[0];
        }
        const CPhysicsObject* object = self->m_pPhysicsObject;
        // Checked for the refused shapes as well, so an error must not leave a body behind on the
        // instance.
        ASSERT_EQ(object != nullptr, c.vertices != 0) << c.label;
        if (object != nullptr) {
            const b2Shape* shape = object->m_pBody->GetFixtureList()->GetShape();
            // The sign of vertices picks the check: negative compares the shape type, and
            // otherwise the shape is read as a polygon and its points are counted. For o_nine,
            // nine points went in and m_count must be 8.
            EXPECT_EQ(c.vertices < 0 ? shape->GetType() == b2Shape::e_circle
                                     : static_cast<const b2PolygonShape*>(shape)->m_count == c.vertices,
                      true)
                << c.label;
        }
        if (std::string(c.object) == "o_empty") {
            EXPECT_NE(running.m_debug.m_text.find("Physics data with no vertices found, ignoring\n"), std::string::npos);
        }
        EXPECT_EQ(RaisedBy(running, "scr_back"), "") << c.label;
        EXPECT_EQ(BodyCount(), 0) << c.label;
    }
}

// Definitions bound by id through the bind of scripts.
class PhysicsBindFixtureTest : public ::testing::Test
{
  protected:
    // The id is needed as a constant because the creation code containing it is written before the
    // room exists. Placing another instance ahead of the third one would shift it.
    static constexpr int32_t kAsleepId = kInstanceIdBase + 2; // the third placed instance

    // Instances of o_parent (two, one deactivated in its creation code), o_child and o_ball;
    // o_ball collides with o_parent.
    void SetUp() override
    {
        m_game = PhysicsGame();
        // The tests use object indices as plain numbers, so the order matters: o_parent is 0,
        // o_child is 1 and o_ball is 2.
        m_game.Object("o_parent", {}, {.sprite = 0});
        m_game.Object("o_child", {}, {.parent = "o_parent", .sprite = 0});
        m_game.Object("o_ball", {SEventCode::Collision("o_parent", "")}, PhysicsObject(CirclePhysics(1.0f)));
        SRoomInstance asleep = Placed("o_parent", 300, 300);
        asleep.creationCode = TestCall("instance_deactivate_object", {kAsleepId});
        m_game.Room("r0", {Placed("o_parent", 100, 100), Placed("o_child", 200, 100), asleep}, PhysicsRoom());
        m_running = std::make_unique<CPhysicsRun>(m_game);
    }
    void TearDown() override { m_running.reset(); }

    // Makes a circle definition that is ready to bind. The caller deletes it by its id when done.
    static CPhysicsFixture* Circle(float radius, float density)
    {
        CPhysicsFixture* fixture = PhysicsFixture_Create();
        fixture->SetCircleShape(radius);
        fixture->SetDensity(density);
        return fixture;
    }

    TestGame m_game;
    std::unique_ptr<CPhysicsRun> m_running;
};

TEST_F(PhysicsBindFixtureTest, ATargetBindsItsLiveInstancesAndTheirChildren)
{
    CInstance* self = FirstOf("o_parent");
    CPhysicsFixture* fixture = Circle(0.5f, 1.0f);
    // Target 0 is the object index of o_parent. The result is the fixture's id on the body, which
    // is 0 because each body gets its first fixture here.
    EXPECT_EQ(Physics_BindFixtureToTarget(self, fixture->m_id, 0, 0, 0), 0);
    EXPECT_EQ(BodyCount(), 2) << "the deactivated instance is left out";
    EXPECT_NE(FirstOf("o_child")->m_pPhysicsObject, nullptr);
    // Both lists are searched, so the check does not depend on which of them holds the deactivated
    // instance.
    for (const SRoomInstanceList* list : {&g_Run.currentRoom->m_active, &g_Run.currentRoom->m_deactivated})
        for (const CInstance* i = list->m_pFirst; i != nullptr; i = i->m_pRoomNext)
            if (i->m_id == kAsleepId) {
                EXPECT_EQ(i->m_pPhysicsObject, nullptr);
            }

    // Without the definition, its shape or the world: the runtime error.
    EXPECT_EQ(ErrorOf([&] { Physics_BindFixtureToTarget(self, 9999, -1, 0, 0); }),
              "The physics fixture does not exist");
    CPhysicsFixture* shapeless = PhysicsFixture_Create();
    EXPECT_EQ(ErrorOf([&] { Physics_BindFixtureToTarget(self, shapeless->m_id, -1, 0, 0); }),
              "No fixture shape data present for o_parent\n");
    // The world is taken away for one call only and put back, because the body count below and the
    // rest of the run still need it.
    CPhysicsWorld* world = g_Run.currentRoom->m_pPhysicsWorld;
    g_Run.currentRoom->m_pPhysicsWorld = nullptr;
    EXPECT_EQ(ErrorOf([&] { Physics_BindFixtureToTarget(self, fixture->m_id, -1, 0, 0); }),
              "Cannot bind a fixture if no physics world exists for the current room");
    g_Run.currentRoom->m_pPhysicsWorld = world;
    EXPECT_EQ(BodyCount(), 2);
    // Copied first, because the definition cannot be read through its pointer once it has been
    // deleted.
    const int32_t id = fixture->m_id;
    EXPECT_TRUE(PhysicsFixture_Delete(id));
    EXPECT_FALSE(PhysicsFixture_Delete(id));
    PhysicsFixture_Delete(shapeless->m_id);
}

// The first fixture decides the body's type; the next ones get the next ids on the body.
// Without offset mode the offset, turned with the instance, moves the shape.
TEST_F(PhysicsBindFixtureTest, MoreFixturesOnOneBodyAndOffsetsThatMoveTheShape)
{
    CInstance* self = FirstOf("o_parent");
    self->SetImageAngle(90.0f);
    // Density 0 makes the body static, and the heavier second fixture must not change that
    // although its own density is kept.
    CPhysicsFixture* still = Circle(0.5f, 0.0f);
    CPhysicsFixture* heavy = Circle(0.25f, 2.0f);
    EXPECT_EQ(Physics_BindFixtureToTarget(self, still->m_id, -1, 0, 0), 0);
    // At 0.1 metres a pixel the offset (10, 0) is (1, 0) m. Turned by -90 degrees it becomes (0,
    // -1), which is where the second circle's centre is expected, while the body itself stays at
    // (10, 10) m.
    EXPECT_EQ(Physics_BindFixtureToTarget(self, heavy->m_id, -1, 10, 0), 1);
    const CPhysicsObject* object = self->m_pPhysicsObject;
    EXPECT_EQ(object->m_pBody->GetType(), b2_staticBody);
    EXPECT_EQ(object->GetDensity(1), 2.0f);
    EXPECT_EQ(object->GetDensity(7), 0.0f);
    EXPECT_EQ(object->m_offsetX, 0.0f);
    EXPECT_EQ(object->m_pBody->GetPosition(), b2Vec2(10.0f, 10.0f));
    const auto* moved = static_cast<const b2CircleShape*>(object->FindFixture(1)->fixture->GetShape());
    EXPECT_NEAR(moved->m_p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(moved->m_p.y, -1.0f, 1e-6f) << "10 pixels turned by -90 degrees";
    const auto* kept = static_cast<const b2CircleShape*>(heavy->Shape());
    EXPECT_EQ(kept->m_p, b2Vec2(0.0f, 0.0f)) << "the definition's shape stays where it was";
    PhysicsFixture_Delete(still->m_id);
    PhysicsFixture_Delete(heavy->m_id);
}

// Chains and edges stop a ball from either side (the library's chains are one-sided; a
// chain is bound with its reversed twin). The line lies at y = 20 m; the loop is a box from
// (10, 15) to (50, 20) m with the ball inside, or outside below its bottom.
TEST_F(PhysicsBindFixtureTest, ChainsAndEdgesStopBodiesFromBothSides)
{
    enum EShape { kEdge, kChain, kLoop };
    struct SCase
    {
        const char* label;
        EShape shape;
        float gravityY;
        float ballY; // metres, the ball's centre
    };
    // The sign of the gravity drives the ball towards the line: y grows downwards, so 10 pulls a
    // ball at 15 down to 20, and -10 pulls one at 25 up to it. The inside ball at 17 spans 16.2 to
    // 17.8 and starts clear of the loop's top and bottom.
    constexpr SCase kCases[] = {
        {"edge from above", kEdge, 10, 15},  {"edge from below", kEdge, -10, 25},
        {"chain from above", kChain, 10, 15}, {"chain from below", kChain, -10, 25},
        {"loop from inside", kLoop, 10, 17}, {"loop from outside", kLoop, -10, 25},
    };
    for (const SCase& c : kCases) {
        CInstance* ground = FirstOf("o_parent");
        CPhysicsFixture* line = PhysicsFixture_Create();
        if (c.shape == kEdge) {
            line->SetEdgeShape(0, 20, 60, 20);
        } else {
            line->SetChainShape(c.shape == kLoop);
            const std::vector<b2Vec2> points =
                c.shape == kLoop ? std::vector<b2Vec2>{{10, 15}, {50, 15}, {50, 20}, {10, 20}}
                                 : std::vector<b2Vec2>{{0, 20}, {30, 20}, {60, 20}};
            for (const b2Vec2& p : points)
                EXPECT_TRUE(line->AddPoint(p.x, p.y));
        }
        // The body's origin at the room's origin: the ground instance moves there first.
        ground->m_x = ground->m_y = 0;
        const int32_t id = Physics_BindFixtureToTarget(ground, line->m_id, -1, 0, 0);
        ASSERT_EQ(id, 0) << c.label;
        // A chain and its reversed twin are two library fixtures behind the single id 0, while an
        // edge needs only one.
        const int32_t libraryFixtures = c.shape == kEdge ? 1 : 2;
        int32_t count = 0;
        for (const b2Fixture* f = ground->m_pPhysicsObject->m_pBody->GetFixtureList(); f; f = f->GetNext())
            ++count;
        EXPECT_EQ(count, libraryFixtures) << c.label;

        // Object 2 is o_ball. The 8 pixels are the distance from the instance's position to the
        // ball's centre: for 15 m, 15 / 0.1 - 8 = 142, which puts the centre at 150 pixels.
        CInstance* ball = g_Run.currentRoom->CreateInstance(300, c.ballY / kTestScale - 8, 2);
        RoomWorld()->SetGravity(0, c.gravityY);
        for (int frame = 0; frame < 120; ++frame)
            m_running->Frame();
        const float y = ball->m_pPhysicsObject->m_pBody->GetPosition().y;
        // Chooses the side to rest on from where the ball started: from 15 or 17 it must end near
        // 19.2, and from 25 near 20.8. A ball that passed through the line would miss both.
        const float side = c.ballY < 20 ? -1.0f : 1.0f;
        EXPECT_NEAR(y, 20.0f + side * 0.8f, 0.05f) << c.label << ": the ball of radius 0.8 m rests against the line";

        // Removing the one id must take away the twin too, so the fixture list ends up empty for
        // chains as well. The second removal finds nothing and answers false.
        EXPECT_TRUE(ground->m_pPhysicsObject->RemoveFixture(id)) << c.label;
        EXPECT_FALSE(ground->m_pPhysicsObject->RemoveFixture(id)) << c.label;
        EXPECT_EQ(ground->m_pPhysicsObject->m_pBody->GetFixtureList(), nullptr) << c.label;
        // Without this the next case would bind to a body that already exists, and the old ball
        // would still be in the world.
        ground->DeletePhysicsObject();
        ball->DeletePhysicsObject();
        PhysicsFixture_Delete(line->m_id);
    }
}

} // namespace
