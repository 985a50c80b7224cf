// The pending room code as the frame tick acts on it, the start of the game's run and the
// per-game state reset.
#include "runtime/room_flow.h"

#include "../platform/capture_console.h"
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
    const size_t banner = output.m_text.find('\n') + 1;
    EXPECT_EQ(output.m_text.substr(banner), "**********************************.\nEntering main loop.\n"
                                            "**********************************.\n");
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
