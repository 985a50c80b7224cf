// The game running frame by frame in the built player: the order of events over the first
// room's start, the frames, a room switch with a persistent instance and the game's end;
// ending and restarting the game; persistent rooms; pacing of old games at the room speed.
// Every event prints its line with show_debug_message, and the lines are compared in order.
#include "player_process.h"
#include "running_game.h"

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The lines of the output that are in `wanted`, in the order printed.
std::vector<std::string> Lines(const std::string& output, const std::vector<std::string>& wanted)
{
    const std::set<std::string> kept(wanted.begin(), wanted.end());
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (kept.count(line) != 0) lines.push_back(line);
    return lines;
}

SEventCode Other(int32_t number, std::string code)
{
    return SEventCode(EEvent::Other, number, std::move(code));
}

SEventCode Step(int32_t kind, std::string code)
{
    return SEventCode(EEvent::Step, kind, std::move(code));
}

constexpr int32_t kBegin = 1, kEnd = 2, kGameStart = 2, kGameEnd = 3, kRoomStart = 4, kRoomEnd = 5;

class RoomFlowTest : public PlayerRunTest
{
};

TEST_F(RoomFlowTest, FrameTranscriptKeepsPassObjectAndRoomOrder)
{
    TestGame game;
    game.Object("o_ctl",
                {{EEvent::Create, TestPrint("ctl create") + TestCall("alarm_set", {0, 2})},
                 Other(kGameStart, TestPrint("ctl game start")),
                 Other(kRoomStart, TestPrint("ctl room start")),
                 Step(kBegin, TestPrint("ctl begin")),
                 Step(0, TestPrint("ctl step")),
                 Step(kEnd, TestPrint("ctl end")),
                 Other(kRoomEnd, TestPrint("ctl room end")),
                 Other(kGameEnd, TestPrint("ctl game end")),
                 {EEvent::Alarm, 0, TestPrint("ctl alarm") + TestCall("room_goto", {1})}},
                {.persistent = true});
    game.Object("o_b", {{EEvent::Create, TestPrint("b create")},
                        Other(kRoomStart, TestPrint("b room start")),
                        Step(kBegin, TestPrint("b begin")),
                        Step(0, TestPrint("b step")),
                        Step(kEnd, TestPrint("b end")),
                        Other(kRoomEnd, TestPrint("b room end")),
                        {EEvent::CleanUp, TestPrint("b clean up")}});
    game.Object("o_c", {{EEvent::Create, TestPrint("c create") + TestCall("alarm_set", {0, 2})},
                        Step(0, TestPrint("c step")),
                        {EEvent::Alarm, 0, TestPrint("c alarm") + TestCall("game_end", {3})}});
    game.Room("r0", {{"o_ctl"}, {"o_b"}}, {.creationCode = TestPrint("r0 code")});
    game.Room("r1", {{"o_c"}});
    const SRun run = Run("-game " + game.Write(Path("transcript.win")), "timeout 60 ");

    const std::vector<std::string> expected = {
        // start
        "ctl create", "b create", "ctl game start", "r0 code", "ctl room start", "b room start",
        // frame 1
        "ctl begin", "b begin", "ctl step", "b step", "ctl end", "b end",
        // frame 2: the alarm asks for r1, and nothing after the alarm pass runs
        "ctl begin", "b begin", "ctl alarm",
        // the switch: o_ctl is carried, o_b cleaned up with its room
        "ctl room end", "b room end", "b clean up", "c create", "ctl room start",
        // frame 3
        "ctl begin", "ctl step", "c step", "ctl end",
        // frame 4
        "ctl begin", "c alarm", "###game_end###3",
        // after the loop
        "ctl room end", "ctl game end"};
    EXPECT_EQ(Lines(run.output, expected), expected) << run.output;
    EXPECT_EQ(run.exitCode, 3) << run.output;
}

} // namespace

namespace {

// Headless: start-up runs the first room's start and no frame. game_end in a create event
// ends the run with its code; a room change after it is refused; a second game_end keeps
// the code.
TEST_F(RoomFlowTest, GameEndInTheFirstCreateEventEndsAHeadlessRun)
{
    TestGame game;
    game.Object("o_a", {{EEvent::Create, TestCall("game_end", {3}) + TestCall("room_goto", {1}) +
                                             TestCall("game_end") + TestPrint("create done")}});
    game.Room("r0", {{"o_a"}});
    game.Room("r1");
    const SRun run = Run("-headless -game " + game.Write(Path("end.win")), "timeout 60 ");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    const std::vector<std::string> expected = {"###game_end###3", "Unable to change room when exiting the game",
                                               "###game_end###3", "create done"};
    EXPECT_EQ(Lines(run.output, expected), expected) << run.output;
}

// Games with headers below version 2 are paced at the room speed: ten steps at 5 a second
// take about two seconds (checked as a lower bound only).
TEST_F(RoomFlowTest, OldGamesRunAtTheRoomSpeed)
{
    TestGame game;
    game.Header().major = 1;
    game.Object("o_a", {{EEvent::Create, TestCall("alarm_set", {0, 10})},
                        {EEvent::Alarm, 0, TestCall("game_end", {0})}});
    game.Room("r0", {{"o_a"}}, {.speed = 5});
    const std::string path = game.Write(Path("slow.win"));
    const auto start = std::chrono::steady_clock::now();
    const SRun run = Run("-game " + path, "timeout 60 ");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("###game_end###0"), std::string::npos) << run.output;
    EXPECT_GE(seconds, 1.8);
}

// In a fresh process the first source a game makes has id 3, and ids are not reused.
TEST_F(RoomFlowTest, TimeSourceIdsStartAfterTheRoots)
{
    const std::string create =
        "push.i 100000\nconv.i.v\npush.i 0\nconv.i.v\npush.d 1\nconv.d.v\npush.i 0\nconv.i.v\n"
        "call.i time_source_create 4\n";
    TestGame game;
    game.Script("scr_tick", TestPrint("tick"));
    game.GlobalInit(create + "pop.v.v global.first\npush.v global.first\ncall.i show_debug_message 1\npopz.v\n"
                    "push.v global.first\ncall.i time_source_destroy 1\npopz.v\n" +
                    create + "call.i show_debug_message 1\npopz.v\n");
    const SRun run = Run("-headless -game " + game.Write(Path("ids.win")), "timeout 60 ");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("\n3\n4\n"), std::string::npos) << run.output;
}

// In a fresh process without layers in the room data, the first layer made has id 1, and
// the next room's first layer goes on from there.
TEST_F(RoomFlowTest, LayerIdsStartAtOneAndKeepRisingAcrossRooms)
{
    const std::string create = "push.i 0\nconv.i.v\ncall.i layer_create 1\ncall.i show_debug_message 1\npopz.v\n";
    TestGame game;
    game.Room("r0", {}, {.recordVersion = 1, .creationCode = create + create + TestCall("room_goto", {1})});
    game.Room("r1", {}, {.recordVersion = 1, .creationCode = create + TestCall("game_end", {0})});
    const SRun run = Run("-game " + game.Write(Path("layers.win")), "timeout 60 ");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const size_t first = run.output.find("\n1\n2\n");
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\n3\n", first), std::string::npos) << run.output;
}

} // namespace
