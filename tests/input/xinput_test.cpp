// The standard-pad back-end over virtual Xbox pads: slots 0 to 3, the 16-button layout and
// its scales, connection events, vibration, the window-focus rule, and the translation of
// the standard control codes.
#include "input/xinput.h"

#include "input/dinput.h"
#include "pads_fixture.h"

#include <gtest/gtest.h>

namespace {

// Codes of the standard controls, the same for each pad. Neighbouring codes follow the layout, so
// the tests reach the B button as kFace1 + 1 and Y as kFace1 + 3.
constexpr int32_t kFace1 = 32769, kLeftTrigger = 32775, kPadUp = 32781;
constexpr int32_t kLeftStickX = 32785, kLeftStickY = 32786;

using XInputTest = PadsTest;

TEST_F(XInputTest, AnXboxPadTakesSlotZeroAndIsDiscoveredOnce)
{
    m_pads.AttachXbox();
    Start();
    EXPECT_TRUE(XInput_IsAvailable());
    // Slots exist whether or not a pad is connected: four standard ones, then eight for raw
    // joysticks.
    EXPECT_EQ(Gamepad_Count(), 12);
    ASSERT_TRUE(Gamepad_Get(0)->IsConnected());
    EXPECT_FALSE(Gamepad_Get(1)->IsConnected());
    EXPECT_STREQ(Gamepad_Get(0)->GetDescription(), "XInput STANDARD GAMEPAD");
    EXPECT_EQ(Gamepad_Get(0)->GetGUID(), nullptr);
    EXPECT_EQ(Gamepad_Get(0)->GetButtonCount(), 16);
    EXPECT_EQ(Gamepad_Get(0)->GetAxisCount(), 4);
    DeviceChange(); // already connected: nothing new
    Frame();
    // Taken after the second device change, so the single entry shows that the pad was announced
    // at the start and not again.
    const std::vector<SPostedEvent> posted = TakePostedEvents();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].event, 75);
    EXPECT_EQ(posted[0].type, "gamepad discovered");
    EXPECT_EQ(posted[0].pad, 0.0);
}

TEST_F(XInputTest, ControlsReadInTheStandardLayout)
{
    // This is the virtual device's own number, used to drive it. The slot the runtime gives the
    // pad is 0 in the checks below.
    const int pad = m_pads.AttachXbox();
    Start();
    m_pads.SetStandardAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    m_pads.SetStandardAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768); // pushed up
    m_pads.SetStandardAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    m_pads.SetStandardButton(pad, SDL_CONTROLLER_BUTTON_A, true);
    m_pads.SetStandardButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    Frame();
    EXPECT_EQ(ButtonValue(0, kLeftTrigger), 0.99609375f); // 255 / 256, never 1
    EXPECT_LT(AxisValue(0, kLeftStickY), 0.0f);           // up reads negative
    // The slot's own axis 1 is positive when pushed up, and the standard code for it reads
    // negative. The full push of -32768 arrives as 32767, the largest positive 16-bit value.
    EXPECT_EQ(Gamepad_Get(0)->AxisValue(1), 32767.0f / 32768.0f);
    EXPECT_EQ(AxisValue(0, kLeftStickX), 32767.0f / 32768.0f);
    EXPECT_TRUE(ButtonCheck(0, kFace1));
    EXPECT_TRUE(Gamepad_Get(0)->ButtonCheckPressed(XInput_MapButton(0, kFace1)));
    EXPECT_TRUE(ButtonCheck(0, kPadUp));
    EXPECT_TRUE(ButtonCheck(0, 32800)); // no standard control: button 0, the pad's up
    // Nothing changed on the pad, so this frame ends the pressed flag, which lasts for one frame.
    Frame();
    EXPECT_FALSE(Gamepad_Get(0)->ButtonCheckPressed(XInput_MapButton(0, kFace1)));
    m_pads.SetStandardButton(pad, SDL_CONTROLLER_BUTTON_A, false);
    Frame();
    EXPECT_TRUE(Gamepad_Get(0)->ButtonCheckReleased(XInput_MapButton(0, kFace1)));
}

TEST_F(XInputTest, PadsAreReadOnlyWhileTheWindowIsActive)
{
    const int pad = m_pads.AttachXbox();
    Start();
    Window_Proc(kWmKillFocus, 0, 0);
    // The button goes down while the focus is away and stays down. The first frame after the focus
    // returns then sees it without a new change on the pad.
    m_pads.SetStandardButton(pad, SDL_CONTROLLER_BUTTON_B, true);
    Frame();
    EXPECT_FALSE(ButtonCheck(0, kFace1 + 1));
    Window_Proc(kWmSetFocus, 0, 0);
    Frame();
    EXPECT_TRUE(ButtonCheck(0, kFace1 + 1));
}

