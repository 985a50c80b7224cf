// Room assets edited by index from game code: the stored records change, missing rooms and
// views answer their defaults, copies and assignments, instance records added to a room.
#include "runtime/room_resource_builtins.h"

#include "../vm/raised_message.h"
#include "game_fixture.h"
#include "room/room.h"
#include "room/room_table.h"
#include "value/ref_array.h"
#include "vm/function_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RValue Real(double value)
{
    return RValue_MakeReal(value);
}

// Each test calls Load itself instead of relying on a SetUp, because the header's major version
// decides which built-ins can be found and one test needs an older game.
class RoomResourceBuiltinsTest : public ::testing::Test
{
  protected:
    // Leaves exactly two rooms, 0 and 1, so index 2 is the next free one and 7 or 9 can stand for
    // a missing room.
    void Load(int32_t major)
    {
        TestGame game;
        game.Header().major = major;
        game.Object("o_box");
        game.Room("r0", {{"o_box", 8, 8}}, {.caption = "first"});
        game.Room("r1", {}, {.width = 320});
        std::string log;
        ASSERT_TRUE(TestGame_Load(game.Build(), &log)) << log;
    }
    void TearDown() override { TestGame_Free(); }

    // Static, so that the captureless lambda handed to ErrorOf can call it too.
    static RValue Call(const char* builtin, std::vector<RValue> args)
    {
        return TestGame_CallBuiltin(builtin, nullptr, std::move(args));
    }
    static double Number(const char* builtin, std::vector<RValue> args)
    {
        return TestGame_CallReal(builtin, nullptr, std::move(args));
    }
    // Copies the numbers out before freeing the array. A result that is not an array gives an
    // empty vector, which fails the comparison with five numbers instead of reading a wrong
    // member.
    static std::vector<double> Viewport(double room, double view)
    {
        RValue r = Call("room_get_viewport", {Real(room), Real(view)});
        std::vector<double> values;
        if (RValue_Kind(r) == VALUE_ARRAY)
            for (int32_t i = 0; i < r.arr->m_length; ++i)
                values.push_back(r.arr->Element(i)->real);
        RValue_Free(&r);
        return values;
    }
};

TEST_F(RoomResourceBuiltinsTest, SettersChangeTheStoredRoomAndMissingRoomsAreLeftAlone)
{
    Load(2);
    RValue r = Call("room_set_caption", {Real(0), TestGame_String("second")});
    RValue_Free(&r);
    // The second call checks that a caption already set is replaced.
    r = Call("room_set_caption", {Real(0), TestGame_String("third")});
    RValue_Free(&r);
    EXPECT_EQ(Room_Find(0)->m_caption, "third");
    for (const char* spelling : {"room_set_background_colour", "room_set_background_color"}) {
        r = Call(spelling, {Real(1), Real(0x123456), Real(0)});
        RValue_Free(&r);
        EXPECT_EQ(Room_Find(1)->m_colour, 0x123456u) << spelling;
        EXPECT_FALSE(Room_Find(1)->m_showColour) << spelling;
        // Cleared so that the next spelling has to store the colour itself; otherwise the value
        // left by the first would pass.
        Room_Find(1)->m_colour = 0;
    }
    r = Call("room_set_width", {Real(7), Real(100)}); // no such room: nothing
    RValue_Free(&r);
    // After room 1 and view 2 come five values, and room_get_viewport answers them in the same
    // order: 1, 10, 20, 30, 40.
    r = Call("room_set_viewport", {Real(1), Real(2), Real(1), Real(10), Real(20), Real(30), Real(40)});
    RValue_Free(&r);
    EXPECT_EQ(Viewport(1, 2), (std::vector<double>{1, 10, 20, 30, 40}));
    // A view out of range on either side still answers an array of five zeros, the same as the
    // missing room 9 below.
    for (double view : {8.0, -1.0})
        EXPECT_EQ(Viewport(1, view), (std::vector<double>{0, 0, 0, 0, 0})) << view;
    EXPECT_EQ(Viewport(9, 0), (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Number("room_get_camera", {Real(0), Real(3)}), -1.0);
    EXPECT_EQ(Number("room_exists", {Real(1)}), 1.0);
    EXPECT_EQ(Number("room_exists", {Real(2)}), 0.0);
}

TEST_F(RoomResourceBuiltinsTest, NewCopiedAndAssignedRooms)
{
    Load(2);
    // The answer is the new room's index, which also ends its default name: index 2 gives
    // "__newroom2".
    EXPECT_EQ(Number("room_add", {}), 2.0);
    RValue name = Call("room_get_name", {Real(2)});
    EXPECT_STREQ(name.str->Text(), "__newroom2");
    RValue_Free(&name);
    EXPECT_EQ(Number("room_duplicate", {Real(1)}), 3.0);
    EXPECT_EQ(Room_Find(3)->m_width, 320);
    EXPECT_EQ(Number("room_duplicate", {Real(9)}), -1.0);

    RValue r = Call("room_assign", {Real(0), Real(0)}); // onto itself: unchanged
    RValue_Free(&r);
    EXPECT_EQ(Room_Find(0)->m_caption, "first");
    // The first argument is the room written to: room 2 takes the width 320 from room 1.
    r = Call("room_assign", {Real(2), Real(1)});
    RValue_Free(&r);
    EXPECT_EQ(Room_Find(2)->m_width, 320);
    // Unlike the setters, which ignore a missing room, assigning to one raises an error.
    EXPECT_EQ(ErrorOf([] {
                  RValue e = Call("room_assign", {Real(9), Real(0)});
                  RValue_Free(&e);
              }),
              "Error assigning a room.");
}

TEST_F(RoomResourceBuiltinsTest, InstanceRecordsGetGrowingIdsAndAMissingRoomNone)
{
    Load(2);
    RValue missing = Call("room_instance_add", {Real(9), Real(1), Real(2), Real(0)});
    EXPECT_EQ(RValue_Kind(missing), VALUE_REF);
    // The whole 64-bit value is -1, not an instance tag joined to an id of -1.
    EXPECT_EQ(missing.v64, -1);
    RValue first = Call("room_instance_add", {Real(1), Real(1), Real(2), Real(0)});
    RValue second = Call("room_instance_add", {Real(1), Real(3), Real(4), Real(0)});
    ASSERT_EQ(RValue_Kind(first), VALUE_REF);
    // The upper 32 bits hold the reference tag and the lower 32 the id, so the ids are compared
    // after a cast to int32_t.
    EXPECT_EQ(uint64_t(first.v64) >> 32, kInstanceRefTag);
    EXPECT_GT(int32_t(second.v64), int32_t(first.v64));
}

TEST_F(RoomResourceBuiltinsTest, OlderGamesHaveNoViewportOrCameraRows)
{
    Load(1);
    for (const char* name :
         {"room_set_viewport", "room_get_viewport", "room_get_camera", "room_set_camera"}) {
        int32_t id = -1;
        EXPECT_FALSE(Function_Find(name, &id)) << name;
    }
    // A room built-in that is still found shows that the lookups above fail for those names alone,
    // not because the table is empty.
    int32_t id = -1;
    EXPECT_TRUE(Function_Find("room_set_view_enabled", &id));
}

} // namespace
