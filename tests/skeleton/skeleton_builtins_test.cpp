// The skeleton built-ins at their edges: animation changes that reset the frame, positions,
// the errors of skeleton_skin_create and of the sprite lists, the instance context, the
// defaults without skeleton state, draw_skeleton changing its caller's own state, the
// messages of draw_skeleton_instance, and the skeleton parts of sprite_get_info and of
// sprite_prefetch and sprite_flush.
#include "art_game.h"
#include "skeleton/sk_skeleton.h"
#include "value/ref_array.h"
#include "vm/argument_readers.h"

#include <gtest/gtest.h>

namespace {

// Calls the skeleton built-ins by name, as a game's script would, and checks their return values,
// error texts, debug output and effect on an instance's skeleton state. The fixture adds nothing
// to ArtGameTest but a suite name. Each test first sets up a CArtGame and then looks up the
// instances it passes as self, so the game has to exist before any call. Calls within a test build
// on each other: a setter leaves state in the instance that the following getters read.
class SkeletonBuiltinsTest : public ArtGameTest
{
  protected:
};

TEST_F(SkeletonBuiltinsTest, AnimationsAndPositions)
{
    CArtGame game(ArtGame());
    CInstance* art = Art();
    // Any value but 0 will do here; it makes the reset below visible. An unknown animation name
    // still returns 1 and resets the frame, yet the current animation stays "idle".
    art->m_imageIndex = 5;
    EXPECT_EQ(Real("skeleton_animation_set", art, {S("nope")}), 1);
    EXPECT_EQ(art->m_imageIndex, 0);
    EXPECT_EQ(Text("skeleton_animation_get", art), "idle");
    EXPECT_EQ(Real("skeleton_animation_set", art, {S("walk")}), 1);
    EXPECT_EQ(Text("skeleton_animation_get_ext", art, {N(0)}), "walk");
    // 30 frames a second: walk is 30 frames long.
    EXPECT_EQ(Real("skeleton_animation_get_position", art, {N(3)}), -1); // a track without entry
    // A negative position counts back from the end: -0.25 becomes 0.75, and 0.75 * 30 = 22.5 gives
    // the whole frame 22. The position then reads back as 22 / 30 and not as 0.75, so setting and
    // getting do not round-trip exactly.
    Do("skeleton_animation_set_position", art, {N(0), N(-0.25)});
    EXPECT_EQ(Real("skeleton_animation_get_frame", art, {N(0)}), 22);
    EXPECT_DOUBLE_EQ(Real("skeleton_animation_get_position", art, {N(0)}), 22.0 / 30.0);
    // Position 1 is the full length and wraps to the start, so the frame is 0 and never 30.
    Do("skeleton_animation_set_position", art, {N(0), N(1)});
    EXPECT_EQ(Real("skeleton_animation_get_frame", art, {N(0)}), 0);
    EXPECT_EQ(Real("skeleton_animation_get_frames", art, {S("walk")}), 30);
    EXPECT_EQ(Real("skeleton_animation_get_duration", art, {S("walk")}), 1);
    // The last argument turns looping off for track 1, which the next call reads back.
    EXPECT_EQ(Real("skeleton_animation_set_ext", art, {S("idle"), N(1), N(0)}), 1);
    // Called directly instead of through Real, because the kind of the result matters: it must be
    // a bool and not a number.
    RValue looping = TestGame_CallBuiltin("skeleton_animation_is_looping", art, {N(1)});
    EXPECT_EQ(RValue_Kind(looping), VALUE_BOOL);
    EXPECT_FALSE(RValue_ToBool(&looping));
    // A cleared track gives an empty name, whereas asking it for a position would give -1 as for
    // track 3 above.
    Do("skeleton_animation_clear", art, {N(1)});
    EXPECT_EQ(Text("skeleton_animation_get_ext", art, {N(1)}), "");
}

TEST_F(SkeletonBuiltinsTest, ErrorsNameTheirBuiltIn)
{
    CArtGame game(ArtGame());
    CInstance* art = Art();
    // A real list, so the cases that pass it can fail only for their sprite. list + 7 stands for
    // an index that has no list.
    const int32_t list = int32_t(Real("ds_list_create", nullptr));
    // A struct passed off as an instance. The cast changes only the pointer's type, so the
    // built-in has to check the object's kind before it uses any instance field.
    auto* structSelf = reinterpret_cast<CInstance*>(KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
    struct SCase
    {
        const char* name;
        CInstance* self;
        std::vector<RValue> args;
        const char* error;
    };
    // Arguments are counted from 1 in the messages but array elements from 0: in the first case
    // "argument 2 [array element 1]" is the number 3. A struct and a null self lead to the same
    // kind of message. Texts are compared whole, so the name inside each one is part of what is
    // kept.
    const SCase cases[] = {
        {"skeleton_skin_create", art, {S("mix"), Array({S("default"), N(3)})},
         "skeleton_skin_create argument 2 [array element 1] incorrect type (number) expecting a String"},
        {"skeleton_skin_create", art, {S("mix"), S("default")},
         "skeleton_skin_create argument 2 incorrect type (string) expecting an Array"},
        {"skeleton_animation_list", nullptr, {N(kSprCoin), N(list)}, "skeleton_animation_list: Sprite is not a Skeleton"},
        {"skeleton_bone_list", nullptr, {N(99), N(list)}, "skeleton_bone_list: Sprite is not a Skeleton"},
        {"skeleton_slot_data", nullptr, {N(kSprCoin), N(list)}, "skeleton_slot_map: Sprite is not a Skeleton"},
        {"skeleton_skin_list", nullptr, {N(kSprArt), N(list + 7)}, "Data structure with index does not exist."},
        {"skeleton_find_slot", art, {N(0), N(0), N(list + 7)}, "Data structure with index does not exist."},
        {"skeleton_animation_get", structSelf, {}, "skeleton_animation_get() must be called in an instance context"},
        {"skeleton_get_minmax", nullptr, {}, "skeleton_get_minmax() must be called in an instance context"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ErrorOf(c.name, c.self, c.args), c.error) << c.name;
    // Done after the loop, since one of the cases still holds this pointer.
    structSelf->Collect();
}

TEST_F(SkeletonBuiltinsTest, AnInstanceWithoutSkeletonStateGetsTheDefaults)
{
    CArtGame game(ArtGame({}, {{"o_coin", 10, 10}}));
    // Object 2 is o_coin, whose sprite has no skeleton; at() throws if the instance was not
    // created.
    CInstance* coin = InstancesOf(2).at(0);
    struct SCase
    {
        const char* name;
        std::vector<RValue> args;
        double want;
    };
    // The default depends on the built-in and is not always -1. skeleton_animation_set gives 0
    // here but 1 for an unknown name on a skeleton instance, so its result tells only whether
    // there is a skeleton state.
    const SCase cases[] = {
        {"skeleton_animation_set", {S("idle")}, 0},      {"skeleton_animation_set_ext", {S("idle"), N(0)}, -1},
        {"skeleton_animation_get_frame", {N(0)}, -1},     {"skeleton_animation_get_duration", {S("idle")}, 0},
        {"skeleton_skin_set", {S("alt")}, -1},            {"skeleton_attachment_set", {S("hand"), N(-1)}, -1},
        {"skeleton_slot_colour_get", {S("hand")}, -1},    {"skeleton_bone_data_get", {S("root"), N(0)}, -1},
        {"skeleton_collision_draw_set", {N(1)}, -1},      {"skeleton_get_num_bounds", {}, 0},
        {"skeleton_slot_data_instance", {N(0)}, -1},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Real(c.name, coin, c.args), c.want) << c.name;
    EXPECT_EQ(Text("skeleton_animation_get", coin), "");
    EXPECT_EQ(Reals("skeleton_animation_get_event_frames", coin, {S("walk"), S("step")}), std::vector<double>{-1});
    EXPECT_EQ(Reals("skeleton_get_minmax", coin), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(Reals("skeleton_get_bounds", coin, {N(0)}), (std::vector<double>{0, -1}));
    // The second argument has the wrong type, yet the result is undefined and not the type error
    // seen with a skeleton instance: the missing state is noticed before the arguments are
    // checked.
    RValue none = TestGame_CallBuiltin("skeleton_skin_create", coin, {S("mix"), N(3)});
    EXPECT_EQ(RValue_Kind(none), VALUE_UNDEFINED);
}

TEST_F(SkeletonBuiltinsTest, DrawSkeletonFromAnInstanceOfItsSpriteChangesItsOwnState)
{
    CArtGame game(ArtGame());
    CInstance* art = Art();
    CInstance* hero = InstancesOf(1).at(0);
    // Only the caller, the animation and the skin vary. The fixed place (50, 60) ends up in the
    // skeleton that was used, so its x shows whose state a draw changed.
    auto draw = [](CInstance* self, const char* animation, const char* skin) {
        Do("draw_skeleton", self,
           {N(kSprArt), S(animation), S(skin), N(0), N(50), N(60), N(1), N(1), N(0), N(0xFFFFFF), N(1)});
    };
    draw(art, "walk", "alt");
    EXPECT_EQ(Text("skeleton_animation_get", art), "walk");
    EXPECT_EQ(Text("skeleton_skin_get", art), "alt");
    EXPECT_EQ(art->GetSkeletonAnimation()->m_skeleton->x, 50);
    draw(hero, "walk", "alt"); // another sprite's instance: a state of its own for the draw
    EXPECT_EQ(Text("skeleton_skin_get", hero), "default");
    // Sprite drawing with an instance of another skeleton sprite as the context leaves the
    // instance's state alone.
    Do("draw_sprite_ext", hero, {N(kSprArt), N(0), N(70), N(80), N(1), N(1), N(0), N(0xFFFFFF), N(1)});
    // 70 differs from the 50 used by the earlier draws, so finding it here could only come from
    // this sprite draw.
    EXPECT_NE(hero->GetSkeletonAnimation()->m_skeleton->x, 70);
    EXPECT_EQ(Real("draw_get_enable_skeleton_blendmodes", nullptr), 0);
}

// Unlike draw_skeleton called from an instance of its own sprite, this built-in must leave the
// source instance's animation and skin alone, even though the arguments name others.
TEST_F(SkeletonBuiltinsTest, DrawSkeletonInstanceReportsWhatItCannotDraw)
{
    CArtGame game(ArtGame({}, {{"o_art", 100, 100}, {"o_coin", 10, 10}}));
    CInstance* art = Art();
    CInstance* coin = InstancesOf(2).at(0);
    struct SCase
    {
        double id;
        std::string message;
    };
    // The first two ids match no instance, the third is a live instance without a skeleton, and
    // the last is one that has a skeleton and so produces no message.
    const SCase cases[] = {
        {-5, "skeleton_draw_instance: could not find specified instance -5\n"},
        {12345, "skeleton_draw_instance: could not find specified instance 12345\n"},
        {double(coin->m_id),
         "skeleton_draw_instance: specified instance " + std::to_string(coin->m_id) + " does not have skeleton data\n"},
        {double(art->m_id), ""},
    };
    for (const SCase& c : cases) {
        // The output gathers over calls; without clearing it, each case would also see the
        // messages before it.
        game.ClearOutput();
        // Registered with four arguments: the rest read as undefined, which the readers refuse
        // only once the instance is found.
        const std::vector<RValue> args = {N(c.id), S("walk"), S("alt"), N(0), N(1), N(1), N(1), N(1), N(0),
                                          N(0xFFFFFF), N(1)};
        // The result is -1 in every case, so only the debug text tells them apart.
        EXPECT_EQ(Real("draw_skeleton_instance", nullptr, args), -1);
        EXPECT_EQ(game.m_debug.m_text, c.message) << c.id;
    }
    // The source stays as it was.
    EXPECT_EQ(Text("skeleton_animation_get", art), "idle");
    EXPECT_EQ(Text("skeleton_skin_get", art), "default");
}

TEST_F(SkeletonBuiltinsTest, SpriteInfoAndTexturesOfSkeletonSprites)
{
    CArtGame game(ArtGame());
    RValue info = TestGame_CallBuiltin("sprite_get_info", nullptr, {N(kSprArt)});
    // The kind is asserted before info.obj is read, because that member means something only for
    // an object.
    ASSERT_EQ(RValue_Kind(info), VALUE_OBJECT);
    const RValue* pages = info.obj->FindValue("num_atlas");
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->real, 1);
    const RValue* names = info.obj->FindValue("animation_names");
    ASSERT_TRUE(names != nullptr && RValue_Kind(*names) == VALUE_ARRAY);
    EXPECT_EQ(names->arr->m_length, 2);
    const RValue* bones = info.obj->FindValue("bones");
    ASSERT_TRUE(bones != nullptr && RValue_Kind(*bones) == VALUE_ARRAY && bones->arr->m_length == 2);
    const RValue* parent = bones->arr->Element(1)->obj->FindValue("parent");
    EXPECT_EQ(std::string(parent->str->Text()), "root");
    // The root bone does have a "parent" entry, with the value undefined. A slot without a dark
    // colour differs: its "dark_green" entry is missing altogether, hence HasValue below.
    EXPECT_EQ(RValue_Kind(*bones->arr->Element(0)->obj->FindValue("parent")), VALUE_UNDEFINED);
    const RValue* slots = info.obj->FindValue("slots");
    ASSERT_TRUE(slots != nullptr && slots->arr->m_length == 6);
    // Narrowed to float first: 0.2f widened to a double is not equal to 0.2, so a comparison in
    // double precision would fail.
    EXPECT_FLOAT_EQ(float(slots->arr->Element(2)->obj->FindValue("dark_green")->real), 0.2f);
    EXPECT_FALSE(slots->arr->Element(0)->obj->HasValue("dark_green"));
    EXPECT_EQ(slots->arr->Element(2)->obj->FindValue("blend_mode")->real, 1);
    // Comes after the last check, since the pointers taken above lead into the object being
    // released.
    RValue_Free(&info);

    // Drops earlier output, so the empty text below speaks for the prefetch and the flush alone.
    game.ClearOutput();
    EXPECT_EQ(Real("sprite_prefetch", nullptr, {N(kSprArt)}), -1);
    EXPECT_EQ(Real("sprite_flush", nullptr, {N(kSprArt)}), -1);
    EXPECT_EQ(game.m_debug.m_text, "");
}

} // namespace
