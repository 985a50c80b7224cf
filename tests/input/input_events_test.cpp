// The step's keyboard, mouse and joystick passes over games from the writer: which events
// run, how often and in what order, for the input a step sees.
#include "../os/virtual_pads.h"
#include "../runtime/game_fixture.h"
#include "input/input_lifecycle.h"
#include "input/input_state.h"
#include "input/window_input.h"
#include "os/os_gamepad.h"
#include "os/os_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Event code that appends "<tag>," to global.log.
std::string Log(const std::string& tag)
{
    // The global is pushed before the tag, so the tag lands at the end: with "A," already logged,
    // Log("B") leaves "A,B,". The log therefore keeps the order in which events ran.
    return "push.v global.log\npush.s \"" + tag + ",\"\nconv.s.v\nadd.v.v\npop.v.v global.log\n";
}

SEventCode Logged(EEvent type, int32_t number, const std::string& tag)
{
    return SEventCode(type, number, Log(tag));
}

// A loaded game with one instance of each of its objects and live input. A test sends window
// messages, and Step() then gives the events they raised as one string, so a single comparison
// covers which ran, how often and in what order.
class InputEventsTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        // The instances go first, while the game whose objects they were made from is still
        // loaded.
        m_instances.Clear();
        TestGame_Free();
    }

    // Loads the game, puts one instance of each object in the room and starts the input.
    void Start(TestGame& game)
    {
        std::string log;
        ASSERT_TRUE(TestGame_Load(game.Build(), &log)) << log;
        Object_BuildEventLists(); // as the game's start does
        m_room.Enter();
        for (int32_t object = 0; object < Object_Count() - 1; ++object) // the last is the engine's own
            m_instances.Make(object);
        // The first update after IO_Init drops whatever was sent before it, so it is spent here
        // and a test's messages count from its first Step().
        IO_Init();
        IO_Update();
        ClearLog();
    }

    static void ClearLog()
    {
        RValue empty = TestGame_String("");
        Variable_SetGlobal(Variable_Find("log"), kWholeValueIndex, &empty);
        RValue_Free(&empty);
    }

    // One step's input passes after the frame's update; what they logged.
    static std::string Step()
    {
        // The log is emptied first, so the result holds this step's events alone. IO_Update must
        // come before the three passes, since it turns the pending messages into the state they
        // read.
        ClearLog();
        IO_Update();
        IO_DispatchKeyboardEvents();
        Joystick_DispatchEvents();
        HandleMouse();
        RValue log = RValue_MakeUnset();
        Variable_GetGlobal(Variable_Find("log"), kWholeValueIndex, &log, false, false);
        // A log that is no longer a string gives a text of its own, so it can't pass for a step in
        // which nothing ran.
        std::string text = RValue_Kind(log) == VALUE_STRING ? log.str->Text() : "<no log>";
        RValue_Free(&log);
        return text;
    }

    CTestRoom m_room;
    CTestInstances m_instances;
};

TEST_F(InputEventsTest, WithoutKeysTheNoKeyEventsRunEveryStep)
{
    TestGame game;
    game.Object("o_keys",
                {Logged(EEvent::Keyboard, 0, "none"), Logged(EEvent::KeyPress, 0, "press none"),
                 Logged(EEvent::KeyRelease, 0, "release none"), Logged(EEvent::Keyboard, 1, "any")});
    Start(game);
    // Number 0 means "no key" for all three event types, and it runs again each step as long as
    // nothing happens. The any-key event, number 1, stays silent.
    EXPECT_EQ(Step(), "none,press none,release none,");
    EXPECT_EQ(Step(), "none,press none,release none,");
}

TEST_F(InputEventsTest, EachHeldKeyHasItsEventAndTheAnyKeyEventRunsOnce)
{
    TestGame game;
    game.Object("o_keys",
                {Logged(EEvent::Keyboard, kVkA, "A"), Logged(EEvent::Keyboard, kVkA + 1, "B"),
                 Logged(EEvent::Keyboard, 1, "any"), Logged(EEvent::Keyboard, 0, "none"),
                 Logged(EEvent::KeyPress, kVkA, "press A"), Logged(EEvent::KeyPress, 1, "press any")});
    Start(game);
    // B goes down before A, yet A is logged first: keys are visited by code, not by arrival. Each
    // key runs its held event and then its press event, and the any-key events follow once,
    // however many keys are down.
    IO_OnKeyDown(kVkA + 1, false);
    IO_OnKeyDown(kVkA, false);
    EXPECT_EQ(Step(), "A,press A,B,any,press any,");
    // Both keys are still down, but the press belonged to the first step only.
    EXPECT_EQ(Step(), "A,B,any,");
}

