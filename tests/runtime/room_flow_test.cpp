// The pending room code as the frame tick acts on it, the start of the game's run and the
// per-game state reset.
#include "runtime/room_flow.h"

#include "../platform/capture_console.h"
#include "running_game.h"
#include "chunk_image.h"
#include "platform/timing.h"
#include "runtime/gen8.h"
#include "runtime/run_state.h"
#include "runtime/startup.h"

#include <gtest/gtest.h>

namespace {

struct SRoomCase
{
    int32_t code;
    bool ending;
    int runStateAfter;
    int32_t codeAfter;
};
constexpr SRoomCase kRoomCodes[] = {
    {kRoomNone, false, 1, kRoomNone},
    {kRoomEndGame, true, 0, kRoomEndGame},
    {kRoomEndGameWithCode, true, 0, kRoomEndGameWithCode},
    {kRoomRestartGame, false, 1, kRoomNone},
    {kRoomLoadGame, false, 1, kRoomNone}, // no file to load: dropped
    {0, false, 1, kRoomNone},             // switched: the new room cleared the code
    {7, false, 1, kRoomNone},
};

TEST(RoomFlow, PendingCodeIsCarriedOutAfterTheFrame)
{
    for (const SRoomCase& c : kRoomCodes) {
        g_RunState = 1;
        g_NewRoom = c.code;
        EXPECT_EQ(Run_HandleRoomChange(), c.ending) << "code " << c.code;
        EXPECT_EQ(g_RunState, c.runStateAfter) << "code " << c.code;
        EXPECT_EQ(g_NewRoom, c.codeAfter) << "code " << c.code;
    }
    g_RunState = 0;
    g_NewRoom = kRoomNone;
}

TEST(RoomFlow, StartRunsTheGameAndAnnouncesTheMainLoop)
{
    Timing_Init();
    CCaptureConsole output(g_OutputConsole);
    g_RunState = 0;
    g_NewRoom = 3;
    g_Run.debuggerPaused = true;
    Run_Start();
    EXPECT_EQ(g_RunState, 1);
    EXPECT_EQ(g_NewRoom, kRoomNone); // the game's first room starts
    EXPECT_FALSE(g_Run.debuggerPaused);
    // Game start builds the per-event object lists and the collision pairs first.
    EXPECT_EQ(output.m_text.rfind("CreateColPairs took ", 0), 0u) << output.m_text;
    // Then the memory in use, and the main loop is announced last.
    const std::string loop = "**********************************.\nEntering main loop.\n"
                             "**********************************.\n";
    EXPECT_NE(output.m_text.find("Total memory used = "), std::string::npos) << output.m_text;
    ASSERT_GE(output.m_text.size(), loop.size());
    EXPECT_EQ(output.m_text.substr(output.m_text.size() - loop.size()), loop);
    g_RunState = 0;
}

TEST(RoomFlow, GameStateResetTakesTheGameSpeedOnlyFromNewerHeaders)
{
    g_Run.lives = 3;
    g_Run.score = 50;
    g_Run.framesDrawn = 9;
    g_GameTimer.SetFPS(0.0);
    g_GameHeader.majorVersion2 = false;
    g_GameHeader.gameSpeed = 30.0;
    Run_ResetGameState();
    EXPECT_EQ(g_GameTimer.m_fixedRate, 0.0);
    EXPECT_EQ(g_Run.lives, -1);
    EXPECT_EQ(g_Run.score, 0);
    EXPECT_EQ(g_Run.framesDrawn, 0);

    g_GameHeader.majorVersion2 = true;
    Run_ResetGameState();
    EXPECT_EQ(g_GameTimer.m_fixedRate, 30.0);
    EXPECT_EQ(g_GameTimer.GetFPS(), 30.0);
    g_GameHeader = SHeaderChunk{};
    g_GameTimer.SetFPS(0.0);
}

} // namespace

