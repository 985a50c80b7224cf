// The "Interaction.." built-ins: keyboard and mouse queries over the input state, the key
// map, clears, the window caption, and the dialogs as a run without a display answers them.
#include "input/interaction_builtins.h"

#include "../platform/builtin_call_fixture.h"
#include "../platform/capture_console.h"
#include "../vm/collect_at_exit.h"
#include "input/input_lifecycle.h"
#include "input/input_state.h"
#include "input/window_input.h"
#include "os/os_keys.h"
#include "runtime/gen8.h"
#include "runtime/run_settings.h"
#include "runtime/window_services.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <gtest/gtest.h>

namespace {

// Calls the built-ins by name through the function table and feeds key, button and wheel events
// straight to the input layer. An event shows in a query only after IO_Update, so the tests go
// event, update, question, while the clears act at once. SetUp chooses a run without a display,
// registers the built-ins as for a newer game and runs one update, so each test starts idle. The
// table and the game header are global, and TearDown resets both.
class InteractionTest : public BuiltinCallTest
{
  protected:
    void SetUp() override
    {
        BuiltinCallTest::SetUp();
        g_Headless = true;
        Error_SetVariableTablesLoaded(true);
        Register(true);
        IO_Init();
        IO_Update();
    }
    void TearDown() override
    {
        Function_FreeTable();
        g_GameHeader = SHeaderChunk{};
        BuiltinCallTest::TearDown();
    }

