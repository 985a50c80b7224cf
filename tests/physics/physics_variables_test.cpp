// The physics variables over a real Box2D world with one dynamic body: unit conversions
// between metres and room pixels, radians and degrees, seconds and steps; the body's
// switches; and the errors and undefined reads without a world or a body.
#include "physics/physics_variables.h"

#include "../runtime/variable_probe.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"

#include "platform/buffer.h"
#include "vm/debug_game_data.h"

#include <box2d/box2d.h>
#include <bit>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The error case that reads phy_collision_x with no brackets expects -2147483648 in its message,
// which is this value. Passing it to a getter by hand therefore looks like a script read without
// an index.
constexpr int32_t kNoIndex = int32_t(0x80000000u);

// Two instances of o_x in a room at 30 steps per second (an older game: the room gives the
// rate); the first gets a 1 m x 1 m dynamic box at (3.2, 0) m in a world of 0.1 m per pixel.
class PhysicsVariablesTest : public ::testing::Test
{
  protected:
    // The cases become scripts of the game, so they must be known before CRunningGame starts it.
    // Scripts can then be run by name, case_0 being the first in the list.
    static TestGame Game(const std::vector<SVariableCase>& cases)
    {
        TestGame game;
        game.Header().major = 1;
        game.Object("o_x");
        SRoomOptions options;
        options.speed = 30;
        // Both instances stand at the same place; the tests tell them apart by their order in the
        // room's list, the first getting the body and its m_pRoomNext staying without one.
        game.Room("r0", {{"o_x", 0, 0}, {"o_x", 0, 0}}, options);
        AddVariableCases(game, cases);
        return game;
    }

    // Needs a running game, because it reads the current room. It lends the room a world that the
    // fixture owns, so Detach has to run before the game is torn down.
    void Attach()
    {
        m_self = g_Run.currentRoom->m_active.m_pFirst;
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(3.2f, 0.0f);
        // A quarter turn, read back as 90 degrees.
        def.angle = 3.1415927f / 2;
        def.userData.pointer = reinterpret_cast<uintptr_t>(m_self);
        m_body = m_physicsWorld.m_pWorld->CreateBody(&def);
        b2PolygonShape box;
        // SetAsBox takes half sizes, so this is the 1 m x 1 m box; at density 2 its mass is 2.
        box.SetAsBox(0.5f, 0.5f);
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.density = 2.0f;
        // Only the address of m_bound is stored here, so it does not matter that its fixture
        // pointer is filled in on the next line. Box2D clones the shape and copies the definition,
        // which lets both locals go out of scope.
        fixture.userData.pointer = reinterpret_cast<uintptr_t>(&m_bound);
        m_bound.fixture = m_body->CreateFixture(&fixture);
        // At 0.1 m per pixel this is (30, -15) pixels per second, and at 30 steps per second (1,
        // -0.5) pixels per step.
        m_body->SetLinearVelocity(b2Vec2(3.0f, -1.5f));
        m_self->m_pPhysicsObject = new CPhysicsObject(&m_physicsWorld, m_body, 0.0f, 0.0f, -1);
        // Metres, like the body's own position: 1 and 2 read back as 10 and 20 pixels.
        m_self->m_pPhysicsObject->m_previousX = 1.0f;
        m_self->m_pPhysicsObject->m_previousY = 2.0f;
        g_Run.currentRoom->m_pPhysicsWorld = &m_physicsWorld;
    }
    // Takes the world pointer back from the room, which would otherwise still point into the
    // fixture while the game shuts down.
    void Detach()
    {
        PhysicsObject_Delete(m_self->m_pPhysicsObject);
        g_Run.currentRoom->m_pPhysicsWorld = nullptr;
    }

    CPhysicsWorld m_physicsWorld{0.1f, 30};
    SBoundFixture m_bound; // not an entry of the object's table: the test keeps it
    // Owned by the Box2D world; null until Attach.
    b2Body* m_body = nullptr;
    CInstance* m_self = nullptr;
};

