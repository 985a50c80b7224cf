// The frame loop on a real window: a game from the game writer is started in this process
// and frame ticks are driven one by one (a frame hook stands in for the game's work where a
// test needs to act inside the frame); then the built player runs a game until its window
// is closed. Nothing here measures time: pacing only decides how long a tick sleeps.
#include "runtime/main_loop.h"

#include <algorithm>

#include "../platform/capture_console.h"
#include "chunk_image.h"
#include "player_window.h"
#include "gamewriter/game_writer.h"
#include "gfx/frame.h"
#include "gfx/graphics_device.h"
#include "gfx/render_target.h"
#include "gfx/texture_backend.h"
#include "os/os_gpu.h"
#include "os/os_window.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "runtime/command_line.h"
#include "runtime/main_window.h"
#include "runtime/room_flow.h"
#include "runtime/run_settings.h"
#include "runtime/run_state.h"
#include "runtime/run_timing.h"
#include "runtime/startup.h"
#include "vm/vm_error.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 320, kHeight = 200;

fs::path MakeTempDir(const char* prefix)
{
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

TestGame SmallGame(const std::string& title)
{
    TestGame game;
    game.Header().windowWidth = kWidth;
    game.Header().windowHeight = kHeight;
    game.Header().displayName = title;
    game.GlobalInit("push.s \"loop game ready\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n");
    return game;
}

// What the frame hooks below do, and what they saw.
struct SHookPlan
{
    int frames = 0;
    int closeAt = 0;     // frame that closes the window (0: never)
    int32_t setRoom = 0; // pending room code the first frame stores (0: none)
    uint32_t clearColour = 0;
    bool sceneOpenInside = false;
};
SHookPlan g_Plan;
fs::path g_GameDir; // the in-process game's folder

void PlanHook(uint8_t*)
{
    g_Plan.frames++;
    g_Plan.sceneOpenInside = GR_D3D_SceneOpen();
    if (g_Plan.clearColour != 0) GR_D3D_Clear(g_Plan.clearColour, 1.0f, 3);
    if (g_Plan.frames == 1 && g_Plan.setRoom != 0) g_NewRoom = g_Plan.setRoom;
    // The window procedure's answer to the close request the platform delivers.
    if (g_Plan.frames == g_Plan.closeAt) Window_Proc(kWmClose, 0, 0);
}

// Raises a script error inside the frame. The report goes to standard output, which is
// sent to standard error here so that the death test can read it.
void FailingHook(uint8_t*)
{
    fs::remove_all(g_GameDir); // this process ends without its tear-down
    g_Headless = true;         // no error dialog waiting for an answer
    dup2(STDERR_FILENO, STDOUT_FILENO);
    KVError("frame went wrong");
}

// The player's own run order, minus the outer loop: init, start-up, then the test drives
// the frames, then game end and shutdown.
class MainLoopTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_dir = MakeTempDir("lumeno_loop");
        ASSERT_FALSE(m_dir.empty());
        g_GameDir = m_dir;
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        const std::string game = SmallGame("loop in process").Write((m_dir / "game.win").string());
        g_CommandLine = SCommandLine{};
        Lumeno_ParseCommandLine(("lumeno -game " + game).c_str());
        ASSERT_TRUE(Lumeno_Init());
        Lumeno_StartUp();
        ASSERT_EQ(g_RunState, 1) << "the game did not start";
        g_Plan = SHookPlan{};
    }

    void TearDown() override
    {
        Run_SetFrameHook(nullptr);
        if (g_RunState == 0) Run_GameEnd();
        Lumeno_EndRun();
        Window_PostQuit();
        Lumeno_Shutdown();
        Run_FreeState();
        Window_PumpMessages(); // takes the quit posted above
        fs::remove_all(m_dir);
    }

    fs::path m_dir;
};

TEST_F(MainLoopTest, EachTickPresentsOneFrameInAWindowOfTheHeaderSize)
{
    const int presents = GR_D3D_GetPresentCount();
    const int64_t ticks = g_FrameCounter;
    const int64_t drawn = g_Run.framesDrawn;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Run_Tick(), 60); // the writer's header asks for 60 frames per second
    EXPECT_EQ(GR_D3D_GetPresentCount(), presents + 3);
    EXPECT_EQ(g_FrameCounter, ticks + 3);
    EXPECT_EQ(g_Run.framesDrawn, drawn + 3);
    EXPECT_FALSE(GR_D3D_SceneOpen());
    int width = 0, height = 0;
    ASSERT_TRUE(OsWindow_GetClientSize(&width, &height));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(GR_D3D_GetSwapChainWidth(), kWidth);
    EXPECT_EQ(GR_D3D_GetSwapChainHeight(), kHeight);
}

