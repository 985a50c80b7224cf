// The room's background and view variables in a running game: element selection, the
// colour's two names and its unsigned read, the conversions per field kind, and what the
// rows do without a room.
#include "room/view_variables.h"

#include "../runtime/variable_probe.h"

#include <gtest/gtest.h>

namespace {

std::string Set(const std::string& variable, double value)
{
    return AsmWrite("builtin." + variable, value);
}

std::string Print(const std::string& variable)
{
    return AsmPrint("builtin." + variable);
}

TestGame ViewGame()
{
    TestGame game;
    game.Object("o_probe");
    SRoomOptions options;
    options.views = {SRoomView{.viewX = 5}};
    options.backgrounds = {SRoomLegacyBackground{.x = 7}};
    game.Room("r0", {{"o_probe", 0, 0}}, options);
    return game;
}

TEST(ViewVariables, RecordsAreSelectedAndConverted)
{
    const std::vector<SVariableCase> cases = {
        {"an index outside 0..7 selects record 0",
         Print("view_xview[-1]") + Set("view_xview[9]", 100) + Print("view_xview[0]") + Print("background_x"),
         {"5", "100", "7"}},
        {"the colour under both names",
         Set("background_colour", 0xFF0000) + Print("background_color") + Set("background_color", -16777216) +
             Print("background_colour"),
         {"16711680", "4278190080"}},
        {"the show-colour switch under both names",
         Set("background_showcolour", 0) + Print("background_showcolor") + Set("background_showcolor", 2) +
             Print("background_showcolour"),
         {"0", "1"}},
        {"blend reads signed", Set("background_blend[2]", -1) + Print("background_blend[2]"), {"-1"}},
        {"byte fields take the flag",
         Set("background_visible[1]", 0.5) + Print("background_visible[1]") +
             Set("background_visible[1]", 0.6) + Print("background_visible[1]"),
         {"0", "1"}},
        {"int32 fields round, float fields keep the fraction",
         Set("view_hborder[1]", 2.5) + Print("view_hborder[1]") + Set("view_xview[1]", 2.5) +
             Print("view_xview[1]") + Set("view_wport[1]", 3.5) + Print("view_wport[1]"),
         {"2", "2.50", "4"}},
        {"float background fields",
         Set("background_xscale[3]", 1.5) + Set("background_alpha[3]", 0.25) + Print("background_xscale[3]") +
             Print("background_alpha[3]"),
         {"1.50", "0.25"}},
        {"views switch on",
         Set("view_enabled", 1) + Print("view_enabled") + Print("view_current"),
         {"1", "0"}},
        {"a record that names no background has no size",
         Set("background_index[4]", 3) + Print("background_width[4]") + Print("background_height[4]"),
         {"0", "0"}},
        {"view object and surface",
         Set("view_object[2]", 4) + Set("view_surface_id[2]", 6.4) + Print("view_object[2]") +
             Print("view_surface_id[2]"),
         {"4", "6"}},
    };
    TestGame game = ViewGame();
    AddVariableCases(game, cases);
    CRunningGame running(game);
    RunVariableCases(running, cases);
}

TEST(ViewVariables, WithoutARoomReadsAreFixedAndWritesChangeNothing)
{
    struct SCase
    {
        const char* name;
        bool (*get)(CInstance*, int32_t, RValue*);
        double want;
    };
    const SCase cases[] = {
        {"background_x", GV_BackgroundX, -1},
        {"background_width", GV_BackgroundWidth, 0},
        {"background_height", GV_BackgroundHeight, 0},
        {"view_camera", GV_ViewCamera, 0},
        {"view_xview", GV_ViewXView, -1},
        {"background_colour", GV_BackgroundColour, -1},
        {"view_current", GV_ViewCurrent, -1},
        {"view_enabled", GV_ViewEnabled, -1},
    };
    ASSERT_EQ(g_Run.currentRoom, nullptr);
    const RValue value = RValue_MakeReal(3);
    EXPECT_TRUE(SV_BackgroundX(nullptr, 0, &value));
    EXPECT_TRUE(SV_ViewXView(nullptr, 0, &value));
    for (const SCase& c : cases) {
        RValue result = RValue_MakeUnset();
        ASSERT_TRUE(c.get(nullptr, 0, &result)) << c.name;
        EXPECT_EQ(RValue_Kind(result), VALUE_REAL) << c.name;
        EXPECT_EQ(result.real, c.want) << c.name;
    }
}

} // namespace
