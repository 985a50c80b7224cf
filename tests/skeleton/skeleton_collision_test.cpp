// Skeleton instances in test games collide through their posed bounding-box polygons: the
// shape queries, collision events between two skeletons (nested polygons are no collision),
// a skeleton against a sprite's mask, the box taken once a pose has left polygons, the
// slots under a point, and the bounds queries of a turned instance. Also the pixel scans at
// their edges: zero scales and shapes far larger than the polygons.
#include "art_game.h"
#include "room/bounding_box.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr double kNoone = -4;

class SkeletonCollisionTest : public ArtGameTest
{
  protected:
    // A collision query of o_art (object 0), precise, from the hero: the id found, or noone.
    static double Query(const char* name, std::vector<double> shape)
    {
        std::vector<RValue> args;
        for (double v : shape)
            args.push_back(N(v));
        args.insert(args.end(), {N(0), N(1), N(0)});
        RValue r = TestGame_CallBuiltin(name, InstancesOf(1).at(0), std::move(args));
        const double found = RValue_Kind(r) == VALUE_REF ? double(int32_t(uint32_t(r.v64))) : r.real;
        RValue_Free(&r);
        return found;
    }
};

// o_art at (100, 100): box from (96, 96) to (104, 104), box2 from (86, 98) to (90, 102).
TEST_F(SkeletonCollisionTest, ShapesMeetThePolygonsNotTheirBox)
{
    CArtGame game(ArtGame());
    const double art = Art()->m_id;
    struct SCase
    {
        const char* what;
        const char* query;
        std::vector<double> shape;
        double want;
    };
    const SCase cases[] = {
        {"a rectangle round box2, its diagonal passing by", "collision_rectangle", {80, 97, 91, 125}, kNoone},
        {"a rectangle whose right edge crosses box2", "collision_rectangle", {80, 97, 88, 125}, art},
        {"a rectangle whose diagonal cuts box2", "collision_rectangle", {84, 96, 92, 104}, art},
        {"a point in the box", "collision_point", {101, 97}, art},
        {"a point between the polygons", "collision_point", {93, 100}, kNoone},
        {"a line through box2", "collision_line", {80, 100, 95, 100}, art},
        {"a line below both", "collision_line", {80, 110, 120, 110}, kNoone},
        {"an ellipse round box2", "collision_ellipse", {84, 96, 92, 104}, art},
        {"an ellipse between the polygons", "collision_ellipse", {91, 97, 95, 103}, kNoone},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Query(c.query, c.shape), c.want) << c.what;
}

TEST_F(SkeletonCollisionTest, TheBoxIsThePolygonsOnceAPoseHasLeftSome)
{
    CArtGame game(ArtGame());
    CInstance* art = Art();
    CSkeletonInstance* state = art->GetSkeletonAnimation();
    SBoundingBox box;
    // Never posed: no box of its own yet, the sprite's serves.
    EXPECT_FALSE(state->GetBoundingBox(&box, Instance_SkeletonPose(art)));
    Query("collision_point", {101, 97}); // poses: the next query takes the polygons' box
    EXPECT_EQ(art->m_bbox.left, 84);
    Query("collision_point", {101, 97});
    EXPECT_EQ(art->m_bbox.left, 86);
    EXPECT_EQ(art->m_bbox.top, 96);
    EXPECT_EQ(art->m_bbox.right, 104);
    EXPECT_EQ(art->m_bbox.bottom, 104);
    // Turned a quarter counter-clockwise, box2 lies below the position.
    art->SetImageAngle(90);
    EXPECT_EQ(Query("collision_point", {100, 112}), art->m_id);
    EXPECT_EQ(art->m_bbox.bottom, 114);
    // The bounds queries answer for the unturned skeleton.
    EXPECT_EQ(Reals("skeleton_get_minmax", art), (std::vector<double>{86, 96, 104, 104}));
    EXPECT_EQ(Real("skeleton_get_num_bounds", art), 2);
    EXPECT_EQ(Reals("skeleton_get_bounds", art, {N(1)}), (std::vector<double>{4, -1, 86, 102, 90, 102, 90, 98, 86, 98}));
    EXPECT_EQ(Text("skeleton_attachment_get", art, {S("box2")}), "box2");
}