TEST_F(MainLoopTest, FrameWorkRunsInsideTheFrameAndReachesTheScreen)
{
    g_Plan.clearColour = 0xFF2040C0u; // alpha, blue, green, red
    Run_SetFrameHook(PlanHook);
    const int presents = GR_D3D_GetPresentCount();
    Run_Tick();
    EXPECT_EQ(g_Plan.frames, 1);
    EXPECT_TRUE(g_Plan.sceneOpenInside);
    EXPECT_EQ(GR_D3D_GetPresentCount(), presents + 1);
    D3DTexture* screen = GR_D3D_GetScreenTarget();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->width, kWidth);
    ASSERT_EQ(screen->height, kHeight);
    uint8_t* read = GR_D3D_ReadScreenPixels(0, 0, kWidth, kHeight);
    ASSERT_NE(read, nullptr);
    std::vector<uint8_t> px(read, read + size_t(kWidth) * kHeight * 4);
    MemoryManager::Free(read);
    for (auto [x, y] : {std::pair{0, 0}, {kWidth - 1, kHeight - 1}, {kWidth / 2, kHeight / 2}}) {
        const uint8_t* p = px.data() + (size_t(y) * kWidth + x) * 4;
        EXPECT_EQ(p[0], 0xC0) << x << "," << y;
        EXPECT_EQ(p[1], 0x40) << x << "," << y;
        EXPECT_EQ(p[2], 0x20) << x << "," << y;
    }
}

TEST_F(MainLoopTest, FrameThatRequestsARoomSwitchIsNotPresented)
{
    g_Plan.setRoom = 2;
    Run_SetFrameHook(PlanHook);
    const int presents = GR_D3D_GetPresentCount();
    Run_Tick();
    EXPECT_EQ(GR_D3D_GetPresentCount(), presents);
    EXPECT_EQ(g_NewRoom, kRoomNone); // the switch was carried out at the end of the tick
    EXPECT_EQ(g_RunState, 1);
    Run_Tick();
    EXPECT_EQ(GR_D3D_GetPresentCount(), presents + 1);
}

TEST_F(MainLoopTest, EndOfGameIsPresentedAndEndsTheLoop)
{
    g_Plan.setRoom = kRoomEndGame;
    Run_SetFrameHook(PlanHook);
    const int presents = GR_D3D_GetPresentCount();
    Run_MainLoop();
    EXPECT_EQ(g_Plan.frames, 1);
    EXPECT_EQ(g_RunState, 0);
    EXPECT_EQ(GR_D3D_GetPresentCount(), presents + 1);
}

TEST_F(MainLoopTest, ClosingTheWindowReportsTheGameEndAndStopsTheLoop)
{
    CCaptureConsole output(g_OutputConsole);
    g_Plan.closeAt = 3;
    Run_SetFrameHook(PlanHook);
    Run_MainLoop();
    EXPECT_EQ(g_Plan.frames, 3);
    EXPECT_EQ(g_RunState, 0);
    EXPECT_TRUE(g_Run.quitSeen);
    EXPECT_EQ(output.m_text, "###game_end###254\n");
}

TEST_F(MainLoopTest, PausedByTheDebuggerTheFrameIsSkippedButCounted)
{
    Run_SetFrameHook(PlanHook);
    g_Run.debuggerPaused = true;
    const int presents = GR_D3D_GetPresentCount();
    const int64_t ticks = g_FrameCounter;
    Run_Tick();
    EXPECT_EQ(g_Plan.frames, 0);
    EXPECT_EQ(GR_D3D_GetPresentCount(), presents);
    EXPECT_EQ(g_FrameCounter, ticks + 1);
    g_Run.debuggerPaused = false;
}

TEST_F(MainLoopTest, ScriptErrorInTheFrameIsReportedAndEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the GL and worker threads stay usable
    Run_SetFrameHook(FailingHook);
    EXPECT_EXIT(Run_Tick(), ::testing::ExitedWithCode(1), "ERROR!!! :: .*frame went wrong");
}

TEST_F(MainLoopTest, DisplayResetCountsDownOneFrameAtATimeThenRebuilds)
{
    g_DisplayResetCountdown = 3;
    const int presents = GR_D3D_GetPresentCount();
    for (int want : {2, 1, 0}) {
        Run_Tick();
        EXPECT_EQ(g_DisplayResetCountdown, want);
    }
    // The frame that leaves the rebuild due is held back; the rebuilt display presents.
    EXPECT_EQ(GR_D3D_GetPresentCount(), presents + 2);
    Run_Tick();
    EXPECT_EQ(GR_D3D_GetPresentCount(), presents + 3);
    int width = 0, height = 0;
    ASSERT_TRUE(OsWindow_GetClientSize(&width, &height));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
}

