// The collision and placement built-ins in a started room: shapes against targets, list
// forms and their order, placing the caller elsewhere, nearest and furthest, counting and
// finding, distances, the geometry tests, and the tree agreeing with a walk.
#include "room/collision_queries.h"

#include "../vm/raised_message.h"
#include "collision_fixture.h"
#include "ds/ds_list.h"
#include "ds/ds_pool.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// An answer as a number: an instance reference gives its id, a bool 0 or 1.
double Number(RValue r)
{
    // A value of another kind, such as undefined, comes back as -1000, which matches none of the
    // answers expected below and so fails the comparison.
    double d = -1000;
    // The low 32 bits are read as a signed number, so a reference whose low word is 0xFFFFFFFC
    // gives -4, the value for no instance.
    if (RValue_Kind(r) == VALUE_REF) d = double(int32_t(uint32_t(r.v64)));
    if (RValue_Kind(r) == VALUE_REAL) d = r.real;
    if (RValue_Kind(r) == VALUE_BOOL) d = r.v64 != 0 ? 1 : 0;
    RValue_Free(&r);
    return d;
}

RValue N(double d)
{
    return RValue_MakeReal(d);
}

class CollisionQueriesTest : public CollisionTest
{
  protected:
    // In creation order: two solid walls, two coins and a coin's child in a row at y 100, and
    // the caller, a probe, at (0, 0).
    enum EPlaced
    {
        // These values index m_placed, so their order must match the room's instance list in
        // SetUp; an instance added to one needs its place in the other.
        kWall0,
        kWall1,
        kCoin0,
        kCoin1,
        kKid,
        kProbe
    };

    void SetUp() override
    {
        // Each sprite is a 16 by 16 box, so an instance at x 100 covers 100 up to, but not
        // including, 116. The walls are solid and the coins are not, which place_free depends on.
        // o_nothing is defined but not placed, for queries on an object without instances.
        LoadGame(TestGame()
                     .Sprite(MaskSprite("spr16", 16, 16, kRectangleKind))
                     .Object("o_wall", {}, {.sprite = 0, .solid = true})
                     .Object("o_coin", {SEventCode::Collision("o_probe", "")}, {.sprite = 0})
                     .Object("o_kid", {}, {.parent = "o_coin", .sprite = 0})
                     .Object("o_probe", {}, {.sprite = 0})
                     .Object("o_nothing", {}, {.sprite = 0})
                     .Room("r0", {{"o_wall", 100, 100},
                                  {"o_wall", 200, 100},
                                  {"o_coin", 300, 100},
                                  {"o_coin", 340, 100},
                                  {"o_kid", 400, 100},
                                  {"o_probe", 0, 0}}));
        m_placed = Placed(Start(0));
    }

    // Runs a built-in by name and flattens its answer with Number. A null self is replaced by the
    // probe, so a test that needs no caller at all has to use TestGame_CallBuiltin directly.
    double Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        return Number(TestGame_CallBuiltin(name, self != nullptr ? self : Probe(), std::move(args)));
    }
    double Id(EPlaced which) const { return double(m_placed[which]->m_id); }
    CInstance* Probe() const { return m_placed[kProbe]; }
    static double Object(const char* name) { return double(Object_FindByName(name)); }

    // A new ds_list holding one value; its handle.
    double ListWithOne()
    {
        // The 7 stands for contents the script already had. A list form that cleared the list
        // before adding its hits would shift them to index 0, where Appended does not look, and
        // the comparison would fail.
        const double list = Call("ds_list_create", {});
        Call("ds_list_add", {N(list), N(7)});
        return list;
    }
    // The list's values after the first, as numbers.
    static std::vector<double> Appended(double handle)
    {
        std::vector<double> values;
        // A handle without a list gives an empty vector, since the loop condition tests the
        // pointer before it asks for the size.
        CDS_List* list = DsList_Find(int32_t(handle));
        for (int32_t i = 1; list != nullptr && i < list->Size(); i++)
            values.push_back(Number(*list->Get(i)));
        return values;
    }

    std::vector<CInstance*> m_placed;
};