TEST_F(SkeletonCollisionTest, NestedPolygonsOfTwoSkeletonsDoNotCollideCrossingOnesDo)
{
    struct SCase
    {
        const char* what;
        SRoomInstance second;
        size_t events;
    };
    SRoomInstance nested{"o_art", 100, 100};
    nested.scaleX = nested.scaleY = 0.25f;
    const SCase cases[] = {{"nested", nested, 0}, {"crossing", {"o_art", 104, 100}, 2}};
    for (const SCase& c : cases) {
        CArtGame game(ArtGame({SEventCode::Collision("o_art", TestPrint("hit"))}, {{"o_art", 100, 100}, c.second}));
        game.Frame();
        const std::vector<std::string> lines = game.Lines();
        EXPECT_EQ(size_t(std::count(lines.begin(), lines.end(), "hit")), c.events) << c.what;
    }
}

TEST_F(SkeletonCollisionTest, ASkeletonMeetsASpriteOnlyWhereItsMaskIsSolid)
{
    CArtGame game(ArtGame({}, {{"o_art", 100, 100}, {"o_half", 0, 0}}));
    CInstance* half = InstancesOf(3).at(0);
    struct SCase
    {
        const char* what;
        float y, xScale;
        double meets;
    };
    const SCase cases[] = {
        {"only the empty half over the box", 88, 1, 0},
        {"the solid half over the box", 92, 1, 1},
        {"no width to map a pixel back to", 92, 0, 0},
    };
    for (const SCase& c : cases) {
        half->SetImageXScale(c.xScale);
        EXPECT_EQ(Real("place_meeting", half, {N(96), N(c.y), N(0)}), c.meets) << c.what;
    }
}

TEST_F(SkeletonCollisionTest, FindSlotListsTheSlotsUnderAPointTopmostFirst)
{
    CArtGame game(ArtGame());
    CInstance* art = Art();
    const int32_t list = int32_t(Real("ds_list_create", nullptr));
    struct SCase
    {
        float x, y;
        std::vector<std::string> slots;
    };
    // A point on the edge two triangles of the mesh share is in neither.
    const SCase cases[] = {
        {101, 97, {"box", "hand", "body"}},
        {88, 100, {"box2"}},
        {104, 98, {"hand"}}, // on the right edges of body and box
        {87, 100, {"mesh", "box2"}},
        {150, 150, {}},
    };
    for (const SCase& c : cases) {
        RValue result = TestGame_CallBuiltin("skeleton_find_slot", art, {N(c.x), N(c.y), N(list)});
        EXPECT_EQ(RValue_Kind(result), VALUE_ARRAY);
        RValue_Free(&result);
        EXPECT_EQ(ListTexts(list), c.slots) << c.x << ", " << c.y;
    }
}

TEST_F(SkeletonCollisionTest, PixelScansSurviveZeroScalesAndHugeShapes)
{
    CArtGame game(ArtGame());
    CSkeletonInstance* state = Art()->GetSkeletonAnimation();
    const SSkeletonPose pose{0, 100, 100, 1, 1, 0, nullptr};
    EXPECT_TRUE(state->CollideEllipse(pose, -1e30f, -1e30f, 1e30f, 1e30f));
    EXPECT_TRUE(state->CollideEllipse({0, 100, 100, 2, 1, 0, nullptr}, 70, 96, 82, 104)); // the turned path
    EXPECT_FALSE(state->CollideEllipse({0, 100, 100, 0, 1, 0, nullptr}, 84, 96, 92, 104));
    const SBoundingBox box{-1e30f, -1e30f, 1e30f, 1e30f};
    const SSpritePlacement huge{0, &box, 0, 0, 1e-30f, 1e-30f, 0};
    EXPECT_FALSE(state->CollideSprite(pose, Sprite_Get(kSprHalf), huge)); // every pixel far off the mask
}

} // namespace
