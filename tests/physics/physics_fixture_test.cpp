// Fixture definitions: ids from one counter that is never reset, the shape setters and
// their point lists, the polygon's point rules, and the placed copies a bind takes.
#include "physics/physics_fixture.h"

#include "../vm/collect_at_exit.h"
#include "../vm/raised_message.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Creates a fixture, deletes it by id and only then creates the next, so a table that recycled
// freed ids would hand the old one back here. The ids are compared with each other and not with
// fixed numbers, because the counter carries on from whatever was created earlier in the process.
TEST(PhysicsFixture, IdsComeFromOneCounterAndAreNeverHandedOutAgain)
{
    CPhysicsFixture* first = PhysicsFixture_Create();
    const int32_t id = first->m_id;
    EXPECT_GE(id, 1);
    EXPECT_EQ(PhysicsFixture_Find(id), first);
    EXPECT_TRUE(PhysicsFixture_Delete(id));
    EXPECT_EQ(PhysicsFixture_Find(id), nullptr);
    EXPECT_FALSE(PhysicsFixture_Delete(id));
    CPhysicsFixture* second = PhysicsFixture_Create();
    // If the first fixture got id 7, this one must get 8 even though 7 is free again. That holds
    // only while nothing else creates a fixture between the two calls.
    EXPECT_EQ(second->m_id, id + 1);
    EXPECT_EQ(second->m_def.friction, 0.2f);
    second->SetFriction(-1.0f);
    EXPECT_EQ(second->m_def.friction, 0.0f) << "a negative friction is stored as 0";
    PhysicsFixture_Delete(second->m_id);
}

TEST(PhysicsFixture, PointsByShape)
{
    struct SCase
    {
        const char* label;
        void (*shape)(CPhysicsFixture*);
        std::vector<b2Vec2> points;
        std::vector<bool> accepted;
        // Tells a refusal that raises from a silent one: both leave the last entry of accepted
        // false.
        bool raisesAtLast; // the last point raises the concave message
    };
    // With y pointing down, the turn at each corner decides. The points (0,0), (0,1), (1,1) have
    // edges (0,1) and (1,0), whose cross product is -1, so the third raises; the collinear row
    // gives 0 and passes. The ninth point of the first row still lies on a convex outline, so only
    // the limit of eight can refuse it. The chain row repeats one point twelve times, showing that
    // neither count nor geometry is tested on adding.
    const std::vector<SCase> cases = {
        {"polygon: eight and no more", [](CPhysicsFixture* f) { f->SetPolygonShape(); },
         {{0, -8}, {6, -6}, {8, 0}, {6, 6}, {0, 8}, {-6, 6}, {-8, 0}, {-6, -6}, {-4, -7}},
         {true, true, true, true, true, true, true, true, false}, false},
        {"polygon: anti-clockwise on screen", [](CPhysicsFixture* f) { f->SetPolygonShape(); },
         {{0, 0}, {0, 1}, {1, 1}}, {true, true, false}, true},
        {"polygon: collinear passes the test", [](CPhysicsFixture* f) { f->SetPolygonShape(); },
         {{0, 0}, {1, 0}, {2, 0}}, {true, true, true}, false},
        {"chain: any number", [](CPhysicsFixture* f) { f->SetChainShape(false); },
         std::vector<b2Vec2>(12, b2Vec2(1, 2)), std::vector<bool>(12, true), false},
        {"circle: none", [](CPhysicsFixture* f) { f->SetCircleShape(1); }, {{0, 0}}, {false}, false},
        {"edge: none more", [](CPhysicsFixture* f) { f->SetEdgeShape(0, 0, 1, 0); }, {{0, 0}}, {false}, false},
    };
    for (const SCase& c : cases) {
        CPhysicsFixture* fixture = PhysicsFixture_Create();
        c.shape(fixture);
        for (size_t i = 0; i < c.points.size(); ++i) {
            bool accepted = false; // stays so when the point raises
            const std::string raised = ErrorOf([&] { accepted = fixture->AddPoint(c.points[i].x, c.points[i].y); });
            // Only the last point may raise, so a message from an earlier one fails the case too.
            const bool last = i + 1 == c.points.size();
            EXPECT_EQ(accepted, c.accepted[i]) << c.label << " point " << i;
            EXPECT_EQ(raised, last && c.raisesAtLast ? "ERROR: The polygon shape for fixture " +
                                                            std::to_string(fixture->m_id) +
                                                            " is concave or ordered anti-clockwise"
                                                      : "")
                << c.label;
        }
        if (c.raisesAtLast) {
            EXPECT_EQ(fixture->Points().size(), c.points.size()) << "a rejected point stays";
        }
        PhysicsFixture_Delete(fixture->m_id);
    }
    // Without a shape the call raises its own message instead of just answering false, as the
    // circle and edge rows do.
    CPhysicsFixture* bare = PhysicsFixture_Create();
    EXPECT_EQ(ErrorOf([&] { bare->AddPoint(0, 0); }), "physics_fixture_add_point called without shape having been set");
    PhysicsFixture_Delete(bare->m_id);
}