TEST_F(PhysicsVariablesTest, ReadsConvertTheBodyIntoRoomUnits)
{
    // The box is centred on the body's origin, so the centre of mass reads the same x as the
    // position: 3.2 / 0.1 = 32.
    const std::vector<SVariableCase> cases = {
        {"position in pixels",
         PrintSelf("phy_position_x") + PrintSelf("phy_position_y") + PrintSelf("phy_com_x"),
         {"32", "0", "32"}},
        {"velocity per second and per step",
         PrintSelf("phy_linear_velocity_x") + PrintSelf("phy_linear_velocity_y") + PrintSelf("phy_speed_x") +
             PrintSelf("phy_speed_y"),
         {"30", "-15", "1", "-0.50"}},
        {"rotation in degrees", PrintSelf("phy_rotation"), {"90"}},
        {"previous position",
         PrintSelf("phy_position_xprevious") + PrintSelf("phy_position_yprevious"),
         {"10", "20"}},
        {"body kind and state",
         PrintSelf("phy_dynamic") + PrintSelf("phy_kinematic") + PrintSelf("phy_sleeping") +
             PrintSelf("phy_bullet") + PrintSelf("phy_active") + PrintSelf("phy_fixed_rotation"),
         {"1", "0", "0", "0", "1", "0"}},
        {"no contact is being reported", PrintSelf("phy_collision_points"), {"0"}},
    };
    TestGame game = Game(cases);
    CRunningGame running(game);
    Attach();
    RunVariableCases(running, cases);

    // These getters are called directly so that the numbers can be compared as reals instead of as
    // printed text, which shows -0.5 as -0.50.
    RValue mass = RValue_MakeUnset();
    ASSERT_TRUE(GV_PhyMass(m_self, kNoIndex, &mass));
    EXPECT_FLOAT_EQ(float(mass.real), 2.0f);
    RValue inertia = RValue_MakeUnset();
    ASSERT_TRUE(GV_PhyInertia(m_self, kNoIndex, &inertia));
    // Inertia is passed on in Box2D's units, with no pixel conversion.
    EXPECT_FLOAT_EQ(float(inertia.real), m_body->GetInertia());
    RValue speed = RValue_MakeUnset();
    ASSERT_TRUE(GV_PhySpeed(m_self, kNoIndex, &speed));
    // The length of (1, -0.5) pixels per step, about 1.118.
    EXPECT_NEAR(speed.real, std::sqrt(1.0 + 0.25), 1e-6);
    RValue point = RValue_MakeUnset();
    ASSERT_TRUE(GV_PhyCollisionX(m_self, 0, &point));
    EXPECT_TRUE(RValue_IsUnset(point)); // no such point: the result is left alone
    Detach();
}

