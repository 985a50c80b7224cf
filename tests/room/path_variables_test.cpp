// Path and timeline variables in a running game: what an instance without the record
// reads, the record that the first write makes, and the conversions of the rows.
#include "room/path_variables.h"

#include "../runtime/variable_probe.h"

#include <gtest/gtest.h>

namespace {

// Runs small scripts in a game with one placed o_probe and compares what they print, or the error
// they raise, with what is expected. The scripts are strung together from SetSelf and PrintSelf
// pieces, so each write is read back through the same variable access. The last test looks past
// the printed text at the instance's m_pPath, the record behind these variables.
TEST(PathVariables, TheRecordComesWithTheFirstWrite)
{
    // Before a record exists timeline_speed reads -1; the record's own default is 1, so the second
    // case can tell the two apart. The rounding cases use ties, which go to the even number: 2.5
    // gives 2 and 3.5 gives 4. A flag is set only above one half: 0.5 reads 0, 0.6 reads 1.
    const std::vector<SVariableCase> cases = {
        {"no record yet",
         PrintSelf("path_index") + PrintSelf("path_speed") + PrintSelf("path_position") +
             PrintSelf("timeline_index") + PrintSelf("timeline_position") + PrintSelf("timeline_speed"),
         {"-1", "0", "0", "-1", "-1", "-1"}},
        {"a path write makes the timeline defaults too",
         SetSelf("path_speed", 2) + PrintSelf("path_speed") + PrintSelf("timeline_position") +
             PrintSelf("timeline_speed") + PrintSelf("path_index"),
         {"2", "0", "1", "-1"}},
        {"positions are clamped",
         SetSelf("path_position", 1.5) + PrintSelf("path_position") + SetSelf("path_positionprevious", -0.5) +
             PrintSelf("path_positionprevious"),
         {"1", "0"}},
        {"end action and timeline index round their single",
         SetSelf("path_endaction", 2.5) + PrintSelf("path_endaction") + SetSelf("timeline_index", 3.5) +
             PrintSelf("timeline_index"),
         {"2", "4"}},
        {"scale, orientation and timeline fields are stored",
         SetSelf("path_scale", 0.5) + SetSelf("path_orientation", 370) + SetSelf("timeline_position", 12.5) +
             SetSelf("timeline_speed", -1) + PrintSelf("path_scale") + PrintSelf("path_orientation") +
             PrintSelf("timeline_position") + PrintSelf("timeline_speed"),
         {"0.50", "370", "12.50", "-1"}},
        {"running and loop are flags",
         SetSelf("timeline_running", 0.5) + PrintSelf("timeline_running") + SetSelf("timeline_running", 0.6) +
             PrintSelf("timeline_running") + SetSelf("timeline_loop", 1) + PrintSelf("timeline_loop"),
         {"0", "1", "1"}},
    };
    // The cases add to the game description, so they must be in before CRunningGame is made from
    // it.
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
    game.Script("write", SetSelf("path_index", 1));
    CRunningGame running(game);
    EXPECT_EQ(RaisedBy(running, "write"), "unable to set built in variable path_index\n");
    // The refused write must leave no record behind either.
    EXPECT_EQ(g_Run.currentRoom->m_active.m_pFirst->m_pPath, nullptr);
}

} // namespace
