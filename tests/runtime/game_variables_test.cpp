// The game's built-in variables in running games: room requests and the room record,
// room_speed in both timing modes, score, lives and health with their events, captions,
// the header's names, the folders, and the working directory found at load.
#include "runtime/game_variables.h"

#include "platform/platform_services.h"
#include "platform/timing.h"
#include "room/instance_commands.h"
#include "runtime/date_builtins.h"
#include "runtime/game_paths.h"
#include "variable_probe.h"

#include <gtest/gtest.h>

namespace {

// Five rooms; the first is 320 x 200 with a caption and holds two probes.
TestGame FiveRooms(int32_t major)
{
    TestGame game;
    game.Header().major = major;
    // Both probes in r0 run these events, so one loss prints its line twice.
    game.Object("o_probe", {{EEvent::Other, 6, TestPrint("no more lives")},
                            {EEvent::Other, 9, TestPrint("no more health")}});
    // The size, caption and speed 30 set here are what the tests below read back from the room
    // record; the other four rooms keep the default options.
    SRoomOptions first;
    first.width = 320;
    first.height = 200;
    first.caption = "hello";
    first.speed = 30;
    game.Room("r0", {{"o_probe", 0, 0}, {"o_probe", 8, 0}}, first);
    for (const char* name : {"r1", "r2", "r3", "r4"})
        game.Room(name);
    return game;
}

TEST(GameVariables, RoomRowsFollowTheRoomAndAskForChanges)
{
    // The cases run in order in one game, so the clearing case starts from the caption "bye" that
    // the case before it wrote. Sizes round halves to even: 100.5 gives 100 and 101.5 gives 102,
    // while the persistent flag turns 0.6 into 1. An instance_id index outside the two live
    // probes, such as 2 or -1, reads -4.
    const std::vector<SVariableCase> cases = {
        {"room record",
         PrintBuiltin("room_width") + PrintBuiltin("room_height") + PrintBuiltin("room_caption") +
             PrintBuiltin("room_persistent") + PrintBuiltin("room_first") + PrintBuiltin("room_last"),
         {"320", "200", "hello", "0", "0", "4"}},
        {"room record writes",
         SetBuiltin("room_width", 100.5) + SetBuiltin("room_height", 101.5) +
             AsmWriteText("builtin.room_caption", "bye") + SetBuiltin("room_persistent", 0.6) +
             PrintBuiltin("room_width") + PrintBuiltin("room_height") + PrintBuiltin("room_caption") +
             PrintBuiltin("room_persistent"),
         {"100", "102", "bye", "1"}},
        {"a caption that is no string clears it",
         SetBuiltin("room_caption", 3) + PrintBuiltin("room_caption"),
         {""}},
        {"instances of the active list",
         PrintBuiltin("instance_count") + AsmPrint("builtin.instance_id[2]") +
             AsmPrint("builtin.instance_id[-1]") + PrintBuiltin("instance_id"),
         {"2", "-4", "-4", "-4"}},
        {"room reads the old index until the switch", SetBuiltin("room", 2.5) + PrintBuiltin("room"), {"0"}},
    };
    TestGame game = FiveRooms(2);
    AddVariableCases(game, cases);
    game.Script("first_id", AsmPrint("builtin.instance_id[0]"));
    game.Script("transition", SetBuiltin("transition_kind", 5) + PrintBuiltin("transition_kind") +
                                  SetBuiltin("transition_steps", 9) + PrintBuiltin("transition_steps"));
    game.Script("halfway", SetBuiltin("room", 3.5));
    CRunningGame running(game);
    RunVariableCases(running, cases);
    // Writing 2.5 asked for room 2, the even neighbour. The write only leaves a request in
    // g_NewRoom, which is why the last case still read room 0 after it.
    EXPECT_EQ(g_NewRoom, 2);
    EXPECT_EQ(RaisedBy(running, "transition"), "");
    // Both rows read 0 after the writes of 5 and 9, so neither value is kept. The message is
    // searched for below rather than compared whole, because the console may hold other text.
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"0", "0"}));
    EXPECT_NE(
        running.m_debug.m_text.find("BUG: Room transitions don't function well - setting to 0 - look at "
                                    "Variable_BuiltIn SV_TransitionKind() .\n"),
        std::string::npos);
    EXPECT_EQ(RaisedBy(running, "halfway"), "");
    // 3.5 goes up to the even 4 where 2.5 went down to 2, so neither truncation nor rounding
    // halves up would pass both checks.
    EXPECT_EQ(g_NewRoom, 4);
    // Withdraws the pending request, so that the last script runs with no room change outstanding.
    g_NewRoom = kRoomNone;
    RaisedBy(running, "first_id");
    // The expected id is taken from the head of the active list itself, so the test does not
    // depend on the numbers given to instances.
    EXPECT_EQ(running.Lines(),
              std::vector<std::string>{std::to_string(g_Run.currentRoom->m_active.m_pFirst->m_id)});
}

