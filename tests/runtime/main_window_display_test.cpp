// The main window and its procedure: closing, key and mouse messages, touch pointers,
// size messages and the size the window is created with.
#include "runtime/main_window.h"

#include "../platform/capture_console.h"
#include "gfx/graphics_device.h"
#include "input/input_state.h"
#include "os/os_keys.h"
#include "os/os_window.h"
#include "runtime/gen8.h"
#include "runtime/launch_block.h"
#include "runtime/run_timing.h"
#include "runtime/startup.h"
#include "runtime/window_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Feeds Window_Proc message codes with hand-packed parameters, as the platform would, and checks
// what each leaves in the shared state: pending and current input, the touch table, the shared
// launch block, the quit flag and the display-reset countdown. Pointer builds the position
// parameter, x in the low 16 bits and y in the next 16, so Pointer(-5, 17) is 0x0011FFFB and the
// sign survives only if the receiver reads 16-bit signed halves. Size messages reuse it for width
// and height. The window size calculation is tested apart, on plain numbers.
int64_t Pointer(int x, int y)
{
    return int64_t(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
}

// Gives each test cleared input, an empty touch table and a running game. The launch block, the
// game header and the capture count are not reset here, so a test that depends on them sets them
// first or brings them back itself.
class MainWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_saved = g_OutputConsole;
        // The recorder is a member, so it outlives the test body, and TearDown puts the old
        // console back before it is destroyed.
        g_OutputConsole = &output;
        IO_ResetState();
        std::memset(g_TouchTable, 0, sizeof g_TouchTable);
        g_RunState = 1;
        g_DisplayResetCountdown = 0;
    }

    void TearDown() override
    {
        // Without this, a quit left by a test that never pumps would end the first pump of a later
        // test.
        Window_PumpMessages(); // takes a posted quit
        g_OutputConsole = m_saved;
    }

    CRecordingConsole output;

  private:
    tagIConsole* m_saved = nullptr;
};

TEST_F(MainWindowTest, CloseReportsTheGameEndAndQuits)
{
    Window_Proc(kWmClose, 0, 0);
    EXPECT_EQ(output.m_text, "###game_end###254\n");
    EXPECT_TRUE(Window_QuitPosted());
    // False means the quit was taken; the run state is checked after this call because the main
    // loop stops on it.
    EXPECT_FALSE(Window_PumpMessages());
    EXPECT_EQ(g_RunState, 0);
    EXPECT_FALSE(Window_QuitPosted()); // the quit is taken once
}

TEST_F(MainWindowTest, AltF4ClosesWhilePlainF4IsAKeyPress)
{
    Window_Proc(kWmKeyDown, kVkF4, 1);
    EXPECT_TRUE(g_InputState.pending.keyDown[kVkF4]);
    EXPECT_EQ(output.m_text, "");
    // Bit 29 of a key message says Alt is held; the low bits are the repeat count, here 1.
    Window_Proc(kWmSysKeyDown, kVkF4, 1 | (1 << 29));
    EXPECT_EQ(output.m_text, "###game_end###254\n");
}

TEST_F(MainWindowTest, AltAndControlAlsoRecordTheirSide)
{
    struct SCase
    {
        uint32_t message;
        int key;
        bool extended;
        int side;
    };
    const SCase cases[] = {
        {kWmSysKeyDown, kVkAlt, false, kVkLAlt},
        {kWmSysKeyDown, kVkAlt, true, kVkRAlt},
        {kWmKeyDown, kVkControl, false, kVkLControl},
        {kWmKeyDown, kVkControl, true, kVkRControl},
    };
    for (const SCase& c : cases) {
        IO_ResetState();
        // Bit 24 marks an extended key, which for Alt and Control means the right-hand one.
        Window_Proc(c.message, uint64_t(c.key), 1 | (c.extended ? int64_t(1) << 24 : 0));
        EXPECT_TRUE(g_InputState.pending.keyDown[c.key]) << "key " << c.key;
        EXPECT_TRUE(g_InputState.pending.keyDown[c.side]) << "side " << c.side;
        // Each key-up code is its key-down code plus 1, for the plain and the system pair alike.
        Window_Proc(c.message + 1, uint64_t(c.key), c.extended ? int64_t(1) << 24 : 0);
        EXPECT_FALSE(g_InputState.pending.keyDown[c.side]) << "side " << c.side;
    }
}

