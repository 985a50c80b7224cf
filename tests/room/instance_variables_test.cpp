// The instance's own built-in variables written and read by game code: motion values kept
// consistent, the wraps and conversions of each row, alarms by index, flags, the image
// rows, the bounding box after a move, depth changes and the instance's id.
#include "room/instance_variables.h"

#include "../runtime/variable_probe.h"
#include "draw/sprite.h"
#include "runtime/game_step.h"

#include <gtest/gtest.h>

namespace {

// Builds a game with one 16 by 16 sprite and one instance of o_probe at (10, 20). The origin (4,
// 2) differs on the two axes, so a mix-up of x and y changes the expected offsets and box.
TestGame BoxGame()
{
    TestGame game;
    game.PageEntry({0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0});
    game.Sprite({.name = "spr_box",
                 .width = 16,
                 .height = 16,
                 .bboxRight = 15,
                 .bboxBottom = 15,
                 .xOrigin = 4,
                 .yOrigin = 2,
                 .frames = {0}});
    game.Object("o_probe", {}, {.sprite = 0});
    game.Room("r0", {{"o_probe", 10, 20}});
    return game;
}

// Cases that depend on a starting value set it themselves, as the box case does with the scales
// and mask. Directions wrap into a full turn: 370 - 360 = 10 and -90 + 360 = 270. Since y grows
// downwards, a vspeed of 3 points to 270, and speed 4 at 90 gives vspeed -4.
TEST(InstanceVariables, RowsConvertAndKeepTheRecordConsistent)
{
    // Each case is a name, code to run and the printed values in order. Flags: 0.6 gives 1, while
    // 0.5 and 0.4 give 0. Blend -1 reads as 2^32 - 1. Measures are size or origin times scale: 16
    // * 2 = 32, 16 * 0.5 = 8, 4 * 2 = 8, 2 * 0.5 = 1. Mask 2.5 is a tie and goes to the even 2.
    // The box starts at position minus origin, 30 - 4 = 26 and 40 - 2 = 38, and ends at 26 + 16 =
    // 42 and 38 + 16 = 54, one past the last pixel, 15.
    const std::vector<SVariableCase> cases = {
        {"direction wraps, gravity direction does not",
         SetSelf("direction", 370) + PrintSelf("direction") + SetSelf("gravity_direction", 370) +
             PrintSelf("gravity_direction"),
         {"10", "370"}},
        {"negative direction", SetSelf("direction", -90) + PrintSelf("direction"), {"270"}},
        {"hspeed and vspeed give speed and direction",
         SetSelf("speed", 0) + SetSelf("hspeed", 0) + SetSelf("vspeed", 3) + PrintSelf("direction") +
             PrintSelf("speed"),
         {"270", "3"}},
        {"speed and direction give hspeed and vspeed",
         SetSelf("speed", 4) + SetSelf("direction", 90) + PrintSelf("hspeed") + PrintSelf("vspeed"),
         {"0", "-4"}},
        {"friction and gravity are stored plainly",
         SetSelf("friction", 0.5) + SetSelf("gravity", -2) + PrintSelf("friction") + PrintSelf("gravity"),
         {"0.50", "-2"}},
        {"alarm outside 0..11 is alarm 0",
         SetSelf("alarm[12]", 5) + PrintSelf("alarm[0]") + SetSelf("alarm[3]", 7) + PrintSelf("alarm[3]") +
             PrintSelf("alarm[-1]"),
         {"5", "7", "5"}},
        {"alarm truncates",
         SetSelf("alarm[0]", 2.9) + PrintSelf("alarm[0]") + SetSelf("alarm[0]", -2.9) + PrintSelf("alarm[0]"),
         {"2", "-2"}},
        {"solid is a non-zero flag",
         SetSelf("solid", -1) + PrintSelf("solid") + SetSelf("solid", 0.4) + PrintSelf("solid"),
         {"1", "0"}},
        {"visible and persistent",
         SetSelf("visible", 0.6) + PrintSelf("visible") + SetSelf("persistent", 0.5) +
             PrintSelf("persistent"),
         {"1", "0"}},
        {"image_blend reads unsigned", SetSelf("image_blend", -1) + PrintSelf("image_blend"), {"4294967295"}},
        {"image_single fixes the frame",
         SetSelf("image_single", 3) + PrintSelf("image_single") + PrintSelf("image_speed") +
             PrintSelf("image_index"),
         {"3", "0", "3"}},
        {"negative image_single animates",
         SetSelf("image_single", -1) + PrintSelf("image_single") + PrintSelf("image_speed"),
         {"-1", "1"}},
        {"sprite measures follow the scales",
         SetSelf("image_index", 0) + SetSelf("image_xscale", 2) + SetSelf("image_yscale", 0.5) +
             PrintSelf("sprite_width") + PrintSelf("sprite_height") + PrintSelf("sprite_xoffset") +
             PrintSelf("sprite_yoffset") + PrintSelf("image_number"),
         {"32", "8", "8", "1", "1"}},
        {"mask_index rounds its single", SetSelf("mask_index", 2.5) + PrintSelf("mask_index"), {"2"}},
        {"the box follows a move",
         SetSelf("image_xscale", 1) + SetSelf("image_yscale", 1) + SetSelf("mask_index", -1) +
             SetSelf("x", 30) + SetSelf("y", 40) + PrintSelf("bbox_left") + PrintSelf("bbox_top") +
             PrintSelf("bbox_right") + PrintSelf("bbox_bottom"),
         {"26", "38", "42", "54"}},
        {"xstart, ystart, xprevious and yprevious are stored plainly",
         SetSelf("xstart", 1.5) + SetSelf("ystart", 2) + SetSelf("xprevious", 3) + SetSelf("yprevious", 4) +
             PrintSelf("xstart") + PrintSelf("ystart") + PrintSelf("xprevious") + PrintSelf("yprevious"),
         {"1.50", "2", "3", "4"}},
        {"sprite_index",
         SetSelf("sprite_index", -1) + PrintSelf("sprite_index") + PrintSelf("sprite_width"),
         {"-1", "0"}},
    };
    TestGame game = BoxGame();
    // The cases become part of the game before it starts, and the same list is passed again below
    // to compare the results.
    AddVariableCases(game, cases);
    CRunningGame running(game);
    RunVariableCases(running, cases);
    // The tests in this file each end by releasing the sprites their game loaded, while the
    // running game still exists.
    Sprite_FreeAll();
}

TEST(InstanceVariables, ImageRowsKeepThePlainDrawingFlag)
{
    TestGame game = BoxGame();
    // Alpha 0.5 and blend 255 each differ from plain drawing (alpha 1, blend 0xFFFFFF), so either
    // alone must clear the flag.
    game.Script("fade", SetSelf("image_alpha", 0.5));
    game.Script("unfade", SetSelf("image_alpha", 1));
    game.Script("tint", SetSelf("image_blend", 255));
    CRunningGame running(game);
    // The room places a single instance, so the first active one is the o_probe under test.
    CInstance* self = g_Run.currentRoom->m_active.m_pFirst;
    TestGame_RunScript("fade", self);
    EXPECT_EQ(self->m_instanceFlags & INSTF_DEFAULT_DRAW, 0u);
    // Must come before tint: it sets the flag again, so that the last check shows the blend
    // clearing it and not the alpha.
    TestGame_RunScript("unfade", self);
    EXPECT_NE(self->m_instanceFlags & INSTF_DEFAULT_DRAW, 0u);
    TestGame_RunScript("tint", self);
    EXPECT_EQ(self->m_instanceFlags & INSTF_DEFAULT_DRAW, 0u);
    Sprite_FreeAll();
}

TEST(InstanceVariables, OnlyARealDepthChangeIsQueued)
{
    TestGame game = BoxGame();
    // Writes back the value just read, so the setter runs but the depth stays equal.
    game.Script("same", AsmCopy("self.depth", "self.depth"));
    // Two real changes in a row, which must still leave one queue entry.
    game.Script("deeper", SetSelf("depth", 5) + SetSelf("depth", 6));
    CRunningGame running(game);
    CInstance* self = g_Run.currentRoom->m_active.m_pFirst;
    // Drops whatever was queued while the game started, so the counts below come from the scripts
    // alone.
    PtrList_Free(&g_DepthChangeList);
    TestGame_RunScript("same", self);
    EXPECT_EQ(g_DepthChangeList.count, 0);
    TestGame_RunScript("deeper", self);
    // An assertion that stops the test, because the next line reads the first entry.
    ASSERT_EQ(g_DepthChangeList.count, 1);
    EXPECT_EQ(g_DepthChangeList.items[0], self);
    // The depth itself is already the last one written; only the move in the lists waits for the
    // queue.
    EXPECT_EQ(self->m_depth, 6.0f);
    Sprite_FreeAll();
}

TEST(InstanceVariables, IdIsAnInstanceReferenceAndReadOnlyRowsRefuseWrites)
{
    TestGame game = BoxGame();
    game.Script("write_id", SetSelf("id", 5));
    game.Script("write_bbox", SetSelf("bbox_left", 5));
    CRunningGame running(game);
    CInstance* self = g_Run.currentRoom->m_active.m_pFirst;
    RValue id = RValue_MakeUnset();
    ASSERT_TRUE(GV_Id(self, int32_t(0x80000000u), &id));
    EXPECT_EQ(RValue_Kind(id), VALUE_REF);
    // The shift binds before the or: the tag fills the upper 32 bits and the id the lower 32.
    // Making the id unsigned first keeps a sign from spreading into the tag.
    EXPECT_EQ(uint64_t(id.v64), uint64_t(kInstanceRefTag) << 32 | uint32_t(self->m_id));

    KVObjectBase* plain = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue structId = RValue_MakeUnset();
    // A struct can be passed where an instance is expected, so the getter has to tell them apart
    // before using m_id. A struct has no id and reads as the real number -1.
    ASSERT_TRUE(GV_Id(reinterpret_cast<CInstance*>(plain), int32_t(0x80000000u), &structId));
    EXPECT_EQ(RValue_Kind(structId), VALUE_REAL);
    EXPECT_EQ(structId.real, -1.0);

    // A refused write raises an error that names the variable; the line break at the end is part
    // of the message.
    EXPECT_EQ(RaisedBy(running, "write_id"), "unable to set built in variable id\n");
    EXPECT_EQ(RaisedBy(running, "write_bbox"), "unable to set built in variable bbox_left\n");
    Sprite_FreeAll();
}

} // namespace
