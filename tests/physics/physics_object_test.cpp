// The physics object of an instance: the setters' rules (a velocity makes a static body
// kinematic, rotation and angular velocity wake the body), fixture values by per-body id,
// forces and impulses, mass properties, and the values the library would refuse.
#include "physics_game.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

// A static box (o_wall), an asleep dynamic box (o_box) and a dynamic ball (o_ball).
class PhysicsObjectTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SObjectPhysics asleep = BoxPhysics(1.0f);
        asleep.awake = false;
        m_game = PhysicsGame();
        m_game.Object("o_wall", {}, PhysicsObject(BoxPhysics(0.0f)));
        m_game.Object("o_box", {}, PhysicsObject(asleep));
        m_game.Object("o_ball", {}, PhysicsObject(CirclePhysics(2.0f)));
        m_game.Script("scr_to_kinematic", SetSelf("phy_linear_velocity_x", 5) + PrintSelf("phy_kinematic"));
        m_game.Script("scr_turn", PrintSelf("phy_sleeping") + SetSelf("phy_rotation", 30) + PrintSelf("phy_sleeping"));
        m_game.Script("scr_spin", PrintSelf("phy_sleeping") + SetSelf("phy_angular_velocity", 0) +
                                      PrintSelf("phy_sleeping"));
        m_game.Room("r0", {Placed("o_wall", 0, 300), Placed("o_box", 100, 100), Placed("o_ball", 200, 100)},
                    PhysicsRoom());
        m_running = std::make_unique<CPhysicsRun>(m_game);
    }
    void TearDown() override { m_running.reset(); }

    std::vector<std::string> Run(const char* script, const char* object)
    {
        m_running->ClearOutput();
        EXPECT_EQ(ErrorOf([&] { TestGame_RunScript(script, FirstOf(object)); }), "") << script;
        return m_running->Lines();
    }
    static CPhysicsObject* Of(const char* object) { return FirstOf(object)->m_pPhysicsObject; }

    TestGame m_game;
    std::unique_ptr<CPhysicsRun> m_running;
};

