// The "Gamepad.." built-ins: range rules for pad indices, the setters' errors, mappings and
// GUIDs as texts, and the option built-ins, which always fail on this system.
#include "pads_fixture.h"

#include "../vm/collect_at_exit.h"

#include "value/ref_string.h"
#include "vm/function_table.h"
#include "vm/vm_error.h"

#include <gtest/gtest.h>

namespace {

// Calls the gamepad built-ins by name, as a game would, and checks their return values, error
// texts and console output. SetUp builds on the pad fixture and registers the built-ins in an
// emptied function table, which also fills the mapping database, so tests that list mappings must
// clear it first. Most tests work on slots with no pad attached, since settings and mappings are
// kept per slot regardless. The last test attaches a virtual pad, announces it with DeviceChange
// and needs a Frame before its input can be read.
class GamepadBuiltinsTest : public PadsTest
{
  protected:
    void SetUp() override
    {
        PadsTest::SetUp();
        Error_SetVariableTablesLoaded(true);
        Function_FreeTable();
        // Holds back whatever registration prints; the capture ends with SetUp, so tests that
        // check output create their own.
        CCaptureConsole output(g_OutputConsole);
        Gamepad_RegisterBuiltins(); // also fills the mapping database
        XInput_Init();
    }
    void TearDown() override
    {
        Function_FreeTable();
        PadsTest::TearDown();
    }
};

TEST_F(GamepadBuiltinsTest, PadIndicesOutsideTheTableAnswerZeroAndNeverRaise)
{
    EXPECT_EQ(Real("gamepad_get_device_count", {}), 12);
    EXPECT_EQ(Real("gamepad_is_supported", {}), 1);
    // The table has slots 0 to 11, so -1 and 12 are the nearest indices outside it.
    for (double pad : {-1.0, 12.0, 99.0}) {
        EXPECT_EQ(Real("gamepad_is_connected", {N(pad)}), 0) << pad;
        EXPECT_EQ(Real("gamepad_button_value", {N(pad), N(32769)}), 0) << pad;
        EXPECT_EQ(Real("gamepad_axis_count", {N(pad)}), 0) << pad;
        EXPECT_EQ(Text("gamepad_get_description", {N(pad)}), "<no text>") << pad;
        // The threshold 7 is out of range too, but a bad pad index ends the call before that can
        // raise an error.
        EXPECT_EQ(ErrorOf("gamepad_set_button_threshold", {N(pad), N(7)}), "<no error>") << pad;
        // The two text built-ins answer with a message here instead of 0.
        EXPECT_EQ(Text("gamepad_get_mapping", {N(pad)}), "device index out of range") << pad;
        EXPECT_EQ(Text("gamepad_get_guid", {N(pad)}), "device index out of range") << pad;
    }
}

TEST_F(GamepadBuiltinsTest, ThresholdAndDeadZoneAcceptOnlyZeroToOne)
{
    EXPECT_NE(ErrorOf("gamepad_set_axis_deadzone", {N(0), N(1.5)})
                  .find("Axis dead zone is outside the accepted range"),
              std::string::npos);
    EXPECT_NE(ErrorOf("gamepad_set_button_threshold", {N(1), N(-0.1)})
                  .find("Button threshold is outside the accepted range"),
              std::string::npos);
    // The refused 1.5 has left the dead zone as it was.
    EXPECT_EQ(Real("gamepad_get_axis_deadzone", {N(0)}), 0);
    // Both ends of the range are accepted: 1 here and 0 below. The setter itself returns 0, so the
    // value is read back separately.
    EXPECT_EQ(Real("gamepad_set_axis_deadzone", {N(0), N(1)}), 0);
    EXPECT_EQ(Real("gamepad_get_axis_deadzone", {N(0)}), 1);
    Call("gamepad_set_axis_deadzone", {N(0), N(0)});
    EXPECT_EQ(Real("gamepad_get_axis_deadzone", {N(0)}), 0);
    Call("gamepad_set_button_threshold", {N(2), N(0.25)});
    EXPECT_EQ(Real("gamepad_get_button_threshold", {N(2)}), 0.25);
    // Thresholds belong to one pad: pad 3 still has the default 0.5 after pad 2 was set to 0.25.
    EXPECT_EQ(Real("gamepad_get_button_threshold", {N(3)}), 0.5);
}

TEST_F(GamepadBuiltinsTest, MappingsAndGuidsReadAsText)
{
    EXPECT_EQ(Text("gamepad_get_guid", {N(0)}), "none");
    EXPECT_EQ(Text("gamepad_get_mapping", {N(5)}), "no mapping");
    // The mapping is stored parsed and written anew when read: the platform is filled in, the "~"
    // is lost and a comma ends the line.
    Call("gamepad_test_mapping", {N(5), Str("abc,Test pad,a:b1,lefty:a3~")});
    EXPECT_EQ(Text("gamepad_get_mapping", {N(5)}), "abc,Test pad,platform:linux,a:b1,lefty:a3,");
    Call("gamepad_remove_mapping", {N(5)});
    EXPECT_EQ(Text("gamepad_get_mapping", {N(5)}), "no mapping");
    // A text that does not parse leaves the slot without a mapping.
    Call("gamepad_test_mapping", {N(5), Str("not a mapping")});
    EXPECT_EQ(Text("gamepad_get_mapping", {N(5)}), "no mapping");
}

TEST_F(GamepadBuiltinsTest, HardwareMappingsListNewestFirst)
{
    // Drops the lines that registration loaded, so the list holds only what this test adds.
    GamepadMapping_FreeAll();
    EXPECT_EQ(Text("gamepad_get_hardware_mappings", {}), "");
    Call("gamepad_add_hardware_mapping_from_string", {Str("g1,One,a:b0")});
    Call("gamepad_add_hardware_mapping_from_string", {Str("g2,Two,platform:windows")});
    // "windows" comes back as "Windows", and the line without a platform gets this system's.
    EXPECT_EQ(Text("gamepad_get_hardware_mappings", {}),
              "g2,Two,platform:Windows,\ng1,One,platform:linux,a:b0,\n");
    CCaptureConsole output(g_OutputConsole);
    Call("gamepad_add_hardware_mapping_from_string", {Str("broken")});
    EXPECT_EQ(output.m_text, "Unable to parse mapping string - broken\n");
    EXPECT_EQ(Real("gamepad_add_hardware_mapping_from_file", {Str("nowhere.txt")}), 0);
    Write(Save("pads.txt"), "g3,Three,\n");
    // The file built-in returns the number of mappings added, and 0 for a file it cannot find.
    EXPECT_EQ(Real("gamepad_add_hardware_mapping_from_file", {Str("pads.txt")}), 1);
}

TEST_F(GamepadBuiltinsTest, VibrationIsClampedAndColourChangesNothing)
{
    // Strengths are clamped to 0 to 1 without an error: 2 becomes 1 and -1 becomes 0.
    EXPECT_EQ(Real("gamepad_set_vibration", {N(0), N(2), N(-1)}), 0);
    EXPECT_EQ(Gamepad_Get(0)->GetVibrationLeft(), 1.0f);
    EXPECT_EQ(Gamepad_Get(0)->GetVibrationRight(), 0.0f);
    EXPECT_EQ(Real("gamepad_set_colour", {N(0), N(255)}), 0);
    // Pad 40 does not exist, and the call still returns 0 without raising.
    EXPECT_EQ(Real("gamepad_set_color", {N(40), N(255)}), 0);
}

TEST_F(GamepadBuiltinsTest, NoPadHasOptions)
{
    CCaptureConsole output(g_OutputConsole);
    RValue got = Call("gamepad_get_option", {N(0), Str("x")});
    EXPECT_EQ(RValue_Kind(got), VALUE_UNDEFINED);
    RValue set = Call("gamepad_set_option", {N(1), Str("rumble"), N(1)});
    EXPECT_EQ(RValue_Kind(set), VALUE_BOOL);
    EXPECT_EQ(set.real, 0.0);
    Call("gamepad_set_option", {N(2), N(5), N(1)}); // a key that is no string names nothing
    // One line per failed call, in call order; a failed get returns undefined, a failed set
    // returns false.
    EXPECT_EQ(output.m_text, "Could not get option 'x' for gamepad 0.\n"
                             "Failed to set option 'rumble' for gamepad 1.\n"
                             "Failed to set option '(null)' for gamepad 2.\n");
}

TEST_F(GamepadBuiltinsTest, ConnectedPadsAnswerThroughTheStandardCodes)
{
    const int pad = m_pads.AttachXbox();
    DeviceChange();
    m_pads.SetStandardAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    m_pads.SetStandardButton(pad, SDL_CONTROLLER_BUTTON_X, true);
    Frame();
    EXPECT_EQ(Real("gamepad_is_connected", {N(0)}), 1);
    EXPECT_EQ(Text("gamepad_get_description", {N(0)}), "XInput STANDARD GAMEPAD");
    EXPECT_EQ(Real("gamepad_button_count", {N(0)}), 16);
    // A fully pulled trigger reads 255/256 = 0.99609375, not 1.
    EXPECT_EQ(Real("gamepad_button_value", {N(0), N(32776)}), 0.99609375);
    EXPECT_EQ(Real("gamepad_button_check", {N(0), N(32771)}), 1);
    // The button went down before the first Frame, so that frame counts as the press.
    EXPECT_EQ(Real("gamepad_button_check_pressed", {N(0), N(32771)}), 1);
    EXPECT_EQ(Real("gamepad_button_check_released", {N(0), N(32771)}), 0);
    EXPECT_EQ(Real("gamepad_axis_value", {N(0), N(32788)}), 0);
    EXPECT_EQ(Real("gamepad_hat_count", {N(0)}), 0);
    EXPECT_EQ(Real("gamepad_hat_value", {N(0), N(0)}), 0);
}

} // namespace