TEST_F(PhysicsVariablesTest, WritesConvertRoomUnitsIntoTheBody)
{
    // These scripts print nothing; their effect is checked on the body afterwards.
    const std::vector<SVariableCase> cases = {
        {"position", SetSelf("phy_position_x", 64) + SetSelf("phy_position_y", 10), {}},
        {"velocity", SetSelf("phy_linear_velocity_y", 20) + SetSelf("phy_speed_x", 2), {}},
        {"rotation", SetSelf("phy_rotation", 180) + SetSelf("phy_angular_velocity", 90), {}},
        {"damping", SetSelf("phy_linear_damping", 0.5) + SetSelf("phy_angular_damping", 0.25), {}},
        {"switches above one half",
         SetSelf("phy_bullet", 0.6) + SetSelf("phy_fixed_rotation", 0.5) + SetSelf("phy_active", 0.4),
         {}},
    };
    TestGame game = Game(cases);
    CRunningGame running(game);
    Attach();
    RunVariableCases(running, cases);
    // 64 pixels x 0.1 = 6.4 m; the later write of y must leave this x alone.
    EXPECT_FLOAT_EQ(m_body->GetPosition().x, 6.4f);
    EXPECT_FLOAT_EQ(m_body->GetPosition().y, 1.0f);
    EXPECT_FLOAT_EQ(m_body->GetLinearVelocity().x, 6.0f); // 2 px per step x 0.1 x 30
    // 20 pixels per second x 0.1. The phy_speed_x write came after it and must keep this
    // component.
    EXPECT_FLOAT_EQ(m_body->GetLinearVelocity().y, 2.0f);
    EXPECT_NEAR(m_body->GetAngle(), 3.1415927f, 1e-6);
    // 90 degrees per second. Box2D clears the angular velocity when fixed rotation is switched on,
    // so this also depends on 0.5 counting as off.
    EXPECT_NEAR(m_body->GetAngularVelocity(), 3.1415927f / 2, 1e-6);
    EXPECT_FLOAT_EQ(m_body->GetLinearDamping(), 0.5f);
    EXPECT_FLOAT_EQ(m_body->GetAngularDamping(), 0.25f);
    EXPECT_TRUE(m_body->IsBullet());
    // Exactly 0.5 is the boundary and counts as off; 0.6 switches on and 0.4 off.
    EXPECT_FALSE(m_body->IsFixedRotation());
    EXPECT_FALSE(m_body->IsEnabled());
    EXPECT_TRUE(m_body->IsAwake());
    Detach();
}

TEST_F(PhysicsVariablesTest, WithoutAWorldOrABodyReadsAreUndefinedAndWritesRaise)
{
    struct SCase
    {
        const char* label;
        std::string code;
        bool world;        // the room has the world
        bool secondSelf;   // run on the instance without a body
        const char* error; // raised
    };
    // Position and speed setters look for the world as well as the body, while phy_rotation needs
    // no conversion from pixels: run with neither, it reports the missing body, not the missing
    // world.
    const std::vector<SCase> cases = {
        {"contact point without index", PrintSelf("phy_collision_x"), true, false,
         "Invalid index passed to phy_collision_x -2147483648"},
        {"negative contact point", AsmPrint("self.phy_col_normal_y[-1]"), true, false,
         "Invalid index passed to phy_col_normal_y -1"},
        {"a pixel setter without a world", SetSelf("phy_position_x", 1), false, false,
         "Can not set any physics properties as physics has not been in this room."},
        {"a pixel setter without a body", SetSelf("phy_speed_y", 1), true, true,
         "Can not set the physics property for object \"o_x\", as physics have not been enabled for this "
         "object."},
        {"any setter without a body", SetSelf("phy_rotation", 1), false, true,
         "Can not set the physics property for object \"o_x\", as physics have not been enabled for this "
         "object."},
        {"a read-only row", SetSelf("phy_mass", 1), true, false,
         "unable to set built in variable phy_mass\n"},
    };
    // Same order as cases, so that case_i below is the script of cases[i].
    std::vector<SVariableCase> scripts;
    for (const SCase& c : cases)
        scripts.push_back({c.label, c.code, {}});
    TestGame game = Game(scripts);
    CRunningGame running(game);
    Attach();
    CInstance* second = m_self->m_pRoomNext;
    for (size_t i = 0; i < cases.size(); ++i) {
        g_Run.currentRoom->m_pPhysicsWorld = cases[i].world ? &m_physicsWorld : nullptr;
        const std::string name = "case_" + std::to_string(i);
        EXPECT_EQ(ErrorOf([&] { TestGame_RunScript(name.c_str(), cases[i].secondSelf ? second : m_self); }),
                  cases[i].error)
            << cases[i].label;
    }
    // None of the refused writes reached the body: phy_position_x = 1 would have put it at 0.1 m.
    EXPECT_FLOAT_EQ(m_body->GetPosition().x, 3.2f);

    // Reads: undefined without a body, and in pixels also without a world.
    struct SRead
    {
        BuiltinVariableGetter get;
        bool world;
        CInstance* self;
    };
    // The rows with m_self have a body, so their undefined can come only from the missing world;
    // the rows with second have the world but no body.
    const SRead reads[] = {
        {GV_PhyMass, true, second},       {GV_PhyRotation, true, second},
        {GV_PhyPositionX, false, m_self}, {GV_PhySpeed, false, m_self},
        {GV_PhyComY, false, m_self},      {GV_PhyCollisionPoints, false, m_self},
        {GV_PhyDynamic, true, second},    {GV_PhyPositionXPrevious, false, m_self},
    };
    for (const SRead& r : reads) {
        g_Run.currentRoom->m_pPhysicsWorld = r.world ? &m_physicsWorld : nullptr;
        // Starting from unset shows that the getter itself wrote undefined, rather than leaving
        // the result alone.
        RValue result = RValue_MakeUnset();
        ASSERT_TRUE(r.get(r.self, kNoIndex, &result));
        EXPECT_EQ(RValue_Kind(result), VALUE_UNDEFINED);
    }

    // Without a room a pixel setter does nothing.
    g_Run.currentRoom->m_pPhysicsWorld = &m_physicsWorld;
    CRoom* room = g_Run.currentRoom;
    g_Run.currentRoom = nullptr;
    const RValue value = RValue_MakeReal(100);
    EXPECT_TRUE(SV_PhyPositionX(m_self, kNoIndex, &value));
    // The room must be back before Detach, which writes through it. Had the setter worked, x would
    // be 10 m.
    g_Run.currentRoom = room;
    EXPECT_FLOAT_EQ(m_body->GetPosition().x, 3.2f);
    Detach();
}