TEST_F(PhysicsObjectTest, SettersWakeTheBodyAndAVelocityMovesAStaticOne)
{
    EXPECT_EQ(Run("scr_to_kinematic", "o_wall"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(Of("o_wall")->m_pBody->GetLinearVelocity().x, 0.5f);
    EXPECT_EQ(Run("scr_turn", "o_box"), (std::vector<std::string>{"1", "0"}));
    Of("o_box")->m_pBody->SetAwake(false);
    EXPECT_EQ(Run("scr_spin", "o_box"), (std::vector<std::string>{"1", "0"})) << "even a speed of 0 wakes it";
}

TEST_F(PhysicsObjectTest, FixtureValuesByPerBodyId)
{
    CPhysicsObject* ball = Of("o_ball");
    const float mass = ball->m_pBody->GetMass();
    EXPECT_EQ(ball->GetDensity(0), 2.0f);
    EXPECT_EQ(ball->GetFriction(0), 0.2f);
    EXPECT_EQ(ball->GetRestitution(0), 0.1f);
    ball->SetDensity(0, 4.0f);
    ball->SetFriction(0, 0.5f);
    ball->SetRestitution(0, 0.75f);
    EXPECT_EQ(ball->m_pBody->GetMass(), 2.0f * mass) << "a density change recomputes the mass";
    EXPECT_EQ(ball->GetFriction(0), 0.5f);
    EXPECT_EQ(ball->GetRestitution(0), 0.75f);
    // Unknown ids read 0 and change nothing.
    ball->SetDensity(3, 9.0f);
    EXPECT_EQ(ball->GetDensity(3), 0.0f);
    EXPECT_EQ(ball->m_pBody->GetMass(), 2.0f * mass);
}

// An impulse changes the velocity at once; a force acts in the next update's first sub-step
// and is then gone; neither moves a static body.
TEST_F(PhysicsObjectTest, ForcesAndImpulsesFollowTheLibrary)
{
    CPhysicsObject* ball = Of("o_ball");
    b2Body* body = ball->m_pBody;
    const b2Vec2 centre = body->GetWorldCenter();
    ball->ApplyImpulse(centre.x, centre.y, body->GetMass() * 3.0f, 0.0f);
    EXPECT_NEAR(body->GetLinearVelocity().x, 3.0f, 1e-5f);
    ball->ApplyAngularImpulse(body->GetInertia());
    EXPECT_GT(body->GetAngularVelocity(), 0.0f);

    RoomWorld()->SetGravity(0, 0);
    body->SetLinearVelocity(b2Vec2(0, 0));
    body->SetLinearDamping(0.0f);
    ball->ApplyForce(centre.x, centre.y, 0.0f, body->GetMass() * 60.0f);
    m_running->Frame();
    const float vy = body->GetLinearVelocity().y;
    EXPECT_NEAR(vy, 1.0f, 1e-4f) << "one sub-step of 1/60 s at 60 m/s^2";
    m_running->Frame();
    EXPECT_EQ(body->GetLinearVelocity().y, vy) << "the force was cleared";

    CPhysicsObject* wall = Of("o_wall");
    wall->ApplyImpulse(0, 0, 100, 100);
    wall->ApplyTorque(100);
    EXPECT_EQ(wall->m_pBody->GetLinearVelocity(), b2Vec2(0, 0));
}

TEST_F(PhysicsObjectTest, MassProperties)
{
    CPhysicsObject* ball = Of("o_ball");
    ball->SetMassProperties(3.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(ball->m_pBody->GetMass(), 3.0f);
    EXPECT_EQ(ball->m_pBody->GetLocalCenter(), b2Vec2(0.5f, 0.0f));
    EXPECT_FLOAT_EQ(ball->m_pBody->GetInertia(), 1.0f);
    // An inertia about the origin of at most mass x |centre|^2 would leave none about the
    // centre: the library's own check, raised.
    EXPECT_EQ(ErrorOf([&] { ball->SetMassProperties(3.0f, 0.5f, 0.0f, 0.75f); }), "m_I > 0.0f ");
    EXPECT_EQ(ball->m_pBody->GetMass(), 3.0f);
    EXPECT_FLOAT_EQ(ball->m_pBody->GetInertia(), 1.0f);
}

// Values the library's checks (or its float sums) would not survive are raised and change
// nothing.
TEST_F(PhysicsObjectTest, ValuesTheLibraryWouldRefuseAreRaised)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    CPhysicsObject* ball = Of("o_ball");
    const b2Vec2 position = ball->m_pBody->GetPosition();
    const float mass = ball->m_pBody->GetMass();
    struct SCase
    {
        const char* label;
        std::function<void()> call;
    };
    const SCase cases[] = {
        {"a position that is no number", [&] { ball->SetPosition(nan, 1.0f); }},
        {"a position far outside the world", [&] { ball->SetPosition(2e6f, 1.0f); }},
        {"an infinite rotation", [&] { ball->SetRotation(inf); }},
        {"an infinite velocity", [&] { ball->SetLinearVelocity(inf, 0.0f); }},
        {"a negative damping", [&] { ball->SetLinearDamping(-1.0f); }},
        {"a negative density", [&] { ball->SetDensity(0, -1.0f); }},
        {"a force that is no number", [&] { ball->ApplyForce(0.0f, 0.0f, nan, 0.0f); }},
        {"gravity that is no number", [&] { RoomWorld()->SetGravity(0.0f, nan); }},
    };
    for (const SCase& c : cases)
        EXPECT_NE(ErrorOf(c.call), "") << c.label;
    EXPECT_EQ(ball->m_pBody->GetPosition(), position);
    EXPECT_EQ(ball->m_pBody->GetLinearVelocity(), b2Vec2(0, 0));
    EXPECT_EQ(ball->m_pBody->GetLinearDamping(), 0.1f);
    EXPECT_EQ(ball->m_pBody->GetMass(), mass);
    EXPECT_EQ(RoomWorld()->m_pWorld->GetGravity(), b2Vec2(0, 10));
    m_running->Frames(2);
    EXPECT_TRUE(std::isfinite(ball->m_pBody->GetPosition().y));
}

} // namespace