    // Frees the old rows first, so a name registered for the earlier header cannot still be found.
    // Only the version field is changed, so other header fields set by a test beforehand stay in
    // force.
    static void Register(bool version2)
    {
        Function_FreeTable();
        g_GameHeader.majorVersion2 = version2;
        Interaction_RegisterBuiltins();
    }
};

TEST_F(InteractionTest, KeyboardChecksTakeTheNoKeyAndAnyKeyCodes)
{
    struct SCase
    {
        double key, idle, heldA;
    };
    // Code 0 asks for no key and 1 for any key, so pressing A swaps them: 0 goes from 1 to 0, and
    // 1 from 0 to 1. The codes 300 and -5 name no key and answer 0 in both states.
    const SCase cases[] = {{0, 1, 0}, {1, 0, 1}, {kVkA, 0, 1}, {kVkA + 1, 0, 0}, {300, 0, 0}, {-5, 0, 0}};
    for (const SCase& c : cases)
        EXPECT_EQ(Real("keyboard_check", {N(c.key)}), c.idle) << c.key;
    IO_OnKeyDown(kVkA, false);
    IO_Update();
    for (const SCase& c : cases) {
        EXPECT_EQ(Real("keyboard_check", {N(c.key)}), c.heldA) << c.key;
        EXPECT_EQ(Real("keyboard_check_pressed", {N(c.key)}), c.heldA) << c.key;
        // Nothing was released in this update, so the answers equal the idle ones, including 1 for
        // the no-key code.
        EXPECT_EQ(Real("keyboard_check_released", {N(c.key)}), c.idle) << c.key;
    }
}

TEST_F(InteractionTest, MouseChecksCountTheExtraButtons)
{
    EXPECT_EQ(Real("mouse_check_button", {N(0)}), 1);
    IO_OnMouseButtonDown(5, 0, 0);
    IO_Update();
    // For the mouse -1 means any button and 0 means none, so one held button turns the first true
    // and the second false.
    EXPECT_EQ(Real("mouse_check_button", {N(-1)}), 1);
    EXPECT_EQ(Real("mouse_check_button", {N(0)}), 0);
    EXPECT_EQ(Real("mouse_check_button", {N(5)}), 1);
    EXPECT_EQ(Real("mouse_check_button_pressed", {N(-1)}), 1);
    EXPECT_EQ(Real("mouse_check_button", {N(6)}), 0);
    EXPECT_TRUE(F_MouseCheckButton(0, 4)); // other devices: nothing held there
    Call("mouse_clear", {N(-1)});
    EXPECT_EQ(Real("mouse_check_button", {N(5)}), 0);
    IO_OnMouseWheelDown();
    IO_Update();
    EXPECT_EQ(Real("mouse_wheel_down"), 1);
    EXPECT_EQ(Real("mouse_wheel_up"), 0);
}

TEST_F(InteractionTest, AfterIoClearAHeldKeyWaitsForItsNextKeyDown)
{
    IO_OnKeyDown(kVkA, false);
    IO_Update();
    Call("io_clear");
    EXPECT_EQ(Real("keyboard_check", {N(kVkA)}), 0);
    // No key-up has arrived, yet an update alone must not bring the key back; only another
    // key-down does.
    IO_Update();
    EXPECT_EQ(Real("keyboard_check", {N(kVkA)}), 0);
    IO_OnKeyDown(kVkA, true); // the held key's auto-repeat
    IO_Update();
    EXPECT_EQ(Real("keyboard_check", {N(kVkA)}), 1);
    // The repeat makes the key held again but is no new press.
    EXPECT_EQ(Real("keyboard_check_pressed", {N(kVkA)}), 0);
    Call("keyboard_clear", {N(kVkA)});
    EXPECT_EQ(Real("keyboard_check", {N(kVkA)}), 0);
}

TEST_F(InteractionTest, TheKeyMapAcceptsAnyTargetAndAnswersOtherKeysUnchanged)
{
    Call("keyboard_set_map", {N(kVkA), N(-1)});
    EXPECT_EQ(Real("keyboard_get_map", {N(kVkA)}), -1);
    // A code outside the key range is answered with itself, like a key that has no mapping.
    EXPECT_EQ(Real("keyboard_get_map", {N(300)}), 300);
    IO_OnKeyDown(kVkA, false);
    IO_Update();
    // Code 1 asks for any key, so a key mapped to -1 is missing even from that question.
    EXPECT_EQ(Real("keyboard_check", {N(1)}), 0); // A is hidden
    Call("keyboard_unset_map");
    EXPECT_EQ(Real("keyboard_get_map", {N(kVkA)}), kVkA);
}

TEST_F(InteractionTest, VirtualKeyboardBuiltInsExistOnlyForNewerGames)
{
    int32_t id = -1;
    EXPECT_TRUE(Function_Find("keyboard_virtual_show", &id));
    Register(false);
    EXPECT_FALSE(Function_Find("keyboard_virtual_show", &id));
    EXPECT_FALSE(Function_Find("keyboard_virtual_height", &id));
    EXPECT_TRUE(Function_Find("keyboard_check", &id));
}

TEST_F(InteractionTest, TheCaptionIsTheGamesNameOrTheEnginesOwn)
{
    EXPECT_STREQ(Window_GetCaption(), "Made with Varnix");
    g_GameHeader.hasDisplayName = true;
    g_GameHeader.displayName = "Space Rocks";
    // The name is put in the header before registering again, and Register leaves it alone.
    Register(true);
    EXPECT_STREQ(Window_GetCaption(), "Space Rocks");
}

TEST_F(InteractionTest, InfoBuiltInsAreReportedAsUnsupported)
{
    IO_OnKeyDown(kVkA, false);
    IO_Update();
    CCaptureConsole debug(g_DebugConsole);
    Call("show_info");
    EXPECT_EQ(Real("load_info", {Str("f")}), 0);
    EXPECT_EQ(debug.m_text, "show_info(str) not supported\nload_info(str) not supported\n");
    EXPECT_EQ(Real("keyboard_check", {N(kVkA)}), 0); // show_info cleared the input
}

TEST_F(InteractionTest, ShowErrorRaisesItsTextLiterally)
{
    // The text looks like a format string; finding "%d" unchanged shows that it was never used as
    // one.
    const std::string message = ErrorOf("show_error", {Str("bad %d value"), N(0)});
    EXPECT_NE(message.find("bad %d value"), std::string::npos) << message;
}

TEST_F(InteractionTest, WithoutADisplayDialogsGiveTheirDefaultAnswers)
{
    struct SCase
    {
        const char* typed;
        double number;
    };
    // The longest leading number counts, after blanks: "  -2.5e1x" gives -2.5 * 10 = -25. An
    // exponent without digits is dropped, so "3e" is 3, and text with no number in front, "inf"
    // included, gives 0.
    const SCase cases[] = {{"12abc", 12}, {"abc", 0},  {"1e3", 1000}, {"  -2.5e1x", -25},
                           {"inf", 0},    {".5", 0.5}, {"+7", 7},     {"3e", 3}};
    for (const SCase& c : cases)
        EXPECT_EQ(Real("get_integer", {Str("How many?"), Str(c.typed)}), c.number) << c.typed;
    // A default that is already a number is answered as it is, with no text to parse.
    EXPECT_EQ(Real("get_integer", {Str("How many?"), N(42)}), 42);
    EXPECT_EQ(Text("get_string", {Str("Name?"), Str("Ada")}), "Ada");
    EXPECT_EQ(Real("show_question", {Str("Sure?")}), 1);
    CCaptureConsole output(g_OutputConsole);
    Call("show_message", {N(5)});
    EXPECT_EQ(Text("get_open_filename", {Str("Text|*.txt"), Str("a.txt")}), "<no text>"); // cancelled
    EXPECT_EQ(Text("get_save_filename_ext", {Str("Text|*.txt"), Str("a.txt"), Str(""), Str("Save")}),
              "<no text>");
}

TEST_F(InteractionTest, ArgumentlessCallsOfTheDoubleClickSettingAreHarmless)
{
    // Nothing is compared: the test passes when the calls return, the one without arguments
    // included.
    Call("device_mouse_dbclick_enable");
    Call("device_mouse_dbclick_enable", {N(1)});
    Call("browser_input_capture", {N(1)});
    Call("keyboard_set_numlock", {N(1)});
}

} // namespace
