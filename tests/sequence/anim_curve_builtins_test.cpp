// The animation curve built-ins on games from the writer: curves by struct or id, channels by
// name or index with their errors, evaluation, new channels and points, and what a game of
// an old header version lacks. Games print what they read with show_debug_message.
#include "sequence/anim_curve_builtins.h"

#include "../runtime/running_game.h"
#include "curve_code.h"
#include "draw/sprite.h"
#include "runtime/resource_builtins.h"
#include "sequence/anim_curve.h"
#include "value/ref_array.h"

#include <string>
#include <vector>

namespace {

// Channel 0, "x", rises from 0 to 10 and channel 1, "y", stays at 1, so a result shows which
// channel was read.
SAnimCurve TwoChannels(std::string name)
{
    return {.name = std::move(name),
            .channels = {{.name = "x", .points = {{0, 0}, {1, 10}}}, {.name = "y", .points = {{0, 1}, {1, 1}}}}};
}

RValue Real(double d)
{
    return RValue_MakeReal(d);
}

// Runs the built-ins by name from C++ while a CRunningGame in the test keeps the game's assets
// loaded.
class AnimCurveBuiltinsTest : public ::testing::Test
{
  protected:
    // The last test loads a sprite, which must not carry over into another test's game.
    void TearDown() override { Sprite_FreeAll(); }

    // The result belongs to the caller, which releases it with RValue_Free when it may hold an
    // object or array.
    static RValue Call(const char* name, std::vector<RValue> args) { return TestGame_CallBuiltin(name, nullptr, std::move(args)); }
    // Returns the message of the error the call raises. The result is freed for the case where the
    // call returns normally, so a missing error shows as a failed comparison and not also as a
    // leak.
    static std::string Raised(const char* name, std::vector<RValue> args)
    {
        return ErrorOf([&] {
            RValue result = Call(name, std::move(args));
            RValue_Free(&result);
        });
    }
    static RValue Object(KVObjectBase* object) { return RValue_MakeObject(object); }
};

// Arguments are pushed last first: "x" goes on the stack before the curve, and 0.5 before the
// channel.
TEST_F(AnimCurveBuiltinsTest, GameCodeReadsCurvesByIdAndName)
{
    // c = animcurve_get(0); print(c.name); ch = animcurve_get_channel(c, "x");
    // print(animcurve_channel_evaluate(ch, 0.5)); print(animcurve_get_channel(c, "none"));
    // print(asset_get_index("ac_b")); print(asset_get_type("ac_b"))
    const std::string code = PrintCurveName(0) + R"(push.s "x"
conv.s.v
push.v global.c
call.i animcurve_get_channel 2
pop.v.v global.ch
push.d 0.5
conv.d.v
push.v global.ch
call.i animcurve_channel_evaluate 2
call.i show_debug_message 1
popz.v
push.s "none"
conv.s.v
push.v global.c
call.i animcurve_get_channel 2
call.i show_debug_message 1
popz.v
push.s "ac_b"
conv.s.v
call.i asset_get_index 1
call.i show_debug_message 1
popz.v
push.s "ac_b"
conv.s.v
call.i asset_get_type 1
call.i show_debug_message 1
popz.v
)";
    CRunningGame game(
        TestGame().AnimCurve(TwoChannels("ac_a")).AnimCurve(TwoChannels("ac_b")).Room("r0", {}, {.creationCode = code}));
    // In order: the name of curve 0; channel "x" halfway from 0 to 10, so 5; -1 for the channel
    // name that does not exist; the id of "ac_b", added second; and 12, its asset type.
    EXPECT_EQ(game.Lines(), (std::vector<std::string>{"ac_a", "5", "-1", "1", "12"}));
    EXPECT_STREQ(Asset_GetNameByType(1, kAssetAnimCurve), "ac_b");
    // The two curves hold ids 0 and 1, so 2 is the first id without a name.
    EXPECT_EQ(Asset_GetNameByType(2, kAssetAnimCurve), nullptr);
}