// A box waits for an answer, yet a termination request still ends the game: a message box
// closes and the game ends as it always does on that request; the error box of an uncaught
// error closes and the game ends as that error ends it.
TEST_F(PlayerProcessTest, AnOpenBoxDoesNotHoldOffATerminationRequest)
{
    struct SCase
    {
        const char* what;
        std::string create;
        int windows; // with the box's name while it is open
        const char* boxName;
        int exitCode;
        const char* ending;
    };
    // How many windows of the display bear this name.
    auto WindowsNamed = [](const std::string& name) {
        const std::string tree = Capture("xwininfo -root -tree 2>/dev/null");
        const std::string quoted = "\"" + name + "\"";
        int count = 0;
        for (size_t at = tree.find(quoted); at != std::string::npos; at = tree.find(quoted, at + 1))
            ++count;
        return count;
    };
    const std::string title = "Lumeno box test " + std::to_string(getpid());
    const SCase cases[] = {
        {"show_message", "push.s \"waiting\"\nconv.s.v\ncall.i show_message 1\npopz.v\n", 2, "", 0,
         "###game_end###254\n"},
        {"runtime error", "push.v global.never_set\npopz.v\n", 1, "Code Error", 1, "ERROR!!! :: "},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string boxName = c.boxName[0] != '\0' ? c.boxName : title;
        TestGame game = SmallGame(title);
        game.Object("o_ask", {{EEvent::Create, c.create}});
        game.Room("r_ask", {{"o_ask", 0, 0}});
        Start(game.Write((m_dir / "game.win").string()), false, true);
        int shown = 0;
        for (int i = 0; i < 400 && shown < c.windows && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i) {
            shown = WindowsNamed(boxName);
            usleep(50000);
        }
        if (shown < c.windows) GTEST_SKIP() << "no message box can open on this display\n" << Output();
        const auto asked = std::chrono::steady_clock::now();
        kill(m_pid, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(m_pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() - asked < std::chrono::seconds(3))
            usleep(20000);
        ASSERT_EQ(ended, m_pid) << "still running 3 s after the request\n" << Output();
        m_pid = -1;
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exitCode) << Output();
        EXPECT_NE(Output().find(c.ending), std::string::npos) << Output();
        EXPECT_EQ(WindowsNamed(boxName), 0) << "the box went with the game";
    }
}

// A termination request that arrives while a draw event has a surface set abandons that
// frame's code; the frames that run until the game ends start with the surface stack empty.
TEST_F(PlayerProcessTest, AStopInsideADrawEventWithASurfaceSetLeavesTheStackBalanced)
{
    const std::string title = "Lumeno stop test " + std::to_string(getpid());
    const std::string busy = "call.i get_timer 0\npop.v.v local.start\nbusy:\ncall.i get_timer 0\n"
                             "push.v local.start\nsub.v.v\npush.i 600000\nconv.i.v\nset.v.v lt\nbt busy\n";
    TestGame game = SmallGame(title);
    game.Object("o_draw",
                {{EEvent::Create, "push.i 64\nconv.i.v\npush.i 64\nconv.i.v\ncall.i surface_create 2\n"
                                  "pop.v.v self.surf\n"},
                 {EEvent::Draw, "push.v self.surf\ncall.i surface_set_target 1\npopz.v\n" + busy +
                                    "call.i surface_reset_target 0\npopz.v\n"}});
    game.Room("r_draw", {{"o_draw", 0, 0}});
    Start(game.Write((m_dir / "game.win").string()), true);
    ASSERT_FALSE(WaitForViewableWindow(title).empty()) << Output();
    usleep(300000); // inside a draw event's busy wait, most likely
    EXPECT_EQ(Close(), 0) << Output();
    EXPECT_EQ(Output().find("Unbalanced surface stack"), std::string::npos) << Output();
    EXPECT_NE(Output().find("###game_end###254\n"), std::string::npos) << Output();
}

TEST_F(PlayerProcessTest, WindowOfTheHeaderSizeShowsFramesUntilClosed)
{
    const std::string title = "Lumeno loop test " + std::to_string(getpid());
    Start(SmallGame(title).Write((m_dir / "game.win").string()));
    const std::string report = WaitForViewableWindow(title);
    ASSERT_FALSE(report.empty()) << Output();
    EXPECT_EQ(Field(report, "Width: "), kWidth) << report;
    EXPECT_EQ(Field(report, "Height: "), kHeight) << report;
    // Still running: the loop keeps presenting until the close request arrives.
    ASSERT_EQ(waitpid(m_pid, nullptr, WNOHANG), 0) << Output();
    EXPECT_EQ(Close(), 0) << Output();
    const std::string output = Output();
    const size_t ready = output.find("loop game ready\n");
    const size_t loop = output.find("Entering main loop.\n");
    const size_t end = output.find("###game_end###254\n");
    ASSERT_NE(ready, std::string::npos) << output;
    ASSERT_NE(loop, std::string::npos) << output;
    ASSERT_NE(end, std::string::npos) << output;
    EXPECT_LT(ready, loop);
    EXPECT_LT(loop, end);
}

} // namespace