TEST_F(CollisionQueriesTest, ShapesFindTheFirstInstanceOfTheTarget)
{
    struct SCase
    {
        const char* what;
        const char* name;
        std::vector<double> args;
        int want; // a placed instance, or -1 for none
    };
    const double wall = Object("o_wall"), coin = Object("o_coin");
    // Arguments are the shape, then the target, the precise flag and the notme flag. The circle
    // spans x 308 to 332, reaching the first coin (300 to 316) but not the second (from 340). The
    // missing line ends at y 90, above the row that starts at y 100, while the hitting one is at x
    // 197.5 when y is 100 and at 209.5 when y is 116, so it cuts into the second wall.
    const SCase cases[] = {
        {"point", "collision_point", {108, 108, wall, 0, 0}, kWall0},
        {"point, other object", "collision_point", {108, 108, coin, 0, 0}, -1},
        {"point on the right edge", "collision_point", {116, 108, wall, 0, 0}, -1},
        {"point, the child counts for its parent", "collision_point", {408, 108, coin, 0, 0}, kKid},
        {"point, an id", "collision_point", {208, 108, Id(kWall1), 0, 0}, kWall1},
        {"point, all", "collision_point", {308, 108, -3, 0, 0}, kCoin0},
        {"point, notme", "collision_point", {4, 4, Object("o_probe"), 0, 1}, -1},
        {"point, not notme", "collision_point", {4, 4, Object("o_probe"), 0, 0}, kProbe},
        {"rectangle", "collision_rectangle", {150, 90, 210, 120, wall, 0, 0}, kWall1},
        {"rectangle, corners reversed", "collision_rectangle", {210, 120, 150, 90, wall, 0, 0}, kWall1},
        {"rectangle, nothing", "collision_rectangle", {120, 90, 190, 120, wall, 0, 0}, -1},
        {"circle", "collision_circle", {320, 108, 12, coin, 0, 0}, kCoin0},
        {"circle of radius 0", "collision_circle", {308, 108, 0, coin, 0, 0}, -1},
        {"ellipse", "collision_ellipse", {330, 90, 350, 130, coin, 0, 0}, kCoin1},
        {"line", "collision_line", {190, 90, 220, 130, wall, 0, 0}, kWall1},
        {"line, missing", "collision_line", {0, 0, 640, 90, wall, 0, 0}, -1},
        {"no such object", "collision_point", {108, 108, 77, 0, 0}, -1},
    };
    for (const SCase& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(N(a));
        // The table's -1 only marks a miss; the built-ins answer -4 for no instance, so it is
        // translated here before the comparison.
        const double want = c.want < 0 ? -4 : Id(EPlaced(c.want));
        EXPECT_EQ(Call(c.name, std::move(args)), want) << c.what;
    }
}

TEST_F(CollisionQueriesTest, ListFormsAppendOnlyTheirHitsInTheOrderAsked)
{
    const double coin = Object("o_coin");
    const double list = ListWithOne();
    // The line runs from x 640 down to 0, so with the last argument asking for order the instance
    // at 400 comes first, then 340, then 300: the reverse of creation order.
    EXPECT_EQ(Call("collision_line_list", {N(640), N(108), N(0), N(108), N(coin), N(0), N(0), N(list), N(1)}),
              3);
    EXPECT_EQ(Appended(list), (std::vector<double>{Id(kKid), Id(kCoin1), Id(kCoin0)}))
        << "from the line's start";
    const double other = ListWithOne();
    // Distances run from the rectangle's centre (325, 105) to each instance's position: 340 is 15
    // away in x, 300 is 25 and 400 is 75. Measured to the box centres, 308 and 348, the first two
    // would change places, so this order pins down which point is used.
    EXPECT_EQ(
        Call("collision_rectangle_list", {N(0), N(90), N(650), N(120), N(coin), N(0), N(0), N(other), N(1)}),
        3);
    EXPECT_EQ(Appended(other), (std::vector<double>{Id(kCoin1), Id(kCoin0), Id(kKid)}))
        << "from the centre 325";
    const double points = ListWithOne();
    EXPECT_EQ(Call("instance_position_list", {N(305), N(105), N(-3), N(points), N(0)}), 1);
    EXPECT_EQ(Appended(points), (std::vector<double>{Id(kCoin0)}));
    const double none = ListWithOne();
    // Without a hit the count is 0 and the list keeps just the value it had.
    EXPECT_EQ(Call("collision_circle_list", {N(0), N(400), N(5), N(coin), N(0), N(0), N(none), N(0)}), 0);
    EXPECT_EQ(DsList_Find(int32_t(none))->Size(), 1);
    // The point lies on no coin, so the unknown list handle has to raise the error even though
    // there is nothing to store.
    EXPECT_EQ(ErrorOf([&] {
                  Call("collision_point_list", {N(0), N(0), N(coin), N(0), N(0), N(99), N(0)});
              }),
              "Data structure with index does not exist.");
}

