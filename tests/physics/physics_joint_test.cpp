// Joints as game code makes and reads them: reactions against a bare Box2D world stepped the
// same way, lengths and limits through the selectors, gears and what deletes them first,
// joints that leave the table with their bodies, and the joints the library would refuse.
#include "physics_game.h"

#include "physics/physics_joint.h"
#include "platform/timing.h"

namespace {

constexpr const char* kNoJoint = "A joint does not exist";

// A static anchor box at (100, 50) and dynamic boxes at (100, 100) and (200, 100); they
// have no collision events, so nothing collides.
class PhysicsJointTest : public ::testing::Test
{
  protected:
    void Start(const std::string& creationCode = {})
    {
        TestGame game = PhysicsGame();
        game.Object("o_anchor", {}, PhysicsObject(BoxPhysics(0.0f)));
        game.Object("o_box", {}, PhysicsObject(BoxPhysics(1.0f)));
        game.Object("o_plain", {}, {.sprite = 0});
        game.Object("o_other", {}, PhysicsObject(BoxPhysics(1.0f)));
        game.Room("r0",
                  {Placed("o_anchor", 100, 50), Placed("o_box", 100, 100), Placed("o_box", 200, 100),
                   Placed("o_plain", 300, 100)},
                  PhysicsRoom(creationCode));
        m_running = std::make_unique<CPhysicsRun>(game);
        g_GameTimer.SetFPS(60);
        m_anchor = FirstOf("o_anchor");
        m_box = InstancesOf("o_box")[0];
        m_box2 = InstancesOf("o_box")[1];
    }
    void TearDown() override { m_running.reset(); }

    static double Id(const CInstance* instance) { return instance->m_id; }
    static double Get(double joint, int selector) { return PhysicsCall("physics_joint_get_value", nullptr, {joint, double(selector)}); }
    static void Set(double joint, int selector, double value)
    {
        PhysicsCall("physics_joint_set_value", nullptr, {joint, double(selector), value});
    }
    double Revolute(const CInstance* a, const CInstance* b, double x, double y, double lower = 0, double upper = 0)
    {
        return PhysicsCall("physics_joint_revolute_create", nullptr, {Id(a), Id(b), x, y, lower, upper, 1, 0, 0, 0, 0});
    }
    double Distance(const CInstance* a, const CInstance* b, double x1, double y1, double x2, double y2)
    {
        return PhysicsCall("physics_joint_distance_create", nullptr, {Id(a), Id(b), x1, y1, x2, y2, 0});
    }

