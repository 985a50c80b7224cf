// The room's background and view variables in a running game: element selection, the
// colour's two names and its unsigned read, the conversions per field kind, and what the
// rows do without a room.
#include "room/view_variables.h"

#include "../runtime/variable_probe.h"

#include <gtest/gtest.h>

namespace {

// Tests the background and view variables in two ways: game code that sets and prints them in a
// running room, and direct calls of the GV_ and SV_ functions while no room is current. ViewGame
// builds the room for the first way, with known start values in view 0 and background 0. One table
// supplies both the code put into that game and the texts its prints must give.
TestGame ViewGame()
{
    TestGame game;
    game.Object("o_probe");
    SRoomOptions options;
    // 5 here and 7 for the background are easy to recognise, so a print shows which record it was
    // read from.
    options.views = {SRoomView{.viewX = 5}};
    options.backgrounds = {SRoomLegacyBackground{.x = 7}};
    game.Room("r0", {{"o_probe", 0, 0}}, options);
    return game;
}

// Record choice and sign: view_xview[9] falls back to record 0, so writing 100 there changes what
// view_xview[0] prints. The colour -16777216 is 0xFF000000 and prints unsigned as 4278190080,
// while a blend of -1 stays -1.
TEST(ViewVariables, RecordsAreSelectedAndConverted)
{
    // A row is a title, the statements in running order, and one expected text for each print.
    // Conversions depend on the field: a flag turns 0.5 into 0, and 0.6 or 2 into 1; an int32
    // field rounds halves to the even number, so 2.5 gives 2 and 3.5 gives 4; a float field keeps
    // 2.5, printed as 2.50.
    const std::vector<SVariableCase> cases = {
        {"an index outside 0..7 selects record 0",
         PrintBuiltin("view_xview[-1]") + SetBuiltin("view_xview[9]", 100) + PrintBuiltin("view_xview[0]") +
             PrintBuiltin("background_x"),
         {"5", "100", "7"}},
        {"the colour under both names",
         SetBuiltin("background_colour", 0xFF0000) + PrintBuiltin("background_color") +
             SetBuiltin("background_color", -16777216) + PrintBuiltin("background_colour"),
         {"16711680", "4278190080"}},
        {"the show-colour switch under both names",
         SetBuiltin("background_showcolour", 0) + PrintBuiltin("background_showcolor") +
             SetBuiltin("background_showcolor", 2) + PrintBuiltin("background_showcolour"),
         {"0", "1"}},
        {"blend reads signed",
         SetBuiltin("background_blend[2]", -1) + PrintBuiltin("background_blend[2]"),
         {"-1"}},
        {"byte fields take the flag",
         SetBuiltin("background_visible[1]", 0.5) + PrintBuiltin("background_visible[1]") +
             SetBuiltin("background_visible[1]", 0.6) + PrintBuiltin("background_visible[1]"),
         {"0", "1"}},
        {"int32 fields round, float fields keep the fraction",
         SetBuiltin("view_hborder[1]", 2.5) + PrintBuiltin("view_hborder[1]") +
             SetBuiltin("view_xview[1]", 2.5) + PrintBuiltin("view_xview[1]") +
             SetBuiltin("view_wport[1]", 3.5) + PrintBuiltin("view_wport[1]"),
         {"2", "2.50", "4"}},
        {"float background fields",
         SetBuiltin("background_xscale[3]", 1.5) + SetBuiltin("background_alpha[3]", 0.25) +
             PrintBuiltin("background_xscale[3]") + PrintBuiltin("background_alpha[3]"),
         {"1.50", "0.25"}},
        {"views switch on",
         SetBuiltin("view_enabled", 1) + PrintBuiltin("view_enabled") + PrintBuiltin("view_current"),
         {"1", "0"}},
        {"a record that names no background has no size",
         SetBuiltin("background_index[4]", 3) + PrintBuiltin("background_width[4]") +
             PrintBuiltin("background_height[4]"),
         {"0", "0"}},
        {"view object and surface",
         SetBuiltin("view_object[2]", 4) + SetBuiltin("view_surface_id[2]", 6.4) +
             PrintBuiltin("view_object[2]") + PrintBuiltin("view_surface_id[2]"),
         {"4", "6"}},
    };
    TestGame game = ViewGame();
    // The cases must be in the game before the next line starts it; RunVariableCases takes the
    // same table so that code and expected texts match.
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
    // Without a room most reads give -1, but the background sizes and the camera give 0.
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
    // A room left over from an earlier test would send the calls down the ordinary path and make
    // the checks below meaningless.
    ASSERT_EQ(g_Run.currentRoom, nullptr);
    // 3 is none of the expected answers, so a read that returned a written value would show up.
    const RValue value = RValue_MakeReal(3);
    EXPECT_TRUE(SV_BackgroundX(nullptr, 0, &value));
    EXPECT_TRUE(SV_ViewXView(nullptr, 0, &value));
    for (const SCase& c : cases) {
        // Starts unset, so the kind check proves that the getter filled in a real.
        RValue result = RValue_MakeUnset();
        ASSERT_TRUE(c.get(nullptr, 0, &result)) << c.name;
        EXPECT_EQ(RValue_Kind(result), VALUE_REAL) << c.name;
        EXPECT_EQ(result.real, c.want) << c.name;
    }
}

} // namespace