TEST_F(CollisionQueriesTest, PlacingTheCallerElsewhereLeavesItWhereItWas)
{
    const double wall = Object("o_wall"), coin = Object("o_coin");
    // At (95, 95) the probe would cover 95 to 111 and overlap the first wall, which starts at 100.
    EXPECT_EQ(Call("place_meeting", {N(95), N(95), N(wall)}), 1);
    EXPECT_EQ(Call("place_meeting", {N(0), N(0), N(wall)}), 0);
    EXPECT_EQ(Call("place_meeting", {N(95), N(95), N(-4)}), 0);
    EXPECT_EQ(Call("place_meeting", {N(0), N(0), N(-1)}), 0) << "self never meets itself";
    // The caller's own id is excluded just as -1 is, although the probe does cover (0, 0).
    EXPECT_EQ(Call("place_meeting", {N(0), N(0), N(Id(kProbe))}), 0);
    EXPECT_EQ(Call("instance_place", {N(195), N(95), N(wall)}), Id(kWall1));
    EXPECT_EQ(Call("instance_place", {N(150), N(150), N(wall)}), -4);
    // place_free looks at solid instances alone, while place_empty counts the others too. Hence
    // (295, 95), where the probe overlaps a coin, is free but not empty.
    EXPECT_EQ(Call("place_free", {N(95), N(95)}), 0);
    EXPECT_EQ(Call("place_free", {N(295), N(95)}), 1) << "coins are not solid";
    EXPECT_EQ(Call("place_empty", {N(295), N(95)}), 0);
    // The optional third argument narrows place_empty to one target, so the coin at this place no
    // longer counts.
    EXPECT_EQ(Call("place_empty", {N(295), N(95), N(wall)}), 1);
    Probe()->SetImageXScale(3); // 48 wide: spans both coins at 305
    const double list = ListWithOne();
    // From 305 the widened probe reaches 353, overlapping the coins at 300 and 340 but not the
    // child at 400. In order of distance the first is 5 away and the second 35.
    EXPECT_EQ(Call("instance_place_list", {N(305), N(100), N(coin), N(list), N(1)}), 2);
    EXPECT_EQ(Appended(list), (std::vector<double>{Id(kCoin0), Id(kCoin1)}));
    EXPECT_EQ(Probe()->m_x, 0.0f);
    EXPECT_EQ(Probe()->m_y, 0.0f);
    // The box is computed again before it is read, so it reflects the probe's present position and
    // scale: 0 plus 48. A probe left at 305 would end at 353.
    Compute_BoundingBox(Probe(), false);
    EXPECT_EQ(Probe()->m_bbox.right, 48.0f);
}

TEST_F(CollisionQueriesTest, OnlyInstancesCanBePlaced)
{
    for (const char* name : {"place_meeting", "instance_place", "place_free", "place_empty"}) {
        const std::string error = ErrorOf([&] {
            // The built-in is called directly because Call would put the probe in place of the
            // null self.
            RValue r = TestGame_CallBuiltin(name, nullptr, {N(0), N(0), N(Object("o_wall"))});
            RValue_Free(&r);
        });
        EXPECT_EQ(error, "current self is not an instance") << name;
    }
}

