// The checks that stand before the library's own: each refuses exactly what would stop the
// process inside Box2D (or leave it computing with infinities), and raises it as the
// library's assertion text followed by a blank and the (empty) context.
#include "physics/physics_checks.h"

#include "../vm/collect_at_exit.h"
#include "../vm/raised_message.h"
#include "physics/physics_lifecycle.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

TEST(PhysicsChecks, TheAssertionHandlerRaisesTheExpressionAsData)
{
    Physics_InstallAssertHandler();
    EXPECT_EQ(ErrorOf([] { Physics_AssertHandler(true, L"never raised"); }), "");
    EXPECT_EQ(ErrorOf([] { Physics_AssertHandler(false, L"count >= 3 %s %d"); }), "count >= 3 %s %d ");
}

TEST(PhysicsChecks, PolygonsThatTheLibraryCanHull)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct SCase
    {
        const char* label;
        std::vector<b2Vec2> points;
        bool accepted;
    };
    const std::vector<SCase> cases = {
        {"a square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true},
        {"any winding: the library hulls them", {{0, 0}, {0, 1}, {1, 1}}, true},
        {"concave points hull into a convex shape", {{0, 0}, {2, 0}, {1, 0.2f}, {2, 2}, {0, 2}}, true},
        {"two points", {{0, 0}, {1, 0}}, false},
        {"nine points", std::vector<b2Vec2>(9, b2Vec2(0, 0)), false},
        {"collinear", {{0, 0}, {1, 0}, {2, 0}}, false},
        {"welded into two", {{0, 0}, {1, 0}, {1.001f, 0.001f}}, false},
        {"a sliver of no area", {{0, 0}, {1, 0}, {0.5f, 1e-7f}}, false},
        {"a point that is no number", {{0, 0}, {1, 0}, {nan, 1}}, false},
        {"far outside the world", {{0, 0}, {1, 0}, {0, 2e6f}}, false},
    };
    for (const SCase& c : cases) {
        bool accepted = false;
        const std::string raised = ErrorOf([&] { accepted = PhysicsCheck_Polygon(c.points.data(), int32_t(c.points.size())); });
        EXPECT_EQ(accepted, c.accepted) << c.label;
        EXPECT_EQ(raised.empty(), c.accepted) << c.label << ": " << raised;
        if (c.accepted) {
            b2PolygonShape shape; // the library takes them
            shape.Set(c.points.data(), int32_t(c.points.size()));
        }
    }
}

TEST(PhysicsChecks, ChainsOfPointsApartByMoreThanTheSlop)
{
    struct SCase
    {
        const char* label;
        std::vector<b2Vec2> points;
        bool loop;
        bool accepted;
    };
    const std::vector<SCase> cases = {
        {"two points", {{0, 0}, {1, 0}}, false, true},
        {"one point", {{0, 0}}, false, false},
        {"a loop of three", {{0, 0}, {1, 0}, {1, 1}}, true, true},
        {"a loop of two", {{0, 0}, {1, 0}}, true, false},
        {"neighbours too close", {{0, 0}, {1, 0}, {1.001f, 0}}, false, false},
        {"a loop closing on its start", {{0, 0}, {1, 0}, {1, 1}, {0.001f, 0}}, true, false},
    };
    for (const SCase& c : cases) {
        bool accepted = false;
        ErrorOf([&] { accepted = PhysicsCheck_Chain(c.points.data(), int32_t(c.points.size()), c.loop); });
        EXPECT_EQ(accepted, c.accepted) << c.label;
    }
}

// Small boxes far from their body's origin: the inertia about the origin, less mass x
// |centre|^2, can lose every bit to rounding, which the library's mass reset refuses. The
// cases are ones the installed library was seen to refuse (stopping the process) or take.
TEST(PhysicsChecks, MassResetsTheLibraryWouldRefuse)
{
    struct SCase
    {
        float centre, half;
        bool accepted;
    };
    constexpr SCase kCases[] = {{0.0f, 0.5f, true}, {100.0f, 0.01f, true}, {1000.0f, 0.001f, false}};
    for (const SCase& c : kCases) {
        b2World world(b2Vec2(0, 10));
        b2BodyDef def;
        def.type = b2_dynamicBody;
        b2Body* body = world.CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(c.half, c.half, b2Vec2(c.centre, c.centre), 0.0f);
        bool accepted = false;
        const std::string raised =
            ErrorOf([&] { accepted = PhysicsCheck_MassReset(body, &box, 1.0f, nullptr, 0.0f, false); });
        EXPECT_EQ(accepted, c.accepted) << c.centre;
        EXPECT_EQ(raised, c.accepted ? "" : "m_I > 0.0f ") << c.centre;
        EXPECT_TRUE(PhysicsCheck_MassReset(body, &box, 1.0f, nullptr, 0.0f, true)) << "fixed rotation: no inertia";
        EXPECT_TRUE(PhysicsCheck_MassReset(body, &box, 0.0f, nullptr, 0.0f, false)) << "no density, no mass";

        // As a fixture without density: a density change to it is checked as the reset sees it.
        b2FixtureDef fixture;
        fixture.shape = &box;
        b2Fixture* made = body->CreateFixture(&fixture);
        ErrorOf([&] { accepted = PhysicsCheck_MassReset(body, nullptr, 0.0f, made, 1.0f, false); });
        EXPECT_EQ(accepted, c.accepted) << c.centre;
        if (accepted) {
            made->SetDensity(1.0f);
            body->ResetMassData();
        }
    }
}

TEST(PhysicsChecks, ShapesInRangeAndWithAnAreaForTheirDensity)
{
    b2PolygonShape flat;
    flat.SetAsBox(1.0f, 0.0f);
    b2CircleShape circle;
    circle.m_radius = 1.0f;
    b2CircleShape huge;
    huge.m_radius = 1e7f;
    b2PolygonShape far; // its corners round onto each other
    far.SetAsBox(0.001f, 0.001f, b2Vec2(5e4f, 5e4f), 0.0f);
    EXPECT_TRUE(PhysicsCheck_Shape(flat, 0.0f)) << "no density: the library never sums its mass";
    EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(PhysicsCheck_Shape(flat, 1.0f)); }), "area > b2_epsilon ");
    EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(PhysicsCheck_Shape(far, 1.0f)); }), "area > b2_epsilon ");
    EXPECT_TRUE(PhysicsCheck_Shape(circle, 1.0f));
    ErrorOf([&] { EXPECT_FALSE(PhysicsCheck_Shape(huge, 0.0f)); });
}

} // namespace