TEST_F(XInputTest, PluggingAndUnpluggingPostOneEventEach)
{
    Start();
    EXPECT_FALSE(Gamepad_Get(0)->IsConnected());
    const int pad = m_pads.AttachXbox();
    DeviceChange();
    ASSERT_TRUE(Gamepad_Get(0)->IsConnected());
    m_pads.SetStandardButton(pad, SDL_CONTROLLER_BUTTON_Y, true);
    Frame();
    EXPECT_TRUE(ButtonCheck(0, kFace1 + 3));
    m_pads.Detach(pad);
    DeviceChange();
    Frame();
    // The pad is already known as lost, so this second notice must not post another event; the
    // count of two below depends on it.
    DeviceChange();
    EXPECT_FALSE(Gamepad_Get(0)->IsConnected());
    EXPECT_FALSE(ButtonCheck(0, kFace1 + 3)); // a lost pad's values are cleared
    EXPECT_STREQ(Gamepad_Get(0)->GetDescription(), "");
    const std::vector<SPostedEvent> posted = TakePostedEvents();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].type, "gamepad discovered");
    EXPECT_EQ(posted[1].type, "gamepad lost");
    EXPECT_EQ(posted[1].pad, 0.0);
}

TEST_F(XInputTest, VibrationIsSentWithEveryPoll)
{
    const int pad = m_pads.AttachXbox();
    Start();
    Gamepad_Get(0)->SetVibration(0.5f, 1.0f);
    Frame();
    // The strength is scaled by 65535 and cut to a whole number: 0.5 gives 32767.5 and so 32767,
    // while 1.0 gives the full 65535.
    EXPECT_EQ(m_pads.Rumble(pad).low, 32767);
    EXPECT_EQ(m_pads.Rumble(pad).high, 65535);
    // Zero has to be sent like any other strength, or the motors would keep running.
    Gamepad_Get(0)->SetVibration(0.0f, 0.0f);
    Frame();
    EXPECT_EQ(m_pads.Rumble(pad).high, 0);
}

TEST_F(XInputTest, AGameWithoutTheStandardPadFeatureSeesNoPads)
{
    // This clears the bit of value 4 and leaves all the others set, so the missing pads depend on
    // that one feature.
    g_GameHeader.functionGroupMask = ~uint64_t(4);
    m_pads.AttachXbox();
    Start();
    DeviceChange();
    Frame();
    EXPECT_FALSE(Gamepad_Get(0)->IsConnected());
    EXPECT_TRUE(TakePostedEvents().empty());
}

TEST_F(XInputTest, WithoutRawJoysticksOnlyTheFourStandardSlotsExist)
{
    // Set before the start, which is when the slots are made. Slot 4 is then null and not merely
    // unconnected, so callers must test the pointer.
    g_CommandLine.noDirectInput = true;
    m_pads.AttachGeneric(0x1234, 0x5678, 2, 4, 0);
    Start();
    EXPECT_EQ(Gamepad_Count(), 4);
    DeviceChange();
    Frame();
    EXPECT_EQ(Gamepad_Get(4), nullptr);
}

// Slots 0 to 3 use the standard layout and slots 4 and up the raw one, so one code gives different
// indices. No pad is attached, since only the slot number and the code matter.
TEST(XInputCodes, StandardCodesBecomeEachBackEndsIndices)
{
    struct SCase
    {
        int32_t code;
        int32_t standardButton, rawButton, standardAxis, rawAxis;
    };
    // Raw buttons are the code minus 32769, so 32775 gives 6; raw axes are the code minus 32785,
    // so 32788 gives 3. Standard slots use their own order, and the vertical axes carry the extra
    // bit 0x8000. Codes that don't fit the kind of control become 0 in a standard slot and stay as
    // they are in a raw one. Numbers below 0x8000, even negative ones, pass through both.
    const SCase cases[] = {
        {32769, 12, 0, 0, 32769},     {32772, 15, 3, 0, 32772},       {32775, 10, 6, 0, 32775},
        {32777, 5, 8, 0, 32777},      {32778, 4, 9, 0, 32778},        {32781, 0, 12, 0, 32781},
        {32784, 3, 15, 0, 32784},     {32785, 0, 32785, 0, 0},        {32786, 0, 32786, 0x8001, 1},
        {32788, 0, 32788, 0x8003, 3}, {32800, 0, 32800, 0, 32800},    {7, 7, 7, 7, 7},
        {-3, -3, -3, -3, -3},         {0x8000, 0, 0x8000, 0, 0x8000},
    };
    for (const SCase& c : cases) {
        // Slots 0 and 3 are the ends of the standard range, 4 and 11 those of the raw range.
        EXPECT_EQ(XInput_MapButton(0, c.code), c.standardButton) << c.code;
        EXPECT_EQ(XInput_MapButton(4, c.code), c.rawButton) << c.code;
        EXPECT_EQ(XInput_MapAxis(3, c.code), c.standardAxis) << c.code;
        EXPECT_EQ(XInput_MapAxis(11, c.code), c.rawAxis) << c.code;
    }
}

} // namespace
