// Path and timeline variables in a running game: what an instance without the record
// reads, the record that the first write makes, and the conversions of the rows.
#include "room/path_variables.h"

#include "../runtime/variable_probe.h"

#include <gtest/gtest.h>

namespace {

std::string Set(const std::string& variable, double value)
{
    return AsmWrite("self." + variable, value);
}

std::string Print(const std::string& variable)
{
    return AsmPrint("self." + variable);
}

TEST(PathVariables, TheRecordComesWithTheFirstWrite)
{
    const std::vector<SVariableCase> cases = {
        {"no record yet",
         Print("path_index") + Print("path_speed") + Print("path_position") + Print("timeline_index") +
             Print("timeline_position") + Print("timeline_speed"),
         {"-1", "0", "0", "-1", "-1", "-1"}},
        {"a path write makes the timeline defaults too",
         Set("path_speed", 2) + Print("path_speed") + Print("timeline_position") + Print("timeline_speed") +
             Print("path_index"),
         {"2", "0", "1", "-1"}},
        {"positions are clamped",
         Set("path_position", 1.5) + Print("path_position") + Set("path_positionprevious", -0.5) +
             Print("path_positionprevious"),
         {"1", "0"}},
        {"end action and timeline index round their single",
         Set("path_endaction", 2.5) + Print("path_endaction") + Set("timeline_index", 3.5) +
             Print("timeline_index"),
         {"2", "4"}},
        {"scale, orientation and timeline fields are stored",
         Set("path_scale", 0.5) + Set("path_orientation", 370) + Set("timeline_position", 12.5) +
             Set("timeline_speed", -1) + Print("path_scale") + Print("path_orientation") +
             Print("timeline_position") + Print("timeline_speed"),
         {"0.50", "370", "12.50", "-1"}},
        {"running and loop are flags",
         Set("timeline_running", 0.5) + Print("timeline_running") + Set("timeline_running", 0.6) +
             Print("timeline_running") + Set("timeline_loop", 1) + Print("timeline_loop"),
         {"0", "1", "1"}},
    };
    TestGame game;
    game.Object("o_probe");
    game.Room("r0", {{"o_probe", 0, 0}});
    AddVariableCases(game, cases);
    CRunningGame running(game);
    RunVariableCases(running, cases);
}

TEST(PathVariables, PathIndexIsReadOnly)
{
    TestGame game;
    game.Object("o_probe");
    game.Room("r0", {{"o_probe", 0, 0}});
    game.Script("write", Set("path_index", 1));
    CRunningGame running(game);
    EXPECT_EQ(RaisedBy(running, "write"), "unable to set built in variable path_index\n");
    EXPECT_EQ(g_Run.currentRoom->m_active.m_pFirst->m_pPath, nullptr);
}

} // namespace