TEST_F(MainWindowTest, MouseCaptureLastsUntilTheLastButtonIsReleased)
{
    Window_Proc(kWmLButtonDown, 0, Pointer(3, 4));
    Window_Proc(kWmRButtonDown, 0, Pointer(3, 4));
    EXPECT_EQ(Window_CaptureCount(), 2);
    EXPECT_TRUE(g_InputState.pending.mouseDown[1]);
    Window_Proc(kWmLButtonUp, 0, Pointer(3, 4));
    EXPECT_EQ(Window_CaptureCount(), 1);
    Window_Proc(kWmRButtonUp, 0, Pointer(3, 4));
    // This second release has no matching press, so a bare decrement would take the count to -1.
    Window_Proc(kWmRButtonUp, 0, Pointer(3, 4));
    EXPECT_EQ(Window_CaptureCount(), 0); // never below 0
    EXPECT_FALSE(g_InputState.pending.mouseDown[0]);
}

TEST_F(MainWindowTest, WheelAndMousePositionReachTheInputState)
{
    Window_Proc(kWmMouseWheel, 0, 0);
    EXPECT_FALSE(g_InputState.pending.wheelUp || g_InputState.pending.wheelDown);
    // The wheel distance is a signed 16-bit value in the upper half of the low 32 bits; 120 is one
    // notch, and -240 travels as 0xFF10.
    Window_Proc(kWmMouseWheel, uint64_t(uint16_t(120)) << 16, 0);
    EXPECT_TRUE(g_InputState.pending.wheelUp);
    Window_Proc(kWmMouseWheel, uint64_t(uint16_t(int16_t(-240))) << 16, 0);
    EXPECT_TRUE(g_InputState.pending.wheelDown);
    Window_Proc(kWmMouseMove, 0, Pointer(-5, 17));
    EXPECT_EQ(g_InputState.pending.mouseX, -5);
    EXPECT_EQ(g_InputState.pending.mouseY, 17);
}

TEST_F(MainWindowTest, TouchPointersFillTheTableAfterTheMouseAndMirrorTheFirstNine)
{
    // Eleven pointers go past the nine that are mirrored; ids 1 to 11 land in the entries of the
    // same number because entry 0 is kept for the mouse.
    for (int id = 1; id <= 11; id++)
        Window_Proc(kWmPointerDown, uint64_t(id), Pointer(id * 10, id));
    EXPECT_EQ(g_TouchTable[0].state, 0u) << "the mouse's entry";
    EXPECT_EQ(g_TouchTable[1].state, 0x80000003u);
    EXPECT_EQ(g_InputState.current.deviceX[9], 90);
    EXPECT_EQ(g_InputState.current.contact[9], 1);
    EXPECT_EQ(g_TouchTable[11].id, 11);
    EXPECT_EQ(g_TouchTable[11].x, 110);
    Window_Proc(kWmPointerUpdate, 3, Pointer(7, 8));
    // A move keeps the top bit and bit 1 of the state but drops bit 0, which was set by the press.
    EXPECT_EQ(g_TouchTable[3].state, 0x80000002u);
    EXPECT_EQ(g_InputState.current.deviceX[3], 7);
    Window_Proc(kWmPointerUp, 3, Pointer(7, 8));
    EXPECT_EQ(g_TouchTable[3].state, 0u);
    EXPECT_EQ(g_InputState.current.contact[3], 0);
    Window_Proc(kWmPointerUp, 99, Pointer(0, 0)); // unknown pointer: nothing changes

    // Ten earlier pointers are still down and entry 0 is reserved, so kTouchEntries more cannot
    // all fit; the last one must be dropped, not written over a held pointer.
    for (int id = 100; id < 100 + kTouchEntries; id++)
        Window_Proc(kWmPointerDown, uint64_t(id), Pointer(1, 1));
    for (const STouchEntry& e : g_TouchTable)
        EXPECT_NE(e.id, 100 + kTouchEntries - 1); // no free entry was left for it
}

TEST_F(MainWindowTest, AltEnterTogglesFullScreen)
{
    g_SharedBlock->fullscreen = 0;
    // Alt+Enter arrives as a key-menu system command whose parameter is the character 0x0D,
    // carriage return.
    Window_Proc(kWmSysCommand, kScKeyMenu, 0x0D);
    EXPECT_EQ(g_SharedBlock->fullscreen, 1);
    EXPECT_EQ(g_DisplayResetCountdown, 10);
    Window_Proc(kWmSysCommand, kScKeyMenu, 0x0D);
    EXPECT_EQ(g_SharedBlock->fullscreen, 0);
}