TEST_F(InputEventsTest, AKeyPressedAndReleasedBetweenStepsRaisesAllThreeEvents)
{
    TestGame game;
    game.Object("o_keys",
                {Logged(EEvent::Keyboard, kVkA, "A"), Logged(EEvent::KeyPress, kVkA, "press A"),
                 Logged(EEvent::KeyRelease, kVkA, "release A"), Logged(EEvent::KeyRelease, 1, "release any"),
                 Logged(EEvent::KeyRelease, 0, "release none")});
    Start(game);
    // Both messages arrive before one update, so the key counts as held, pressed and released in
    // that step even though it is already up. By the next step nothing is left of it, and the
    // no-key release event runs.
    IO_OnKeyDown(kVkA, false);
    IO_OnKeyUp(kVkA);
    EXPECT_EQ(Step(), "A,press A,release A,release any,");
    EXPECT_EQ(Step(), "release none,");
}

// Keys 0 to 7 have no events of their own; a mapped key raises its target's.
TEST_F(InputEventsTest, KeyEventsFollowTheKeyMap)
{
    TestGame game;
    game.Object("o_keys", {Logged(EEvent::Keyboard, 7, "seven"), Logged(EEvent::Keyboard, kVkA + 2, "C")});
    Start(game);
    IO_SetKeyMap(kVkA, kVkA + 2);
    IO_SetKeyMap(kVkA + 1, 7);
    IO_OnKeyDown(kVkA, false);
    IO_OnKeyDown(kVkA + 1, false);
    EXPECT_EQ(Step(), "C,");
}

TEST_F(InputEventsTest, NewerGamesSeeThePressBeforeTheHeldButton)
{
    // The same click is played under both major versions. In version 1 the held event comes before
    // the press events, from version 2 on after them. The any-button event precedes the button's
    // own press in both.
    for (int32_t major : {1, 2}) {
        TestGame game;
        game.Header().major = major;
        game.Object("o_mouse", {Logged(EEvent::Mouse, 50, "held"), Logged(EEvent::Mouse, 53, "pressed"),
                                Logged(EEvent::Mouse, 12, "any pressed")});
        Start(game);
        IO_OnMouseButtonDown(1, 0, 0);
        EXPECT_EQ(Step(), major >= 2 ? "any pressed,pressed,held," : "held,any pressed,pressed,") << major;
        EXPECT_EQ(Step(), "held,") << major;
        // Start() loads a game on each round, so the previous one is removed here rather than left
        // to TearDown, which runs only once per test.
        m_instances.Clear();
        TestGame_Free();
    }
}

TEST_F(InputEventsTest, GlobalMouseEventsCountEachButton)
{
    TestGame game;
    game.Header().major = 1;
    std::vector<SEventCode> events;
    for (int32_t n : {12, 13, 50, 51, 52, 53, 54, 55, 56, 57, 58, 60, 61})
        events.push_back(Logged(EEvent::Mouse, n, std::to_string(n)));
    game.Object("o_mouse", events);
    Start(game);
    IO_OnMouseButtonDown(1, 0, 0);
    IO_OnMouseButtonDown(3, 0, 0);
    // The held events of both buttons come first, 50 and 52. Then each press runs the any-button
    // event 12 ahead of its own event, so 12 appears twice.
    EXPECT_EQ(Step(), "50,52,12,53,12,55,");
    IO_OnMouseButtonUp(1, 0, 0);
    IO_OnMouseButtonUp(3, 0, 0);
    IO_OnMouseWheelUp();
    // Releases pair up in the same way, with 13 ahead of 56 and of 58. The wheel comes after the
    // buttons.
    EXPECT_EQ(Step(), "13,56,13,58,60,");
    IO_OnMouseButtonDown(4, 0, 0); // the extra buttons raise nothing
    IO_OnMouseButtonDown(5, 0, 0);
    IO_OnMouseWheelDown();
    EXPECT_EQ(Step(), "61,");
    IO_OnContact(2, 5, 5, true); // nor do touch devices
    EXPECT_EQ(Step(), "");
}

TEST_F(InputEventsTest, TheLegacyJoystickRaisesDirectionAndButtonEvents)
{
    CVirtualPads pads;
    const int pad = pads.AttachGeneric(0x1234, 0x5678, 2, 10, 0);
    ASSERT_TRUE(OsGamepad_Init());
    TestGame game;
    std::vector<SEventCode> events;
    // Every number from 16 to 43 is logged, so a stray event next to the expected ones would show
    // up.
    for (int32_t n = 16; n <= 43; ++n)
        events.push_back(Logged(EEvent::Mouse, n, std::to_string(n)));
    game.Object("o_stick", events);
    Start(game);
    EXPECT_EQ(Step(), "");
    pads.SetAxis(pad, 0, -32768);
    pads.SetAxis(pad, 1, 32767);
    pads.SetButton(pad, 0, true);
    pads.SetButton(pad, 2, true);
    pads.SetButton(pad, 9, true); // beyond the eighth: no event
    // Axis 0 at its minimum gives 16 and axis 1 at its maximum gives 19. Buttons count up from 21,
    // so button 0 gives 21 and button 2 gives 23.
    EXPECT_EQ(Step(), "16,19,21,23,");
    // Neither the axes nor the buttons were put back, so the silence that follows comes from the
    // detached pad alone.
    pads.Detach(pad);
    EXPECT_EQ(Step(), "");
    OsGamepad_Shutdown();
}

} // namespace
