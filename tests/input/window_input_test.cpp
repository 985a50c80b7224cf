// The window's message handlers as the next step sees them: keys with their repeat flag,
// typed characters, mouse buttons and touch contacts.
#include "input/window_input.h"

#include "input_fixture.h"
#include "runtime/main_window.h"
#include "runtime/window_services.h"

#include <string>

namespace {

using WindowInputTest = InputTest;

// The order of the fields is the order of the braced values in the cases below: {true, true,
// false} means held and newly pressed, with no release.
struct SFlags
{
    bool held, pressed, released;
};

SFlags Key(int k)
{
    return {IO_KeyCheck(k), IO_KeyCheckPressed(k), IO_KeyCheckReleased(k)};
}

// Buttons count from 1, and device 0, the default, is the mouse. Touch contacts are read through
// the same calls with their own device number.
SFlags Button(int b, int device = 0)
{
    return {IO_MouseButtonCheck(b, device), IO_MouseButtonCheckPressed(b, device),
            IO_MouseButtonCheckReleased(b, device)};
}

void ExpectFlags(SFlags got, SFlags want, const std::string& what)
{
    EXPECT_EQ(got.held, want.held) << what << ": held";
    EXPECT_EQ(got.pressed, want.pressed) << what << ": pressed";
    EXPECT_EQ(got.released, want.released) << what << ": released";
}

TEST_F(WindowInputTest, KeyMessagesBetweenStepsGiveTheStepsFlags)
{
    // The messages member is a plain function pointer, so the lambdas in the table cannot capture
    // anything.
    struct SCase
    {
        const char* name;
        void (*messages)();
        SFlags want;
        SFlags wantNextStep;
    };
    // The key's final state before the step gives held, while each edge is kept apart. In "down
    // and up" the key is already up when the step runs, so held is false, yet both pressed and
    // released are reported for that one step. A lone repeat gives held without pressed.
    const SCase cases[] = {
        {"down", [] { IO_OnKeyDown(kVkA, false); }, {true, true, false}, {true, false, false}},
        {"down and up",
         [] { IO_OnKeyDown(kVkA, false), IO_OnKeyUp(kVkA); },
         {false, true, true},
         {false, false, false}},
        {"repeat only", [] { IO_OnKeyDown(kVkA, true); }, {true, false, false}, {true, false, false}},
        {"down then repeats",
         [] { IO_OnKeyDown(kVkA, false), IO_OnKeyDown(kVkA, true), IO_OnKeyDown(kVkA, true); },
         {true, true, false},
         {true, false, false}},
    };
    for (const SCase& c : cases) {
        // The "down" case leaves the key held. Without a fresh start the next case's down would
        // not count as a new press.
        IO_Init();
        Step();
        c.messages();
        Step();
        ExpectFlags(Key(kVkA), c.want, c.name);
        Step();
        ExpectFlags(Key(kVkA), c.wantNextStep, std::string(c.name) + ", next step");
    }
}

// Pressed needs a change from up to down, so the held state decides it and not just the message's
// repeat flag.
TEST_F(WindowInputTest, AKeyDownWhileHeldNeverSetsPressedAgain)
{
    IO_OnKeyDown(kVkA, false);
    Step();
    IO_OnKeyDown(kVkA, false); // a second down without the repeat flag
    Step();
    ExpectFlags(Key(kVkA), {true, false, false}, "held");
}

// This differs from keys: a key going down and up between two steps reports pressed as well, a
// mouse button reports only the release.
TEST_F(WindowInputTest, AMouseButtonPressedAndReleasedBetweenStepsIsOnlyReleased)
{
    IO_OnMouseButtonDown(1, 5, 6);
    IO_OnMouseButtonUp(1, 5, 6);
    Step();
    ExpectFlags(Button(1), {false, false, true}, "left");
    EXPECT_EQ(IO_GetMouseButton(0), 0);
    // The current button is back to 0 after the release, while the last button keeps its number.
    EXPECT_EQ(IO_GetMouseLastButton(0), 1);

    IO_OnMouseButtonDown(5, 0, 0);
    Step();
    ExpectFlags(Button(5), {true, true, false}, "extra button 2");
    EXPECT_EQ(IO_GetMouseButton(0), 5);
    IO_OnMouseButtonDown(6, 0, 0); // no sixth button
    IO_OnMouseButtonDown(0, 0, 0);
    Step();
    // Button 5 was never released, so it stays the current one; the messages for 6 and 0 change
    // nothing.
    EXPECT_EQ(IO_GetMouseButton(0), 5);
}

TEST_F(WindowInputTest, TheLeftButtonMovesTheFirstTouchEntry)
{
    IO_OnMouseButtonDown(1, 30, 40);
    // No step runs in this test: the handlers write the touch table themselves, as soon as the
    // message comes in.
    EXPECT_EQ(g_TouchTable[0].state, 0x80000003u);
    EXPECT_EQ(g_TouchTable[0].x, 30);
    IO_OnMouseButtonUp(1, 31, 41);
    EXPECT_EQ(g_TouchTable[0].state, 0u);
    // The release clears the state but still stores its own position, so y goes from 40 to 41.
    EXPECT_EQ(g_TouchTable[0].y, 41);
}

// keyboard_key follows the most recent key still held.
TEST_F(WindowInputTest, TheCurrentKeyFallsBackToThePreviousOneOnlyWhileItIsHeld)
{
    struct SCase
    {
        const char* name;
        int releaseFirst, releaseSecond;
        int afterFirst, afterSecond;
    };
    // Key A goes down first, then B. Releasing B falls back to A, which is still held; releasing A
    // first leaves B current. After the second release no key is held and the result is 0.
    const SCase cases[] = {
        {"B released: back to A", kVkA + 1, kVkA, kVkA, 0},
        {"A released first: B stays", kVkA, kVkA + 1, kVkA + 1, 0},
    };
    for (const SCase& c : cases) {
        IO_Init();
        Step();
        IO_OnKeyDown(kVkA, false);
        IO_OnKeyDown(kVkA + 1, false);
        IO_OnKeyUp(c.releaseFirst);
        Step();
        EXPECT_EQ(IO_GetKey(), c.afterFirst) << c.name;
        IO_OnKeyUp(c.releaseSecond);
        Step();
        EXPECT_EQ(IO_GetKey(), c.afterSecond) << c.name;
        // The last key remembers the latest press and is untouched by both the fallback and the
        // releases.
        EXPECT_EQ(IO_GetLastKey(), kVkA + 1) << c.name;
    }
}

TEST_F(WindowInputTest, AKeyMappedOutsideTheTableIsDropped)
{
    // The targets lie just below the table, just past its end, further past it, and at the
    // smallest 32-bit value.
    for (int32_t target : {-1, 256, 300, INT32_MIN}) {
        IO_Init();
        Step();
        IO_SetKeyMap(kVkA, target);
        IO_OnKeyDown(kVkA, false);
        Step();
        EXPECT_EQ(IO_GetKey(), 0) << target;
        // The whole table is searched, so a bad target that landed on some other key would be
        // found too.
        for (int k = 0; k < kIOKeyCount; ++k)
            ASSERT_FALSE(IO_KeyCheck(k)) << target << " set key " << k;
        // The mapping is still in force here, so the key up has to be dropped just like the key
        // down.
        IO_OnKeyUp(kVkA);
        Step();
        for (int k = 0; k < kIOKeyCount; ++k)
            ASSERT_FALSE(IO_KeyCheckReleased(k)) << target << " released key " << k;
    }
    IO_SetKeyMap(kVkA, kVkA + 1); // a mapped key lands on its target
    IO_OnKeyDown(kVkA, false);
    Step();
    EXPECT_TRUE(IO_KeyCheck(kVkA + 1));
    EXPECT_FALSE(IO_KeyCheck(kVkA));
}

TEST_F(WindowInputTest, TypedCharactersBuildTheTextAndControlCodesOnlyTheLastChar)
{
    Type("ab");
    // Character 8 is backspace: "ab" loses its b, and the c typed next gives "ac".
    IO_OnChar(8);
    Type("c");
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "ac");
    // Enter, escape and tab are reported as the last character but add nothing to the text.
    for (uint16_t control : {13, 27, 9}) {
        IO_OnChar(control);
        Step();
        EXPECT_STREQ(IO_GetKeyboardString(), "ac") << control;
        EXPECT_EQ(IO_GetLastChar(), control);
    }
    IO_ClearKeyboardString();
    // A backspace on empty text leaves it empty and is still recorded as the last character.
    IO_OnChar(8);
    IO_OnChar(8);
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_EQ(IO_GetLastChar(), 8);
}