TEST(GameVariables, RoomSpeedSetsTheTimerOrTheRoom)
{
    // Major version 2 sends the write to the game timer, version 1 to the current room. Both
    // refuse 0.4 with an error and accept 0.6.
    for (int32_t major : {2, 1}) {
        TestGame game = FiveRooms(major);
        game.Script("too_slow", SetBuiltin("room_speed", 0.4));
        game.Script("slow", SetBuiltin("room_speed", 0.6) + PrintBuiltin("room_speed"));
        CRunningGame running(game);
        EXPECT_EQ(RaisedBy(running, "too_slow"), "Trying to set the room speed to a value <= 0.") << major;
        EXPECT_EQ(RaisedBy(running, "slow"), "") << major;
        if (major >= 2) {
            // The timer keeps the fraction, and the room's own speed stays at the 30 that
            // FiveRooms gave it.
            EXPECT_EQ(running.Lines(), std::vector<std::string>{"0.60"});
            EXPECT_EQ(g_GameTimer.GetFPS(), 0.6);
            EXPECT_EQ(g_Run.currentRoom->m_speed, 30);
        } else {
            // The room holds a whole number, so the accepted 0.6 is cut to 0 here.
            EXPECT_EQ(running.Lines(), std::vector<std::string>{"0"});
            EXPECT_EQ(g_Run.currentRoom->m_speed, 0);
        }
    }
}

TEST(GameVariables, LivesAndHealthRunTheirEventsWhenTheyRunOut)
{
    // Values carry over from case to case. The event runs when a write takes the value from above
    // 0 to 0 or below: lives 1 to 0 prints once per probe, while 0 to -1 prints nothing. Health
    // keeps its fraction, so 0.5 still counts as health left. Lives, score and cursor_sprite round
    // halves to even: 2.5 gives 2, 3.5 gives 4 and 1.5 gives 2.
    const std::vector<SVariableCase> cases = {
        {"lives 1 to 0",
         SetBuiltin("lives", 1) + SetBuiltin("lives", 0) + PrintBuiltin("lives"),
         {"no more lives", "no more lives", "0"}},
        {"lives 0 to -1", SetBuiltin("lives", -1) + PrintBuiltin("lives"), {"-1"}},
        {"lives round", SetBuiltin("lives", 2.5) + PrintBuiltin("lives"), {"2"}},
        {"health 1 to 0.5",
         SetBuiltin("health", 1) + SetBuiltin("health", 0.5) + PrintBuiltin("health"),
         {"0.50"}},
        {"health to 0",
         SetBuiltin("health", 0) + PrintBuiltin("health"),
         {"no more health", "no more health", "0"}},
        {"score rounds",
         SetBuiltin("score", 2.5) + PrintBuiltin("score") + SetBuiltin("score", 3.5) + PrintBuiltin("score"),
         {"2", "4"}},
        {"cursor sprite", SetBuiltin("cursor_sprite", 1.5) + PrintBuiltin("cursor_sprite"), {"2"}},
    };
    TestGame game = FiveRooms(2);
    AddVariableCases(game, cases);
    CRunningGame running(game);
    RunVariableCases(running, cases);
}

TEST(GameVariables, DisplaySwitchesAndCaptions)
{
    // A flag is set by 0.6 but not by exactly 0.5. Writing a number to caption_lives leaves the
    // earlier "L: " in place, unlike room_caption, which such a write clears.
    const std::vector<SVariableCase> cases = {
        {"show rows are flags",
         SetBuiltin("show_lives", 0.6) + SetBuiltin("show_health", 0.5) + PrintBuiltin("show_lives") +
             PrintBuiltin("show_health"),
         {"1", "0"}},
        {"caption from a string",
         AsmWriteText("builtin.caption_lives", "L: ") + PrintBuiltin("caption_lives"),
         {"L: "}},
        {"a caption keeps its text for other values",
         SetBuiltin("caption_lives", 5) + PrintBuiltin("caption_lives"),
         {"L: "}},
        {"header names",
         PrintBuiltin("game_id") + PrintBuiltin("game_display_name") + PrintBuiltin("game_project_name"),
         {"1", "Lumeno test game", "lumeno_test"}},
        {"engine-wide instance rows",
         AsmPrint("self.display_aa") + AsmPrint("self.webgl_enabled"),
         {"0", "1"}},
        {"no surface yet", PrintBuiltin("application_surface"), {"-17899859"}},
    };
    TestGame game = FiveRooms(2);
    AddVariableCases(game, cases);
    game.Script("show_score", SetBuiltin("show_score", 0));
    CRunningGame running(game);
    RunVariableCases(running, cases);
    // Lowered first, so that finding it raised afterwards proves the write did it. Even hiding the
    // score, a write of 0, raises the flag.
    g_Run.scoreFlag = false;
    RaisedBy(running, "show_score");
    EXPECT_FALSE(g_Run.showScore);
    EXPECT_TRUE(g_Run.scoreFlag);
}