namespace {

SEventCode OtherEvent(int32_t number, std::string code)
{
    return SEventCode(EEvent::Other, number, std::move(code));
}

constexpr int32_t kGameStartEvent = 2, kGameEndEvent = 3, kRoomStartEvent = 4, kRoomEndEvent = 5;

TEST(RoomFlow, ARoomSwitchAskedInTheFirstCreateEventWaitsUntilTheRoomHasStarted)
{
    TestGame game;
    game.Object("o_a", {{EEvent::Create, TestPrint("a create") + TestCall("room_goto", {1})},
                        OtherEvent(kRoomStartEvent, TestPrint("a room start"))});
    game.Object("o_b", {{EEvent::Create, TestPrint("b create")}, OtherEvent(kRoomStartEvent, TestPrint("b room start"))});
    game.Object("o_c", {{EEvent::Create, TestPrint("c create")}});
    game.Room("r0", {{"o_a"}, {"o_b"}}, {.creationCode = TestPrint("r0 code")});
    game.Room("r1", {{"o_c"}});
    CRunningGame running(game);
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"a create", "b create", "r0 code", "a room start",
                                                         "b room start", "c create"}));
    EXPECT_EQ(g_RunRoomIndex, 1);
    EXPECT_EQ(g_NewRoom, kRoomNone);
}

// A persistent room keeps its instances while away; a persistent instance that went with
// the game comes back as the one instance of its id, without a second create event. The
// collector runs between the switches: nothing the rooms keep may be unpinned.
TEST(RoomFlow, APersistentRoomAndInstanceComeBackWithoutCreation)
{
    for (int32_t major : {2, 1}) {
        TestGame game;
        game.Header().major = major;
        game.Object("o_keep", {{EEvent::Create, TestPrint("keep create")}}, {.persistent = true});
        game.Object("o_stay", {{EEvent::Create, TestPrint("stay create")}});
        game.Room("r0", {{"o_keep"}, {"o_stay"}}, {.persistent = true});
        game.Room("r1");
        CRunningGame running(game);
        const CInstance* stay = Object_Get(1)->m_instances.m_pFirst->m_pObj;
        for (int32_t room : {1, 0}) {
            g_NewRoom = room;
            running.Frame();
            GC_CollectAll();
            EXPECT_EQ(g_RunRoomIndex, room) << "header major " << major;
        }
        EXPECT_EQ(running.Lines(), (std::vector<std::string>{"keep create", "stay create"})) << "major " << major;
        ASSERT_EQ(Object_Get(0)->m_instances.m_count, 1) << "header major " << major;
        EXPECT_EQ(Object_Get(0)->m_instances.m_pFirst->m_pObj->m_objectIndex, 0);
        ASSERT_EQ(Object_Get(1)->m_instances.m_count, 1) << "header major " << major;
        EXPECT_EQ(Object_Get(1)->m_instances.m_pFirst->m_pObj, stay);
        EXPECT_EQ(g_Run.currentRoom->m_active.m_count, 2);
    }
}

TEST(RoomFlow, RestartEndsTheGameAndStartsTheFirstRoomWithGameStart)
{
    TestGame game;
    game.Object("o_a", {{EEvent::Create, TestPrint("create")},
                        OtherEvent(kGameStartEvent, TestPrint("game start")),
                        OtherEvent(kRoomEndEvent, TestPrint("room end")),
                        OtherEvent(kGameEndEvent, TestPrint("game end"))});
    game.Room("r0");
    game.Room("r1", {{"o_a"}});
    game.RoomOrder({"r1", "r0"});
    CRunningGame running(game);
    running.ClearOutput();
    g_NewRoom = kRoomRestartGame;
    running.Frame();
    EXPECT_EQ(running.Lines(), (std::vector<std::string>{"room end", "game end", "create", "game start"}));
    EXPECT_EQ(g_RunRoomIndex, 1);
    EXPECT_EQ(Object_Get(0)->m_instances.m_count, 1);
}

// A switch to a room that does not exist leaves the game where it is, with one line.
TEST(RoomFlow, ASwitchToAMissingRoomStaysInTheRoom)
{
    TestGame game;
    game.Object("o_a", {OtherEvent(kRoomEndEvent, TestPrint("room end"))});
    game.Room("r0", {{"o_a"}});
    CRunningGame running(game);
    running.ClearOutput();
    const CRoom* room = g_Run.currentRoom;
    g_NewRoom = 99;
    running.Frame();
    EXPECT_EQ(g_Run.currentRoom, room);
    EXPECT_EQ(g_NewRoom, kRoomNone);
    EXPECT_TRUE(running.Lines().empty());
    EXPECT_NE(running.m_debug.m_text.find(" 99"), std::string::npos) << running.m_debug.m_text;
}

} // namespace
