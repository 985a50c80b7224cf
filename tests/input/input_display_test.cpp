// Input end to end in a game started in this process on a real window: keys typed through
// the X server's test extension (xdotool), and gamepads made as SDL virtual joysticks
// before the game starts. The window is given the input focus first, as a player's would
// have it.
#include "../os/virtual_pads.h"
#include "input/gamepad.h"
#include "input/input_state.h"
#include "os/os_keyboard.h"
#include "os/os_keys.h"
#include "window_game_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

class PlayerInputTest : public WindowGameTest
{
  protected:
    CVirtualPads m_pads; // goes after the game has shut down
};

TEST_F(PlayerInputTest, ATypedKeyIsPressedInOneFrameAndTypesText)
{
    StartGame(TestGame());
    Focus();
    int pressedFrames = 0;
    Xdotool("key a");
    ASSERT_TRUE(FramesUntil([&] {
        pressedFrames += IO_KeyCheckPressed(kVkA) ? 1 : 0;
        return IO_KeyCheckReleased(kVkA);
    }));
    for (int i = 0; i < 5; ++i) {
        Frame();
        pressedFrames += IO_KeyCheckPressed(kVkA) ? 1 : 0;
    }
    EXPECT_EQ(pressedFrames, 1);

    IO_ClearKeyboardString();
    Xdotool("type ab");
    Xdotool("key BackSpace");
    EXPECT_TRUE(FramesUntil([] { return IO_GetLastChar() == 8; }));
    EXPECT_STREQ(IO_GetKeyboardString(), "a");
    Xdotool("key Return");
    EXPECT_TRUE(FramesUntil([] { return IO_GetLastChar() == 13; }));
    EXPECT_STREQ(IO_GetKeyboardString(), "a");
}

TEST_F(PlayerInputTest, TheSidesOfShiftComeFromTheKeyboard)
{
    StartGame(TestGame());
    Focus();
    Xdotool("keydown Shift_L");
    ASSERT_TRUE(FramesUntil([] { return IO_KeyCheck(kVkShift); }));
    Frame();
    EXPECT_TRUE(IO_KeyCheck(kVkLShift));
    EXPECT_FALSE(IO_KeyCheck(kVkRShift));
    Xdotool("keyup Shift_L");
    ASSERT_TRUE(FramesUntil([] { return !IO_KeyCheck(kVkLShift); }));
    // A map that hides the Shift key hides its sides too.
    IO_SetKeyMap(kVkShift, 300);
    Xdotool("keydown Shift_L");
    ASSERT_TRUE(FramesUntil([] { return OsKeyboard_IsKeyDown(kVkLShift); }));
    Frame();
    EXPECT_FALSE(IO_KeyCheck(kVkShift));
    EXPECT_FALSE(IO_KeyCheck(kVkLShift));
    Xdotool("keyup Shift_L");
}

TEST_F(PlayerInputTest, GamepadsReachTheGamesBuiltIns)
{
    CVirtualPads& pads = m_pads;
    const int xbox = pads.AttachXbox();
    const int generic = pads.AttachGeneric(0x1234, 0x5678, 4, 8, 1);
    std::string line = pads.Guid(generic);
    line.replace(4, 4, "0000");
    line += ",Bundled pad,platform:Linux,a:b0,b:b1,lefttrigger:a2,leftx:a0,lefty:a1\n";
    // The system events reach the game through the step's async pass; it prints each one's
    // kind and pad.
    const std::string printKey = "conv.s.v\npush.v builtin.async_load\ncall.i ds_map_find_value 2\n"
                                 "call.i show_debug_message 1\npopz.v\n";
    TestGame game;
    game.Object("o_pads", {{EEvent::Other, 75,
                            "push.s \"event_type\"\n" + printKey + "push.s \"pad_index\"\n" + printKey}});
    game.Room("r0", {{"o_pads"}});
    game.Header().displayName = kTitle;
    CCaptureConsole output(g_OutputConsole); // from the start: pads already there are announced then
    Start(game, {{"gamecontrollerdb.txt", std::vector<uint8_t>(line.begin(), line.end())}});
    Frame();
    Focus();
    EXPECT_EQ(Real("gamepad_is_connected", {RValue_MakeReal(0)}), 1);
    pads.SetStandardAxis(xbox, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    pads.SetStandardAxis(xbox, SDL_CONTROLLER_AXIS_LEFTY, -20000);
    pads.SetAxis(generic, 2, 16383);
    ASSERT_TRUE(FramesUntil([&] { return Real("gamepad_is_connected", {RValue_MakeReal(4)}) == 1; }));
    ASSERT_TRUE(FramesUntil([&] {
        return Real("gamepad_button_value", {RValue_MakeReal(0), RValue_MakeReal(32775)}) > 0;
    }));
    EXPECT_EQ(Real("gamepad_button_value", {RValue_MakeReal(0), RValue_MakeReal(32775)}), 0.99609375);
    EXPECT_LT(Real("gamepad_axis_value", {RValue_MakeReal(0), RValue_MakeReal(32786)}), 0);
    EXPECT_EQ(Text("gamepad_get_guid", {RValue_MakeReal(4)}), pads.Guid(generic));
    EXPECT_EQ(Text("gamepad_get_description", {RValue_MakeReal(4)}), "Bundled pad");
    EXPECT_NEAR(Real("gamepad_button_value", {RValue_MakeReal(4), RValue_MakeReal(32775)}), (0.5 + 1) / 2,
                0.001);

    pads.Detach(xbox);
    ASSERT_TRUE(FramesUntil([&] { return Real("gamepad_is_connected", {RValue_MakeReal(0)}) == 0; }));
    std::vector<std::string> events;
    std::istringstream printed(output.m_text);
    for (std::string type, pad; std::getline(printed, type);)
        if (type.rfind("gamepad", 0) == 0 && std::getline(printed, pad)) events.push_back(type + " " + pad);
    EXPECT_EQ(events,
              (std::vector<std::string>{"gamepad discovered 0", "gamepad discovered 4", "gamepad lost 0"}));
}

} // namespace