    std::unique_ptr<CPhysicsRun> m_running;
    CInstance* m_anchor = nullptr;
    CInstance* m_box = nullptr;
    CInstance* m_box2 = nullptr;
};

// A box hanging from the anchor by a revolute joint at its centre: the reaction on it is the
// bare world's, which holds up its weight (-mass x 10), at update speeds 60 and 180.
TEST_F(PhysicsJointTest, ARevoluteJointHoldsUpItsBoxAsInABareWorld)
{
    for (int32_t speed : {60, 180}) {
        Start(TestCall("physics_world_update_speed", {speed}));
        const double joint = Revolute(m_anchor, m_box, 108, 108);
        CReferenceWorld reference;
        b2Body* anchor = reference.Add(BoxPhysics(0.0f), 100, 50);
        b2Body* box = reference.Add(BoxPhysics(1.0f), 100, 100);
        reference.Add(BoxPhysics(1.0f), 200, 100);
        b2RevoluteJointDef def;
        def.Initialize(anchor, box, b2Vec2(108.0f * kTestScale, 108.0f * kTestScale));
        def.enableLimit = true;
        b2Joint* bare = reference.m_world.CreateJoint(&def);
        for (int frame = 0; frame < 30; ++frame) {
            m_running->Frame();
            reference.Frame(speed, 60);
        }
        const auto inverseStep = float(speed); // 1 / the sub-step's time
        EXPECT_EQ(Get(joint, 5), bare->GetReactionForce(inverseStep).y) << speed;
        EXPECT_EQ(Get(joint, 4), bare->GetReactionForce(inverseStep).x) << speed;
        EXPECT_EQ(Get(joint, 6), bare->GetReactionTorque(inverseStep)) << speed;
        const float weight = m_box->m_pPhysicsObject->m_pBody->GetMass() * 10.0f;
        EXPECT_NEAR(Get(joint, 5), -weight, 0.01 * weight) << speed << ": the linear damping takes a little";
        EXPECT_NEAR(Get(joint, 0), 108.0, 1e-4);
        EXPECT_NEAR(Get(joint, 3), 108.0, 1e-3);

        // A world that does not step has no reactions (not a division by 0).
        RoomWorld()->m_updateSpeed = 0;
        EXPECT_EQ(Get(joint, 5), 0) << speed;
        EXPECT_EQ(Get(joint, 6), 0) << speed;
        m_running.reset();
    }
}

TEST_F(PhysicsJointTest, LengthsAndLimitsThroughTheSelectors)
{
    Start();
    // A distance joint 100 pixels long at scale 0.1: its rest length reads 100; written as
    // 100 (metres, as given) it reads 1000. Rigid, it keeps the box 100 pixels away.
    const double distance = Distance(m_anchor, m_box, 108, 8, 108, 108);
    EXPECT_NEAR(Get(distance, 15), 100.0, 1e-4);
    m_running->Frames(30);
    const b2Vec2 hang = m_box->m_pPhysicsObject->m_pBody->GetWorldCenter() - b2Vec2(10.8f, 0.8f);
    EXPECT_NEAR(hang.Length() / kTestScale, 100.0, 0.5);
    Set(distance, 15, 100);
    EXPECT_NEAR(Get(distance, 15), 1000.0, 1e-2);
    // A frequency makes it a spring and keeps the settings as given; 0 makes it rigid again.
    Set(distance, 18, 2);
    Set(distance, 17, 0.5);
    EXPECT_EQ(Get(distance, 18), 2);
    EXPECT_EQ(Get(distance, 17), 0.5);
    auto* library = static_cast<b2DistanceJoint*>(PhysicsJoint_Find(int32_t(distance))->m_pJoint);
    EXPECT_GT(library->GetStiffness(), 0.0f);
    EXPECT_LT(library->GetMinLength(), library->GetMaxLength());
    Set(distance, 18, 0);
    EXPECT_EQ(library->GetMinLength(), library->GetLength());
    EXPECT_EQ(library->GetMaxLength(), library->GetLength());
    EXPECT_EQ(PhysicsCallError("physics_joint_set_value", nullptr, {distance, 18, -1}),
              "b2IsValid(frequencyHz) && frequencyHz >= 0.0f ");

    // Revolute limits in degrees; crossing them is the library's check, and changes nothing.
    const double revolute = Revolute(m_anchor, m_box2, 208, 108, -45, 30);
    EXPECT_NEAR(Get(revolute, 19), -45.0, 1e-4);
    EXPECT_NEAR(Get(revolute, 20), 30.0, 1e-4);
    EXPECT_EQ(Get(revolute, 21), 1);
    EXPECT_EQ(PhysicsCallError("physics_joint_set_value", nullptr, {revolute, 19, 40}), "lower <= upper ");
    EXPECT_NEAR(Get(revolute, 19), -45.0, 1e-4);
    Set(revolute, 20, 60);
    EXPECT_NEAR(Get(revolute, 20), 60.0, 1e-4);
    Set(revolute, 21, 0.4);
    EXPECT_EQ(Get(revolute, 21), 0);

    // A rope's maximum length, and a friction joint's limits (never negative).
    const double rope = PhysicsCall("physics_joint_rope_create", nullptr,
                                    {Id(m_box), Id(m_box2), 108, 108, 208, 108, 150, 0});
    EXPECT_NEAR(Get(rope, 22), 150.0, 1e-3);
    EXPECT_EQ(Get(rope, 15), 0) << "a rope has no rest length";
    const double friction = PhysicsCall("physics_joint_friction_create", nullptr, {Id(m_anchor), Id(m_box), 108, 108, 3, 4, 0});
    EXPECT_EQ(Get(friction, 24), 3);
    EXPECT_EQ(Get(friction, 23), 4);
    EXPECT_EQ(PhysicsCallError("physics_joint_set_value", nullptr, {friction, 24, -1}), "b2IsValid(force) && force >= 0.0f ");
    EXPECT_EQ(PhysicsCallError("physics_joint_set_value", nullptr, {friction, 23, INFINITY}),
              "b2IsValid(torque) && torque >= 0.0f ");
    EXPECT_EQ(Get(friction, 24), 3);
    Set(friction, 23, 7);
    EXPECT_EQ(Get(friction, 23), 7);
    // Selectors a kind lacks read 0 and are not written.
    for (int selector : {7, 11, 15, 19, 22, 25, -1}) {
        Set(friction, selector, 5);
        EXPECT_EQ(Get(friction, selector), 0) << selector;
    }
}

// A gear over two joints of which neither turns or slides makes nothing; over one that does
// it is the library's check. A gear goes with a joint it uses and with a body it reads.
TEST_F(PhysicsJointTest, GearsAndWhatTakesThemAway)
{
    Start();
    const double d1 = Distance(m_anchor, m_box, 108, 58, 108, 108);
    const double d2 = Distance(m_anchor, m_box2, 108, 58, 208, 108);
    const double r1 = Revolute(m_anchor, m_box, 108, 108);
    const double r2 = Revolute(m_anchor, m_box2, 208, 108);
    auto gear = [&](double j1, double j2) {
        return PhysicsCall("physics_joint_gear_create", nullptr, {Id(m_box), Id(m_box2), j1, j2, 1});
    };
    EXPECT_EQ(gear(d1, d2), -1);
    EXPECT_EQ(PhysicsCallError("physics_joint_gear_create", nullptr, {Id(m_box), Id(m_box2), r1, d1, 1}),
              "m_typeB == e_revoluteJoint || m_typeB == e_prismaticJoint ");
    EXPECT_EQ(PhysicsCallError("physics_joint_gear_create", nullptr, {Id(m_box), Id(m_box2), r1, 99999, 1}), kNoJoint);
    const double backwards = Revolute(m_box, m_anchor, 108, 108);
    EXPECT_EQ(PhysicsCallError("physics_joint_gear_create", nullptr, {Id(m_box), Id(m_box2), backwards, r2, 1}),
              "m_bodyA->m_type == b2_dynamicBody ") << "the library gears the second body, which must be dynamic";

    const double g1 = gear(r1, r2);
    EXPECT_GT(g1, r2);
    m_running->Frames(5);
    PhysicsCall("physics_joint_delete", nullptr, {r1});
    EXPECT_EQ(PhysicsCallError("physics_joint_get_value", nullptr, {g1, 0}), kNoJoint);
    EXPECT_EQ(PhysicsCallError("physics_joint_get_value", nullptr, {r1, 0}), kNoJoint);
    PhysicsCall("physics_joint_delete", nullptr, {r1}); // an unknown id is ignored

    // The anchor is the gears' third body: destroying it takes the gear first, then its joints.
    const double r3 = Revolute(m_anchor, m_box, 108, 108);
    const double g2 = gear(r3, r2);
    EXPECT_EQ(g2, r3 + 1) << "ids follow on, never reused";
    PhysicsCall("instance_destroy", m_anchor);
    m_running->Frames(2);
    for (double joint : {g2, r3, r2, d1, d2})
        EXPECT_EQ(PhysicsCallError("physics_joint_get_value", nullptr, {joint, 0}), kNoJoint) << joint;
    m_running->Frames(5);
}

// A body made again (instance_change) loses its joints from the table as well as the library.
TEST_F(PhysicsJointTest, ARecreatedBodyLeavesNoJointBehind)
{
    Start();
    const double joint = Revolute(m_anchor, m_box, 108, 108);
    const double other = Revolute(m_anchor, m_box2, 208, 108);
    PhysicsCall("instance_change", m_box, {double(Object_FindByName("o_other")), 0});
    EXPECT_EQ(PhysicsCallError("physics_joint_get_value", nullptr, {joint, 0}), kNoJoint);
    EXPECT_NEAR(Get(other, 2), 208.0, 1e-3);
    EXPECT_EQ(RoomWorld()->m_pWorld->GetJointCount(), 1);
    m_running->Frames(3);
}

TEST_F(PhysicsJointTest, JointsTheLibraryWouldRefuse)
{
    Start();
    struct SCase
    {
        const char* name;
        std::initializer_list<double> args;
        std::string message;
    };
    const double box = Id(m_box), anchor = Id(m_anchor), plain = Id(FirstOf("o_plain"));
    const SCase kCases[] = {
        {"physics_joint_revolute_create", {box, box, 108, 108, 0, 0, 0, 0, 0, 0, 0}, "def->bodyA != def->bodyB "},
        {"physics_joint_pulley_create", {anchor, box, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0}, "ratio > b2_epsilon "},
        {"physics_joint_prismatic_create", {anchor, box, 108, 108, 1, 0, 10, -10, 1, 0, 0, 0, 0},
         "m_lowerTranslation <= m_upperTranslation "},
        {"physics_joint_distance_create", {anchor, box, NAN, 0, 0, 0, 0}, "b2IsValid(anchor) "},
        {"physics_joint_weld_create", {anchor, box, 108, 108, 0, -2, 0, 0}, "b2IsValid(frequencyHz) && frequencyHz >= 0.0f "},
        {"physics_joint_rope_create", {anchor, plain, 0, 0, 0, 0, 10, 0},
         "physics_rope_distance_create: An instance does not have an associated physics representation"},
        {"physics_joint_wheel_create", {plain, box, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
         "physics_joint_wheel_create: An instance does not have an associated physics representation"},
        {"physics_joint_enable_motor", {99999, 1}, kNoJoint},
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(PhysicsCallError(c.name, nullptr, c.args), c.message) << c.name;
    EXPECT_EQ(RoomWorld()->m_pWorld->GetJointCount(), 0);
    m_running->Frames(2);
}

// Every kind made from the script's arguments, read back by its selectors.
TEST_F(PhysicsJointTest, EachKindKeepsWhatItWasGiven)
{
    Start();
    const double box = Id(m_box), box2 = Id(m_box2), anchor = Id(m_anchor);
    const double prismatic = PhysicsCall("physics_joint_prismatic_create", nullptr,
                                         {anchor, box, 108, 108, 0, 1, -20, 30, 1, 50, 2, 1, 0});
    EXPECT_EQ(Get(prismatic, 14), 50);
    EXPECT_EQ(Get(prismatic, 7), 2);
    Set(prismatic, 7, -3);
    EXPECT_EQ(Get(prismatic, 7), -3);
    const double wheel = PhysicsCall("physics_joint_wheel_create", nullptr,
                                     {anchor, box2, 208, 108, 0, 1, 1, 40, 5, 4, 0.7, 0});
    EXPECT_EQ(Get(wheel, 10), 40);
    EXPECT_NEAR(Get(wheel, 18), 4, 1e-6);
    EXPECT_NEAR(Get(wheel, 17), 0.7, 1e-6);
    const double weld = PhysicsCall("physics_joint_weld_create", nullptr, {box, box2, 150, 108, 90, 0, 0, 0});
    EXPECT_NEAR(Get(weld, 8), 3.1415927 / 2, 1e-6) << "the reference angle: degrees to radians";
    const double pulley = PhysicsCall("physics_joint_pulley_create", nullptr,
                                      {box, box2, 108, 0, 208, 0, 0.8, 0.8, 0.8, 0.8, 1, 0});
    EXPECT_NEAR(Get(pulley, 15), 108.0, 1e-3) << "side A from its ground anchor; the local anchors are metres";
    EXPECT_NEAR(Get(pulley, 16), 108.0, 1e-3);
    PhysicsCall("physics_joint_delete", nullptr, {weld});
    PhysicsCall("physics_joint_delete", nullptr, {pulley});
    m_running->Frames(20);
    EXPECT_LT(Get(prismatic, 11), 0.0) << "the motor drives the box up its axis";
    PhysicsCall("physics_joint_enable_motor", nullptr, {prismatic, 0});
    EXPECT_FALSE(static_cast<b2PrismaticJoint*>(PhysicsJoint_Find(int32_t(prismatic))->m_pJoint)->IsMotorEnabled());
}

} // namespace