TEST(MainWindowSize, LargeHeaderSizeShrinksToTheScreenKeepingItsAspect)
{
    struct SCase
    {
        int w, h;
        uint32_t flags;
        bool wallpaper;
        int wantW, wantH;
    };
    // The usable height 1052 is 1080 - 20 - 2 * 4; borderless and wallpaper windows get the full
    // 1080. With the aspect kept, 1920 * 1052 / 1440 is 1402.67, cut to 1402. Without it each side
    // is limited alone, so 800 x 2000 keeps its width.
    const SCase cases[] = {
        // 4000 x 3000 -> 1920 x 1440 -> height to the usable 1052, width scaled with it.
        {4000, 3000, kInfoKeepAspect, false, 1402, 1052},
        {4000, 3000, 0, false, 1920, 1052},
        {4000, 3000, kInfoKeepAspect | kInfoBorderless, false, 1440, 1080},
        {800, 2000, 0, true, 800, 1080},
        {640, 480, kInfoKeepAspect, false, 640, 480},
    };
    for (const SCase& c : cases) {
        int w = c.w, h = c.h;
        Window_ComputeSize(&w, &h, c.flags, 1920, 1080, 20, 4, c.wallpaper);
        EXPECT_EQ(w, c.wantW) << c.w << " x " << c.h << " flags " << c.flags;
        EXPECT_EQ(h, c.wantH) << c.w << " x " << c.h << " flags " << c.flags;
    }
}

TEST_F(MainWindowTest, CreatedWindowRecordsItselfAndIgnoresItsFirstSizeMessage)
{
    // The style and caption come from the header, so it must be filled in before the window is
    // created.
    g_GameHeader.windowFlags = kInfoResizable;
    g_GameHeader.hasDisplayName = true;
    g_GameHeader.displayName = "Window Test";
    Window_Create(200, 150);
    ASSERT_TRUE(OsWindow_Exists());
    EXPECT_EQ(g_SharedBlock->clientWidth, 200);
    EXPECT_EQ(g_SharedBlock->clientHeight, 150);
    EXPECT_EQ(g_SharedBlock->window, OsWindow_Id());
    EXPECT_EQ(g_SharedBlock->windowedStyle, kStyleWindowedResizable);
    EXPECT_TRUE(g_WindowNotShown);
    EXPECT_STREQ(Window_GetCaption(), "Window Test");

    Window_Proc(kWmSize, kSizeRestored, Pointer(200, 150));
    EXPECT_EQ(g_DisplayResetCountdown, 0);
    EXPECT_FALSE(GR_D3D_HasPendingWindowSize());
    // The same message as before now counts, which shows that the first is skipped for being first
    // and not for its size.
    Window_Proc(kWmSize, kSizeRestored, Pointer(200, 150));
    EXPECT_EQ(g_DisplayResetCountdown, 10);
    EXPECT_TRUE(GR_D3D_HasPendingWindowSize());

    // A user resize is one size-move: the size messages inside it wait for its end.
    g_DisplayResetCountdown = 0;
    // The sizing message opens the size-move; from here the countdown stays at 0 until the exit
    // message starts it at 10.
    Window_Proc(kWmSizing, 0, 0);
    Window_Proc(kWmSize, kSizeRestored, Pointer(300, 200));
    EXPECT_EQ(g_DisplayResetCountdown, 0);
    Window_Proc(kWmExitSizeMove, 0, 0);
    EXPECT_EQ(g_DisplayResetCountdown, 10);
    Window_Destroy();
    EXPECT_FALSE(OsWindow_Exists());
}

TEST_F(MainWindowTest, FocusMessagesKeepTheFocusByte)
{
    Window_Proc(kWmKillFocus, 0, 0);
    EXPECT_EQ(g_SharedBlock->focus, 0);
    Window_Proc(kWmSetFocus, 0, 0);
    EXPECT_EQ(g_SharedBlock->focus, 1);
    // A zero parameter means the application is being deactivated; focus was set to 1 just before
    // so that the change shows.
    Window_Proc(kWmActivateApp, 0, 0);
    EXPECT_EQ(g_SharedBlock->focus, 0);
}

} // namespace