// The debugger's instance record carries the body's values as fields 57 to 74: 18 words
// after 56 of the instance (4 bytes each), all 0 without a body; the values in pixels 0
// without a world.
TEST_F(PhysicsVariablesTest, TheDebuggerSendsTheBodyAsFields57To74)
{
    TestGame game = Game({});
    CRunningGame running(game);
    Attach();
    // Writes one instance's record and copies out the physics words, which start at byte 4 x 56 =
    // 224. Field n of the record is then at index n - 57.
    auto fields = [](CInstance* instance) {
        Buffer_Standard out(1024, eBuffer_Grow, 1);
        Debug_WriteInstance(&out, instance);
        std::vector<uint32_t> words(kPhysicsDebugFields);
        std::memcpy(words.data(), out.m_pData + 4 * 56, 4 * words.size());
        return words;
    };
    // Floats are compared by their bits, so the converted values must be exact: 90 degrees has to
    // come out as precisely 90.0f.
    auto f32 = [](float v) { return std::bit_cast<uint32_t>(v); };
    const std::vector<uint32_t> body = fields(m_self);
    EXPECT_EQ(body[73 - 57], f32(2.0f)) << "phy_mass";
    // Switches are sent as the integer 1, not as a float.
    EXPECT_EQ(body[57 - 57], 1u) << "phy_active";
    EXPECT_EQ(body[64 - 57], f32(32.0f)) << "phy_position_x";
    EXPECT_EQ(body[66 - 57], f32(90.0f)) << "phy_rotation";
    EXPECT_EQ(body[70 - 57], 1u) << "phy_dynamic";
    EXPECT_EQ(fields(m_self->m_pRoomNext), std::vector<uint32_t>(kPhysicsDebugFields, 0u)) << "no body";
    g_Run.currentRoom->m_pPhysicsWorld = nullptr;
    const std::vector<uint32_t> worldless = fields(m_self);
    EXPECT_EQ(worldless[64 - 57], 0u) << "phy_position_x without a world";
    // Mass involves no pixels, so it survives the loss of the world while the position drops to 0.
    EXPECT_EQ(worldless[73 - 57], f32(2.0f)) << "phy_mass without a world";
    g_Run.currentRoom->m_pPhysicsWorld = &m_physicsWorld;
    Detach();
}

} // namespace
