// Timelines in the built player: a written game's timelines as its code reads them at
// start-up, broken TMLN chunks ending the load, and an instance playing a timeline frame by
// frame, with a failing moment's error report naming the timeline.
#include "../runtime/player_process.h"
#include "../runtime/running_game.h"
#include "../runtime/variable_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TimelinePlayerTest : public PlayerRunTest
{
};

// show_debug_message(name(args...)) for a built-in taking one number or one text.
std::string PrintCall(const std::string& name, int arg)
{
    return Call(name, {arg}, true) + "call.i show_debug_message 1\npopz.v\n";
}

std::string PrintCall(const std::string& name, const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i " + name + " 1\ncall.i show_debug_message 1\npopz.v\n";
}

TEST_F(TimelinePlayerTest, TheGameReadsItsTimelinesAndBrokenOnesEndTheLoad)
{
    TestGame game;
    game.Timeline({"tl_a", {{0, "exit.i"}, {10, "exit.i"}, {20, "exit.i"}}});
    game.EmptyTimelineSlot();
    game.Timeline({"tl_b", {{3, "exit.i"}}});
    game.Object("o_probe", {{EEvent::Create,
                             PrintCall("timeline_exists", 1) + PrintCall("timeline_get_name", 1) +
                                 PrintCall("asset_get_index", "tl_b") + PrintCall("asset_get_type", "tl_b") +
                                 PrintCall("timeline_size", 0) + PrintCall("timeline_max_moment", 0)}});
    game.Room("r0", {{"o_probe"}});
    const SRun run = Run("-headless -game " + game.Write(Path("read.win")));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("0\n<undefined>\n2\n8\n3\n20\n"), std::string::npos) << run.output;

    struct SCase
    {
        const char* what;
        STimeline timeline;
        const char* message;
    };
    const SCase cases[] = {
        {"a moment list past the file",
         {"tl", {{0, "exit.i"}}, 0x10000000u},
         "Malformed TMLN chunk: timeline 0: 268435456 moments run past the file\n"},
        {"a code index past CODE",
         {"tl", {{0, "", 777}}},
         "Malformed TMLN chunk: timeline 0: moment 0 names code entry 777 of "},
    };
    for (const SCase& c : cases) {
        const std::string broken =
            TestGame().Timeline(c.timeline).GlobalInit(Say(999999)).Room("r0").Write(Path("broken.win"));
        const SRun refused = Run("-headless -game " + broken);
        EXPECT_EQ(refused.exitCode, 1) << c.what << "\n" << refused.output;
        EXPECT_NE(refused.output.find(c.message), std::string::npos) << c.what << "\n" << refused.output;
        EXPECT_EQ(refused.output.find("999999"), std::string::npos) << c.what << "\n" << refused.output;
    }
}

// o_player plays tl_a from its create event; each moment prints its step, event_type and
// event_number, and moment 10 of the failing game reads a variable nobody set.
TEST_F(TimelinePlayerTest, MomentsRunFrameByFrameAndAFailingOneNamesItsTimeline)
{
    auto moment = [](int step) {
        return TestPrint("moment " + std::to_string(step)) + AsmPrint("builtin.event_type") +
               AsmPrint("builtin.event_number");
    };
    auto game = [&](const std::string& ten) {
        TestGame g;
        g.Timeline({"tl_a", {{0, moment(0)}, {10, ten}, {20, moment(20) + TestCall("game_end")}}});
        g.Object("o_player",
                 {{EEvent::Create, SetSelf("timeline_index", 0) + SetSelf("timeline_running", 1)}});
        g.Room("r0", {{"o_player"}});
        return g;
    };
    const SRun run = Run("-noerrors -game " + game(moment(10)).Write(Path("play.win")), "timeout 60 ");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    size_t at = 0;
    for (int step : {0, 10, 20}) { // in this order, the engine's own lines may come between
        const std::string lines =
            "moment " + std::to_string(step) + "\n100000\n" + std::to_string(step) + "\n";
        at = run.output.find(lines, at);
        ASSERT_NE(at, std::string::npos) << step << "\n" << run.output;
    }
    EXPECT_EQ(run.output.find("moment 0\n", run.output.find("moment 10\n")), std::string::npos)
        << "once each";

    const SRun failed =
        Run("-noerrors -game " + game(AsmPrint("self.never_set")).Write(Path("fail.win")), "timeout 60 ");
    EXPECT_NE(failed.output.find("ERROR in\naction number 1\nat time step10\nof time line tl_a:\n"),
              std::string::npos)
        << failed.output;
}

} // namespace
