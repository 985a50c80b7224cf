// The instance's own built-in variables written and read by game code: motion values kept
// consistent, the wraps and conversions of each row, alarms by index, flags, the image
// rows, the bounding box after a move, depth changes and the instance's id.
#include "room/instance_variables.h"

#include "../runtime/variable_probe.h"
#include "draw/sprite.h"
#include "runtime/game_step.h"

#include <gtest/gtest.h>

namespace {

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

std::string Set(const std::string& variable, double value)
{
    return AsmWrite("self." + variable, value);
}

std::string Print(const std::string& variable)
{
    return AsmPrint("self." + variable);
}

TEST(InstanceVariables, RowsConvertAndKeepTheRecordConsistent)
{
    const std::vector<SVariableCase> cases = {
        {"direction wraps, gravity direction does not",
         Set("direction", 370) + Print("direction") + Set("gravity_direction", 370) +
             Print("gravity_direction"),
         {"10", "370"}},
        {"negative direction", Set("direction", -90) + Print("direction"), {"270"}},
        {"hspeed and vspeed give speed and direction",
         Set("speed", 0) + Set("hspeed", 0) + Set("vspeed", 3) + Print("direction") + Print("speed"),
         {"270", "3"}},
        {"speed and direction give hspeed and vspeed",
         Set("speed", 4) + Set("direction", 90) + Print("hspeed") + Print("vspeed"),
         {"0", "-4"}},
        {"friction and gravity are stored plainly",
         Set("friction", 0.5) + Set("gravity", -2) + Print("friction") + Print("gravity"),
         {"0.50", "-2"}},
        {"alarm outside 0..11 is alarm 0",
         Set("alarm[12]", 5) + Print("alarm[0]") + Set("alarm[3]", 7) + Print("alarm[3]") +
             Print("alarm[-1]"),
         {"5", "7", "5"}},
        {"alarm truncates",
         Set("alarm[0]", 2.9) + Print("alarm[0]") + Set("alarm[0]", -2.9) + Print("alarm[0]"),
         {"2", "-2"}},
        {"solid is a non-zero flag",
         Set("solid", -1) + Print("solid") + Set("solid", 0.4) + Print("solid"),
         {"1", "0"}},
        {"visible and persistent",
         Set("visible", 0.6) + Print("visible") + Set("persistent", 0.5) + Print("persistent"),
         {"1", "0"}},
        {"image_blend reads unsigned", Set("image_blend", -1) + Print("image_blend"), {"4294967295"}},
        {"image_single fixes the frame",
         Set("image_single", 3) + Print("image_single") + Print("image_speed") + Print("image_index"),
         {"3", "0", "3"}},
        {"negative image_single animates",
         Set("image_single", -1) + Print("image_single") + Print("image_speed"),
         {"-1", "1"}},
        {"sprite measures follow the scales",
         Set("image_index", 0) + Set("image_xscale", 2) + Set("image_yscale", 0.5) + Print("sprite_width") +
             Print("sprite_height") + Print("sprite_xoffset") + Print("sprite_yoffset") +
             Print("image_number"),
         {"32", "8", "8", "1", "1"}},
        {"mask_index rounds its single", Set("mask_index", 2.5) + Print("mask_index"), {"2"}},
        {"the box follows a move",
         Set("image_xscale", 1) + Set("image_yscale", 1) + Set("mask_index", -1) + Set("x", 30) +
             Set("y", 40) + Print("bbox_left") + Print("bbox_top") + Print("bbox_right") +
             Print("bbox_bottom"),
         {"26", "38", "42", "54"}},
        {"xstart, ystart, xprevious and yprevious are stored plainly",
         Set("xstart", 1.5) + Set("ystart", 2) + Set("xprevious", 3) + Set("yprevious", 4) + Print("xstart") +
             Print("ystart") + Print("xprevious") + Print("yprevious"),
         {"1.50", "2", "3", "4"}},
        {"sprite_index",
         Set("sprite_index", -1) + Print("sprite_index") + Print("sprite_width"),
         {"-1", "0"}},
    };
    TestGame game = BoxGame();
    AddVariableCases(game, cases);
    CRunningGame running(game);
    RunVariableCases(running, cases);
    Sprite_FreeAll();
}

TEST(InstanceVariables, ImageRowsKeepThePlainDrawingFlag)
{
    TestGame game = BoxGame();
    game.Script("fade", Set("image_alpha", 0.5));
    game.Script("unfade", Set("image_alpha", 1));
    game.Script("tint", Set("image_blend", 255));
    CRunningGame running(game);
    CInstance* self = g_Run.currentRoom->m_active.m_pFirst;
    TestGame_RunScript("fade", self);
    EXPECT_EQ(self->m_instanceFlags & INSTF_DEFAULT_DRAW, 0u);
    TestGame_RunScript("unfade", self);
    EXPECT_NE(self->m_instanceFlags & INSTF_DEFAULT_DRAW, 0u);
    TestGame_RunScript("tint", self);
    EXPECT_EQ(self->m_instanceFlags & INSTF_DEFAULT_DRAW, 0u);
    Sprite_FreeAll();
}

TEST(InstanceVariables, OnlyARealDepthChangeIsQueued)
{
    TestGame game = BoxGame();
    game.Script("same", AsmCopy("self.depth", "self.depth"));
    game.Script("deeper", Set("depth", 5) + Set("depth", 6));
    CRunningGame running(game);
    CInstance* self = g_Run.currentRoom->m_active.m_pFirst;
    PtrList_Free(&g_DepthChangeList);
    TestGame_RunScript("same", self);
    EXPECT_EQ(g_DepthChangeList.count, 0);
    TestGame_RunScript("deeper", self);
    ASSERT_EQ(g_DepthChangeList.count, 1);
    EXPECT_EQ(g_DepthChangeList.items[0], self);
    EXPECT_EQ(self->m_depth, 6.0f);
    Sprite_FreeAll();
}

TEST(InstanceVariables, IdIsAnInstanceReferenceAndReadOnlyRowsRefuseWrites)
{
    TestGame game = BoxGame();
    game.Script("write_id", Set("id", 5));
    game.Script("write_bbox", Set("bbox_left", 5));
    CRunningGame running(game);
    CInstance* self = g_Run.currentRoom->m_active.m_pFirst;
    RValue id = RValue_MakeUnset();
    ASSERT_TRUE(GV_Id(self, int32_t(0x80000000u), &id));
    EXPECT_EQ(RValue_Kind(id), VALUE_REF);
    EXPECT_EQ(uint64_t(id.v64), uint64_t(kInstanceRefTag) << 32 | uint32_t(self->m_id));

    KVObjectBase* plain = KVObject_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue structId = RValue_MakeUnset();
    ASSERT_TRUE(GV_Id(reinterpret_cast<CInstance*>(plain), int32_t(0x80000000u), &structId));
    EXPECT_EQ(RValue_Kind(structId), VALUE_REAL);
    EXPECT_EQ(structId.real, -1.0);

    EXPECT_EQ(RaisedBy(running, "write_id"), "unable to set built in variable id\n");
    EXPECT_EQ(RaisedBy(running, "write_bbox"), "unable to set built in variable bbox_left\n");
    Sprite_FreeAll();
}

} // namespace