TEST_F(AnimCurveBuiltinsTest, ChannelsByIndexAndTheirErrors)
{
    CRunningGame game(TestGame().AnimCurve(TwoChannels("ac")).Room("r0"));
    // This pointer is into the running game's table, so it is good only while game is alive.
    CAnimCurve* curve = g_AnimCurveManager.GetCurve(0);
    RValue second = Call("animcurve_get_channel", {Real(0), Real(1)});
    EXPECT_EQ(second.obj, curve->m_channels[1]);
    RValue_Free(&second);
    // A missing curve answers -1 here without raising, whereas animcurve_get and
    // animcurve_get_channel_index raise for one.
    EXPECT_EQ(TestGame_CallReal("animcurve_get_channel", nullptr, {Real(7), Real(0)}), -1); // no curve 7
    EXPECT_EQ(TestGame_CallReal("animcurve_get_channel_index", nullptr, {Real(0), TestGame_String("y")}), 1);
    EXPECT_EQ(TestGame_CallReal("animcurve_get_channel_index", nullptr, {Real(0), TestGame_String("z")}), -1);
    // Messages are compared whole, so the evaluate rows must keep the spelling
    // animcurvechannel_evaluate, which differs from the name called. Curve 0 is the one curve
    // loaded and has two channels, so index 5 and index -1 fall off either end, and ids 3 and 9
    // match nothing.
    const struct
    {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    } cases[] = {
        {"animcurve_get_channel", {Real(0), Real(5)}, "animcurve_get_channel() - specified channel index out of range"},
        {"animcurve_get_channel", {Real(0), Real(-1)}, "animcurve_get_channel() - specified channel index out of range"},
        {"animcurve_get_channel", {Object(curve->m_channels[0]), Real(0)},
         "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)"},
        {"animcurve_get_channel", {Real(0)}, "animcurve_get_channel() - wrong number of arguments"},
        {"animcurve_get_channel_index", {Real(3), TestGame_String("x")},
         "animcurve_get_channel_index() - specified curve not valid"},
        {"animcurve_get_channel_index", {Real(0), Real(1)},
         "animcurve_get_channel_index() - specified channel name not valid"},
        {"animcurve_destroy", {Real(0)}, "animcurve_destroy() - can't delete a curve created in the IDE"},
        {"animcurve_destroy", {Real(9)}, "animcurve_destroy() - specified curve not valid"},
        {"animcurve_destroy", {}, "animcurve_destroy() - requires a curve ID or object"},
        {"animcurve_get", {Real(9)}, "animcurve_get() - specified curve not valid"},
        {"animcurve_exists", {}, "animcurve_exists() - requires an animcurve ID or struct"},
        {"animcurve_channel_evaluate", {Object(curve), Real(0)},
         "animcurvechannel_evaluate() - first parameter is not valid animation curve channel"},
        {"animcurve_channel_evaluate", {Real(0)}, "animcurvechannel_evaluate() - wrong number of arguments"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Raised(c.name, c.args), c.message) << c.name;
    // The refused animcurve_destroy in the table must have left the loaded curve in place.
    EXPECT_TRUE(g_AnimCurveManager.CurveExists(0));
}

TEST_F(AnimCurveBuiltinsTest, CurvesMadeAtRunTimeComeAndGo)
{
    CRunningGame game(TestGame().Room("r0"));
    // The game has no curves of its own, so these three take ids 0, 1 and 2.
    RValue made[3];
    for (RValue& curve : made)
        curve = Call("animcurve_create", {});
    EXPECT_EQ(TestGame_CallReal("animcurve_exists", nullptr, {made[1]}), 1);
    // Dropping the script's reference does not destroy the curve: slot 0 stays taken, which is why
    // the next curve below gets id 1 and not 0.
    RValue_Free(&made[0]);
    RValue destroyed = Call("animcurve_destroy", {made[1]});
    RValue_Free(&destroyed);
    // Asked by id, because the question is whether slot 1 is empty after the destroy.
    EXPECT_EQ(TestGame_CallReal("animcurve_exists", nullptr, {Real(1)}), 0);
    RValue next = Call("animcurve_create", {});
    // The lowest free slot is reused: 0 and 2 are still taken, so the new curve gets 1 rather than
    // 3.
    EXPECT_EQ(static_cast<CAnimCurve*>(next.obj)->m_id, 1);
    RValue_Free(&next);
    RValue channel = Call("animcurve_channel_new", {});
    EXPECT_EQ(TestGame_CallReal("animcurve_exists", nullptr, {channel}), 0); // a channel is no curve
    RValue point = Call("animcurve_point_new", {});
    // ASSERT, because the next line reads through point.obj.
    ASSERT_EQ(RValue_Kind(point), VALUE_OBJECT);
    EXPECT_EQ(point.obj->m_objectKind, OBJECT_KIND_ANIMCURVE_POINT);
    // A channel fresh from animcurve_channel_new evaluates to 0 instead of raising an error.
    EXPECT_EQ(TestGame_CallReal("animcurve_channel_evaluate", nullptr, {Object(channel.obj), Real(0.5)}), 0);
    RValue_Free(&channel);
    RValue_Free(&point);
    RValue_Free(&made[2]);
}

TEST_F(AnimCurveBuiltinsTest, RegisteredRightAfterTheAssetLookupInGamesOfVersionTwo)
{
    {
        // The inner scope ends this game before the old one starts, so the lookup at the end sees
        // the old game's functions.
        CRunningGame game(TestGame().Room("r0"));
        int32_t type = -1, create = -1, point = -1;
        ASSERT_TRUE(Function_Find("asset_get_type", &type));
        ASSERT_TRUE(Function_Find("animcurve_create", &create));
        ASSERT_TRUE(Function_Find("animcurve_point_new", &point));
        EXPECT_GT(create, type);
        // Ids follow the order of registration, so adding, removing or moving a built-in between
        // these two changes the distance of 8 and fails here.
        EXPECT_EQ(point, create + 8);
    }
    TestGame old;
    // The header has to be changed before the game is built from it, hence the named TestGame
    // instead of a chained one.
    old.Header().major = 1;
    CRunningGame game(old.Room("r0"));
    int32_t id = -1;
    EXPECT_FALSE(Function_Find("animcurve_create", &id));
}

TEST_F(AnimCurveBuiltinsTest, SpritesAndRoomsWithSequences)
{
    // Four keyframes start at 0, 10, 20 and 30, each 10 long, with the values 0 to 3. They give
    // the sprite its four frames, which the wrap at the end of the test relies on.
    SSequenceTrack frames{.type = "SpriteFramesTrack", .name = "frames"};
    for (int i = 0; i < 4; ++i)
        frames.keyframes.push_back({.frame = float(i * 10), .length = 10, .keys = {{.value = i}}});
    CRunningGame game(TestGame()
                          .Sprite({.name = "spr", .width = 32, .height = 32, .layoutVersion = 2,
                                   .sequence = SSequence{.xorigin = 16, .yorigin = 8, .tracks = {frames}}})
                          .Sequence({.name = "seq"})
                          .Room("r0", {}, {.recordVersion = 3, .sequences = {0, 5}}));
    // The sprite's origin comes from its sequence, the one place where 16 and 8 are given.
    EXPECT_EQ(TestGame_CallReal("sprite_get_xoffset", nullptr, {Real(0)}), 16);
    EXPECT_EQ(TestGame_CallReal("sprite_get_yoffset", nullptr, {Real(0)}), 8);
    const double layer = TestGame_CallReal("layer_get_id", nullptr, {TestGame_String("Sequence")});
    ASSERT_GE(layer, 0);
    RValue elements = Call("layer_get_all_elements", {Real(layer)});
    ASSERT_EQ(RValue_Kind(elements), VALUE_ARRAY);
    // The room lists sequences 0 and 5, but the game has just one, so the entry for 5 leaves no
    // element on the layer.
    ASSERT_EQ(elements.arr->m_length, 1);
    EXPECT_EQ(TestGame_CallReal("layer_get_element_type", nullptr, {*elements.arr->Element(0)}), 8);
    RValue_Free(&elements);
    // The room's layer of sequences also accepts a sprite element made at run time, here showing
    // sprite 0.
    const double element = TestGame_CallReal("layer_sprite_create", nullptr,
                                             {TestGame_String("Sequence"), Real(0), Real(0), Real(0)});
    RValue stored = Call("layer_sprite_index", {Real(element), Real(7.5)});
    RValue_Free(&stored);
    // The index wraps over the four frames and keeps its fraction: 7.5 - 4 = 3.5.
    EXPECT_EQ(TestGame_CallReal("layer_sprite_get_index", nullptr, {Real(element)}), 3.5);
}

} // namespace