TEST_F(CollisionQueriesTest, NearestFurthestFindAndCount)
{
    const double wall = Object("o_wall"), coin = Object("o_coin");
    EXPECT_EQ(Call("instance_nearest", {N(0), N(0), N(Object("o_probe"))}), Id(kProbe))
        << "the caller counts";
    // Both walls' positions, 100 and 200, are 50 away from 150. Their boxes are not equally far
    // (34 and 50), so the tie exists only between positions, and the earlier instance wins it.
    EXPECT_EQ(Call("instance_nearest", {N(150), N(100), N(wall)}), Id(kWall0)) << "the first of equals";
    EXPECT_EQ(Call("instance_furthest", {N(0), N(0), N(wall)}), Id(kWall1));
    // An instance id is not accepted as a target here, unlike in instance_number and the collision
    // shapes, so the answer is none even though that wall exists.
    EXPECT_EQ(Call("instance_nearest", {N(0), N(0), N(Id(kWall0))}), -4);
    EXPECT_EQ(Call("instance_nearest", {N(0), N(0), N(Object("o_nothing"))}), -4);
    EXPECT_EQ(Call("instance_find", {N(coin), N(0)}), Id(kCoin0));
    // Indices follow creation order and take in child objects, so the child is the third coin;
    // index 3 is past the end and gives -4.
    EXPECT_EQ(Call("instance_find", {N(coin), N(2)}), Id(kKid));
    EXPECT_EQ(Call("instance_find", {N(coin), N(3)}), -4);
    EXPECT_EQ(Call("instance_number", {N(coin)}), 3);
    EXPECT_EQ(Call("instance_number", {N(-3)}), 6);
    EXPECT_EQ(Call("instance_number", {N(-1)}), 1);
    EXPECT_EQ(Call("instance_number", {N(Id(kWall1))}), 1);
    EXPECT_EQ(Call("instance_exists", {N(wall)}), 1);
    EXPECT_EQ(Call("instance_exists", {N(Object("o_nothing"))}), 0);
    EXPECT_EQ(Call("instance_exists", {RValue_MakeUndefined()}), 0);
    // Index 0 is the head of the room's active list. With six instances the last valid index is 5,
    // so 6 gives -4.
    EXPECT_EQ(Call("instance_id_get", {N(0)}), double(g_Run.currentRoom->m_active.m_pFirst->m_id));
    EXPECT_EQ(Call("instance_id_get", {N(6)}), -4);
    // Only the flag is set and the instance stays linked, so the count and the search have to skip
    // it themselves. Index 1 then moves on to the child.
    m_placed[kCoin1]->m_instanceFlags |= INSTF_DELETED;
    EXPECT_EQ(Call("instance_number", {N(coin)}), 2) << "only live instances";
    EXPECT_EQ(Call("instance_find", {N(coin), N(1)}), Id(kKid));
}

TEST_F(CollisionQueriesTest, PositionsAndDistances)
{
    EXPECT_EQ(Call("position_meeting", {N(205), N(105), N(Object("o_wall"))}), 1);
    // Unlike place_meeting, a point test with -1 does find the caller.
    EXPECT_EQ(Call("position_meeting", {N(5), N(5), N(-1)}), 1);
    EXPECT_EQ(Call("position_meeting", {N(150), N(105), N(-3)}), 0);
    // The kind is checked on the raw value, since Number turns a bool and a real 1 into the same
    // answer.
    RValue meeting = TestGame_CallBuiltin("position_meeting", Probe(), {N(5), N(5), N(-1)});
    EXPECT_EQ(RValue_Kind(meeting), VALUE_BOOL);
    EXPECT_EQ(Call("position_empty", {N(150), N(105)}), 1);
    EXPECT_EQ(Call("position_empty", {N(345), N(105)}), 0);
    // The probe's box ends at 16 and the wall's begins at 100, a gap of 84 on both axes, so the
    // distance is the diagonal, about 118.8.
    EXPECT_FLOAT_EQ(float(Call("distance_to_object", {N(Object("o_wall"))})), std::sqrt(2.0f * 84 * 84));
    // One million is the answer when there is no instance to measure to, so a script comparing
    // distances sees it as very far.
    EXPECT_EQ(Call("distance_to_object", {N(Object("o_nothing"))}), 1000000);
    EXPECT_EQ(Call("distance_to_object", {N(Object("o_probe"))}), 1000000) << "the caller itself";
    // Measured from the box's right edge: 50 - 16 = 34, with y 8 already within the box's height.
    EXPECT_EQ(Call("distance_to_point", {N(50), N(8)}), 34);
    EXPECT_EQ(Call("distance_to_point", {N(8), N(8)}), 0);
    // The box now reaches 110.7, past the wall's left edge at 100, and an overlap has to give 0
    // rather than a negative gap.
    Probe()->SetPosition(94.7f, 100);
    EXPECT_EQ(Call("distance_to_object", {N(Object("o_wall"))}), 0) << "overlapping boxes";
}