// A setter drops the shape and points before it; a placed copy is moved, the definition not.
TEST(PhysicsFixture, ShapesAndTheirPlacedCopies)
{
    CPhysicsFixture* fixture = PhysicsFixture_Create();
    fixture->SetPolygonShape();
    fixture->AddPoint(0, 0);
    fixture->SetBoxShape(2, 1);
    EXPECT_TRUE(fixture->Points().empty());
    ASSERT_EQ(fixture->Shape()->GetType(), b2Shape::e_polygon);
    // The box arguments are half sizes: vertex 2 is the corner at (+2, +1) from the centre.
    EXPECT_EQ(static_cast<const b2PolygonShape*>(fixture->Shape())->m_vertices[2], b2Vec2(2, 1));

    SPlacedShape placed;
    ASSERT_TRUE(PhysicsShape_Translate(*fixture, b2Vec2(10, 20), &placed));
    EXPECT_EQ(static_cast<const b2PolygonShape*>(placed.shape)->m_vertices[2], b2Vec2(12, 21));
    // The centroid has to move along with the vertices, since Box2D computes mass and collisions
    // from the stored value.
    EXPECT_EQ(static_cast<const b2PolygonShape*>(placed.shape)->m_centroid, b2Vec2(10, 20));
    EXPECT_EQ(static_cast<const b2PolygonShape*>(fixture->Shape())->m_vertices[2], b2Vec2(2, 1));
    EXPECT_EQ(placed.twin, nullptr);

    fixture->SetEdgeShape(0, 0, 3, 4);
    EXPECT_EQ(fixture->Points(), (std::vector<b2Vec2>{{0, 0}, {3, 4}})) << "an edge keeps its two points";

    fixture->SetChainShape(false);
    for (const b2Vec2& p : {b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(2, 1)})
        fixture->AddPoint(p.x, p.y);
    ASSERT_TRUE(fixture->FinalizeShape(nullptr));
    ASSERT_TRUE(fixture->FinalizeShape(nullptr)) << "every bind finalises again";
    SPlacedShape chain;
    ASSERT_TRUE(PhysicsShape_Translate(*fixture, b2Vec2(1, 1), &chain));
    const auto* forward = static_cast<const b2ChainShape*>(chain.shape);
    const auto* reversed = static_cast<const b2ChainShape*>(chain.twin);
    // Stops the test here if there is no twin, because the lines below read through it.
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(forward->m_vertices[0], b2Vec2(1, 1));
    // The twin runs through the points backwards, so it starts at the last one: (2,1) + (1,1) =
    // (3,2).
    EXPECT_EQ(reversed->m_vertices[0], b2Vec2(3, 2));
    // The placed chain is (1,1), (2,1), (3,2). Its first edge (1,0) taken back from the start
    // gives (0,1), and its last edge (1,1) added to the end gives (4,3).
    EXPECT_EQ(forward->m_prevVertex, b2Vec2(0, 1)) << "ghosts continue the end edges";
    EXPECT_EQ(forward->m_nextVertex, b2Vec2(4, 3));
    PhysicsFixture_Delete(fixture->m_id);
}

} // namespace