// Each read breaks the time down afresh: full year, month from 1, weekday from Sunday = 0.
TEST(GameVariables, DateRowsReadTheCurrentDate)
{
    TestGame game = FiveRooms(2);
    std::string code;
    for (const char* row : {"current_year", "current_month", "current_day", "current_weekday", "current_hour",
                            "current_minute", "current_second"})
        code += PrintBuiltin(row);
    game.Script("date", code);
    CRunningGame running(game);
    // The clock may tick between the script's reads and the reference reads. An attempt counts
    // only when the second is the same before and after it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::tm before{}, after{};
        ASSERT_TRUE(Date_Now(&before));
        // Drops the lines of an abandoned attempt, which would otherwise stand before the new
        // ones.
        running.ClearOutput();
        TestGame_RunScript("date", nullptr);
        ASSERT_TRUE(Date_Now(&after));
        if (before.tm_sec != after.tm_sec) continue; // read across a second: try again
        // std::tm counts years from 1900 and months from 0, so a tm_year of 124 is expected as
        // 2024 and a tm_mon of 0 as 1.
        const std::vector<std::string> expected = {
            std::to_string(before.tm_year + 1900), std::to_string(before.tm_mon + 1),
            std::to_string(before.tm_mday),        std::to_string(before.tm_wday),
            std::to_string(before.tm_hour),        std::to_string(before.tm_min),
            std::to_string(before.tm_sec)};
        EXPECT_EQ(running.Lines(), expected);
        return;
    }
    FAIL() << "every attempt crossed a second";
}

TEST(GameVariables, FoldersEndInASeparator)
{
    // The temporary folder has to be set up before GV_TempDirectory is asked for it.
    Platform_InitTempDirectory();
    for (BuiltinVariableGetter get : {GV_ProgramDirectory, GV_TempDirectory, GV_GameSaveId}) {
        RValue folder = RValue_MakeUnset();
        ASSERT_TRUE(get(nullptr, 0, &folder));
        ASSERT_EQ(RValue_Kind(folder), VALUE_STRING);
        // Copied into a std::string because the value's own text must not be used after
        // RValue_Free.
        const std::string text = folder.str->Text();
        RValue_Free(&folder);
        // Stops the test here on an empty text, since back() on an empty string is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(text.back() == '/' || text.back() == '\\') << text;
    }
}

TEST(GameVariables, WorkingDirectoryIsFoundOnceAtLoad)
{
    struct SCase
    {
        const char* path;
        const char* folder; // "" when none
    };
    const SCase cases[] = {
        {"/tmp/lumeno_game/data.win", "/tmp/lumeno_game/"},
        {"data.win", ""},
    };
    const std::string hashes(73, '#');
    for (const SCase& c : cases) {
        // Unsets the folder before each case; a folder left by the previous one would make the
        // call below do nothing.
        GamePaths_SetWorkingDirectory(nullptr);
        CCaptureConsole debug(g_DebugConsole);
        Variable_InitWorkingDirectory(c.path);
        EXPECT_STREQ(GamePaths_GetWorkingDirectory(), c.folder) << c.path;
        // A path with a folder part prints three lines: 73 hashes, the pwd line and the hashes
        // again. A bare file name has no folder and prints nothing.
        const std::string lines =
            c.folder[0] != '\0' ? hashes + "\n####!!!!$$$$$$ pwd - " + c.folder + "\n" + hashes + "\n" : "";
        EXPECT_EQ(debug.m_text, lines) << c.path;
        RValue read = RValue_MakeUnset();
        ASSERT_TRUE(GV_WorkingDirectory(nullptr, 0, &read));
        EXPECT_STREQ(read.str->Text(), c.folder) << c.path;
        RValue_Free(&read);
    }
    // With a folder already set, a second path neither replaces it nor prints anything.
    GamePaths_SetWorkingDirectory("/tmp/lumeno_first/");
    CCaptureConsole debug(g_DebugConsole);
    Variable_InitWorkingDirectory("/tmp/lumeno_second/data.win");
    EXPECT_STREQ(GamePaths_GetWorkingDirectory(), "/tmp/lumeno_first/");
    EXPECT_EQ(debug.m_text, "");
    // The folder is global state, so it is unset again for the tests that run after this one.
    GamePaths_SetWorkingDirectory(nullptr);
}

} // namespace