TEST_F(WindowInputTest, TheTextRestartsFromItsLastCharacterWhenFull)
{
    // 1022 x and one y fill the text to its limit of 1023 characters. The z no longer fits, so the
    // text starts again from its last character, y, and z follows it.
    for (int i = 0; i < 1022; ++i)
        IO_OnChar('x');
    IO_OnChar('y'); // the 1023rd
    Step();
    EXPECT_EQ(std::string(IO_GetKeyboardString()).size(), 1023u);
    IO_OnChar('z');
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "yz");
}

TEST_F(WindowInputTest, ASurrogatePairIsKeptAsTwoUnits)
{
    IO_OnChar(0xD83D); // U+1F600 as two UTF-16 units
    IO_OnChar(0xDE00);
    Step();
    // Each unit is encoded by itself into three bytes, 0xD83D to ED A0 BD and 0xDE00 to ED B8 80.
    // The two are not joined into the four-byte form of the full character.
    EXPECT_STREQ(IO_GetKeyboardString(), "\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(IO_GetLastChar(), 0xDE00);
}

TEST_F(WindowInputTest, TouchContactsAreDevicesOneToNine)
{
    // The contact number is the device number, and a touch acts as button 1 of that device.
    IO_OnContact(3, 70, 80, true);
    Step();
    ExpectFlags(Button(1, 3), {true, true, false}, "contact down");
    EXPECT_EQ(Window_GetMouseRoomX(3), 70);
    Step();
    ExpectFlags(Button(1, 3), {true, false, false}, "contact held");
    IO_OnContact(3, 71, 81, false);
    Step();
    ExpectFlags(Button(1, 3), {false, false, true}, "contact up");
    IO_OnContact(10, 1, 1, true); // entries past the tenth have no device
    IO_OnContact(-1, 1, 1, true);
    Step();
    // The loop starts at 1 because device 0 is the mouse. Contact 3 was lifted before, so no touch
    // device may be down here.
    for (int d = 1; d < kIODeviceCount; ++d)
        EXPECT_FALSE(IO_MouseButtonCheck(1, d)) << d;
}

TEST_F(WindowInputTest, WheelAndMovementReachDeviceZero)
{
    IO_OnMouseWheelUp();
    IO_OnMouseMove(-5, 17);
    Step();
    EXPECT_TRUE(IO_MouseWheelUp(0));
    EXPECT_FALSE(IO_MouseWheelDown(0));
    // A position left of the window stays negative. The same move shows up in the current mouse
    // position, in device 0's entry and in the first touch entry.
    EXPECT_EQ(g_InputState.current.mouseX, -5);
    EXPECT_EQ(g_InputState.current.deviceY[0], 17);
    EXPECT_EQ(g_TouchTable[0].x, -5);
    Step();
    // A wheel turn lasts for one step only, as no message marks its end.
    EXPECT_FALSE(IO_MouseWheelUp(0));
}

} // namespace
