// The input state's queries, setters and clears, and what the frame's update does with the
// pending copy.
#include "input/input_state.h"

#include "input/io_clear.h"
#include "input_fixture.h"

#include <string>

namespace {

using InputStateTest = InputTest;

TEST_F(InputStateTest, MessagesBeforeTheFirstUpdateAreDropped)
{
    // Input is started again because the fixture has already spent its first update. Key, button
    // and text sent now are all dropped by the next one.
    IO_Init();
    IO_OnKeyDown(kVkA, false);
    IO_OnMouseButtonDown(2, 0, 0);
    Type("q");
    Step();
    EXPECT_FALSE(IO_KeyCheck(kVkA));
    EXPECT_FALSE(IO_MouseButtonCheckPressed(2, 0));
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    // The same key works once that update is over, and it counts as a new press.
    IO_OnKeyDown(kVkA, false);
    Step();
    EXPECT_TRUE(IO_KeyCheckPressed(kVkA));
}

TEST_F(InputStateTest, KeySettersKeepTheirOwnRules)
{
    // This makes C the pending key, which the update below brings back over the value that
    // IO_SetKey put in the current state alone.
    IO_OnKeyDown(kVkA + 2, false);
    Step();
    IO_SetKey(300); // outside the keys: ignored
    EXPECT_EQ(IO_GetKey(), kVkA + 2);
    IO_SetKey(kVkA);
    EXPECT_EQ(IO_GetKey(), kVkA);
    Step(); // the pending key comes back
    EXPECT_EQ(IO_GetKey(), kVkA + 2);

    // Unlike IO_SetKey, this value outlives the update.
    IO_SetLastKey(kVkA);
    Step(); // lasts, and the pending key is gone
    EXPECT_EQ(IO_GetLastKey(), kVkA);
    EXPECT_EQ(IO_GetKey(), 0);

    IO_SetLastChar(uint8_t('Q'));
    Step();
    EXPECT_EQ(IO_GetLastChar(), 'Q');
    // 0xE9 is 233, and as a signed byte 233 - 256 = -23.
    IO_SetLastChar(0xE9); // widened as a signed byte
    EXPECT_EQ(IO_GetLastChar(), -23);
}

TEST_F(InputStateTest, MouseButtonSettersTakeOnlyButtonsOneToFive)
{
    struct SCase
    {
        int32_t value, device, want;
    };
    // The cases build on each other: a refused value leaves the button of the last accepted one.
    // The first 3 therefore stands through 0, 6 and -1, and the 5 stands through devices 10 and
    // -1.
    const SCase cases[] = {{3, 0, 3}, {0, 0, 3}, {6, 0, 3}, {-1, 0, 3}, {5, 0, 5}, {2, 10, 5}, {2, -1, 5}};
    for (const SCase& c : cases) {
        IO_SetMouseButton(c.value, c.device);
        EXPECT_EQ(IO_GetMouseButton(0), c.want) << c.value << " on device " << c.device;
    }
    // Device 9 is the last one, and asking for device 10 gives 0.
    IO_SetMouseLastButton(4, 9);
    EXPECT_EQ(IO_GetMouseLastButton(9), 4);
    EXPECT_EQ(IO_GetMouseLastButton(10), 0);
}

TEST_F(InputStateTest, OutOfRangeQueriesAreFalseOrZero)
{
    // Keys run from 0 to 255, so the first two values lie just outside and the others at the ends
    // of the integer range.
    for (int32_t key : {-1, 256, INT32_MIN, INT32_MAX}) {
        EXPECT_FALSE(IO_KeyCheck(key));
        EXPECT_FALSE(IO_KeyCheckPressed(key));
        EXPECT_FALSE(IO_KeyCheckReleased(key));
        EXPECT_EQ(IO_GetKeyMap(key), key); // returned unchanged
        // The setter and the clear return nothing to compare; the point is that they come back
        // from a key outside the table.
        IO_SetKeyMap(key, 1);
        IO_ClearKey(key);
    }
    for (int32_t device : {-1, 10}) {
        EXPECT_FALSE(IO_MouseButtonCheck(1, device));
        EXPECT_FALSE(IO_MouseWheelUp(device));
        EXPECT_EQ(IO_GetMouseButton(device), 0);
        IO_ClearMouseDevice(device);
    }
    for (int32_t button : {0, 6, -1})
        EXPECT_FALSE(IO_MouseButtonCheck(button, 0));
}

TEST_F(InputStateTest, TheTextSetterDecodesUpTo1024Characters)
{
    // The text mixes characters of one, two and four bytes, so both decoding and encoding are
    // exercised.
    IO_SetKeyboardString("h\xC3\xA9llo \xF0\x9F\x98\x80");
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9llo \xF0\x9F\x98\x80");
    Step(); // the pending text took the same value
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9llo \xF0\x9F\x98\x80");
    Type("!");
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9llo \xF0\x9F\x98\x80!");

    // Every unit as a four-byte character: the text read back holds all of them.
    std::string wide;
    // 1100 characters are more than the text holds. The first 1024 are kept, at four bytes each,
    // so 4096 bytes come back.
    for (int i = 0; i < 1100; ++i)
        wide += "\xF0\x9F\x98\x80";
    IO_SetKeyboardString(wide.c_str());
    EXPECT_EQ(std::string(IO_GetKeyboardString()), wide.substr(0, 4 * 1024));
    IO_SetKeyboardString(nullptr);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputStateTest, ClearsForgetHeldStateUntilTheNextKeyDown)
{
    IO_OnKeyDown(kVkA, false);
    IO_OnMouseButtonDown(1, 0, 0);
    IO_OnMouseWheelDown();
    Type("ab");
    Step();
    IO_Clear();
    EXPECT_FALSE(IO_KeyCheck(kVkA));
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_FALSE(IO_MouseButtonCheck(1, 0));
    EXPECT_FALSE(IO_MouseWheelDown(0));
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    Step();
    EXPECT_FALSE(IO_KeyCheck(kVkA)); // the pending copy was cleared too
    EXPECT_FALSE(IO_MouseButtonCheck(1, 0));
    // The auto-repeat flag makes the key held again without counting as a new press.
    IO_OnKeyDown(kVkA, true); // the key is still down: the next message is an auto-repeat
    Step();
    EXPECT_TRUE(IO_KeyCheck(kVkA));
    EXPECT_FALSE(IO_KeyCheckPressed(kVkA));
}

TEST_F(InputStateTest, ClearingOneKeyOrButtonLeavesTheOthers)
{
    IO_OnKeyDown(kVkA, false);
    IO_OnKeyDown(kVkA + 1, false);
    IO_OnMouseButtonDown(1, 0, 0);
    IO_OnMouseButtonDown(2, 0, 0);
    Step();
    // One key and one button are cleared before an update, so the others must survive in the
    // pending copy as well as in the current one.
    IO_ClearKey(kVkA);
    IO_ClearMouseButton(2, 0);
    Step();
    EXPECT_FALSE(IO_KeyCheck(kVkA));
    EXPECT_TRUE(IO_KeyCheck(kVkA + 1));
    EXPECT_TRUE(IO_MouseButtonCheck(1, 0));
    EXPECT_FALSE(IO_MouseButtonCheck(2, 0));
    IO_ClearKeys();
    IO_ClearMouseDevice(0);
    // No update runs after these wider clears, so they must show in the current state at once.
    EXPECT_FALSE(IO_KeyCheck(kVkA + 1));
    EXPECT_FALSE(IO_MouseButtonCheck(1, 0));
    EXPECT_EQ(IO_GetMouseLastButton(0), 0);
}

} // namespace