TEST_F(CollisionQueriesTest, GeometryOfPointsRectanglesCirclesAndTriangles)
{
    struct SCase
    {
        const char* name;
        std::vector<double> args;
        // For the point tests 1 is inside and 0 outside. For the rectangle tests 1 means the first
        // shape lies wholly in the second, 2 that they overlap in part, and 0 that they are apart.
        double want;
    };
    // Reversed corners make point_in_rectangle miss, while rectangle_in_rectangle sorts them
    // first. The circle's rim counts as inside: 3 and 4 give exactly 25, while 4.01 gives 25.08. A
    // rectangle that encloses the whole triangle still answers 2, since it is not itself inside.
    const SCase cases[] = {
        {"point_in_rectangle", {5, 5, 0, 0, 10, 10}, 1},
        {"point_in_rectangle", {10, 10, 0, 0, 10, 10}, 1},
        {"point_in_rectangle", {5, 5, 10, 10, 0, 0}, 0},
        {"point_in_circle", {3, 4, 0, 0, 5}, 1},
        {"point_in_circle", {3, 4.01, 0, 0, 5}, 0},
        {"point_in_triangle", {5, 0, 0, 0, 10, 0, 0, 10}, 1}, // on P1P2
        {"point_in_triangle", {0, 5, 0, 0, 10, 0, 0, 10}, 1}, // on P3P1
        {"point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}, 0}, // on P2P3
        {"point_in_triangle", {2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"point_in_triangle", {1, 1, 0, 0, 5, 5, 10, 10}, 0}, // degenerate
        {"rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, 1},
        {"rectangle_in_rectangle", {10, 10, 0, 0, 0, 0, 10, 10}, 1},
        {"rectangle_in_rectangle", {10, 0, 20, 10, 0, 0, 10, 10}, 2},
        {"rectangle_in_rectangle", {11, 0, 20, 10, 0, 0, 10, 10}, 0},
        {"rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 2}, 1},
        {"rectangle_in_circle", {0, 0, 10, 10, 0, 0, 2}, 2},
        {"rectangle_in_circle", {5, 5, 10, 10, 0, 0, 2}, 0},
        {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"rectangle_in_triangle", {4, 4, 8, 8, 0, 0, 10, 0, 0, 10}, 2},
        {"rectangle_in_triangle", {-5, -5, 20, 20, 0, 0, 10, 0, 0, 10}, 2},
        {"rectangle_in_triangle", {5, 5, 10, 10, 0, 0, 10, 0, 0, 10}, 0}, // along an edge only
        {"rectangle_in_triangle", {20, 20, 30, 30, 0, 0, 10, 0, 0, 10}, 0},
    };
    for (const SCase& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(N(a));
        EXPECT_EQ(Call(c.name, std::move(args)), c.want) << c.name << " " << testing::PrintToString(c.args);
    }
    // A grid size of 0 counts as snapped.
    EXPECT_EQ(Call("place_snapped", {N(0), N(0)}), 1);
    // 48.0005 is not an exact multiple of 16 but lies within the tolerance. Against a grid of 10
    // the remainder is about 8, so the next check fails to snap.
    Probe()->SetPosition(32, 48.0005f);
    EXPECT_EQ(Call("place_snapped", {N(16), N(16)}), 1);
    EXPECT_EQ(Call("place_snapped", {N(16), N(10)}), 0);
}

TEST_F(CollisionQueriesTest, TheTreeAnswersAsAWalkWould)
{
    // Many instances of a kept object, searched through the tree, against each one's own test.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> where(0, 600);
    std::vector<CInstance*> coins;
    for (int i = 0; i < 120; i++) {
        CInstance* c =
            g_Run.currentRoom->CreateInstance(where(random), where(random), Object_FindByName("o_coin"));
        coins.push_back(c);
    }
    for (int round = 0; round < 20; round++) {
        const float x1 = where(random), y1 = where(random), x2 = x1 + 90, y2 = y1 + 40;
        // The expected set comes from asking each instance directly, without a search. The three
        // placed ones are added separately, since a query for o_coin also covers its child.
        std::set<double> want;
        for (CInstance* c : coins)
            if (c->CollisionRectangle(x1, y1, x2, y2, false)) want.insert(double(c->m_id));
        for (CInstance* c : {m_placed[kCoin0], m_placed[kCoin1], m_placed[kKid]})
            if (c->CollisionRectangle(x1, y1, x2, y2, false)) want.insert(double(c->m_id));
        const double list = ListWithOne();
        // The precise flag is 0 to match the false passed to CollisionRectangle, and order is not
        // requested, so the results are compared as sets.
        Call("collision_rectangle_list",
             {N(x1), N(y1), N(x2), N(y2), N(Object("o_coin")), N(0), N(0), N(list), N(0)});
        const std::vector<double> got = Appended(list);
        EXPECT_EQ(std::set<double>(got.begin(), got.end()), want) << round;
        // A set hides repeats, so the sizes are compared too: an instance reported twice would
        // show up here.
        EXPECT_EQ(got.size(), want.size()) << round;
    }
}

} // namespace
