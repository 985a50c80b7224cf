// The controller service over SDL virtual joysticks: which devices are standard pads, how
// their states scale, the raw joysticks' arrays and the two legacy joysticks.
#include "os/os_gamepad.h"

#include "virtual_pads.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Starts the service before each test and shuts it down after. The virtual devices are a member,
// so they outlive the shutdown, and the tests attach them while the service is already running.
class OsGamepadTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(OsGamepad_Init()); }
    void TearDown() override { OsGamepad_Shutdown(); }

    // Updates the service before reading, so that axis and button changes made just before the
    // call are in the returned state.
    static SOsStandardPadState State(int user)
    {
        SOsStandardPadState s{};
        OsGamepad_Update();
        EXPECT_TRUE(OsGamepad_GetStandardState(user, &s)) << "user " << user;
        return s;
    }

    CVirtualPads m_pads;
};

TEST_F(OsGamepadTest, XboxPadsTakeTheLowestFreeUserSlotAndKeepIt)
{
    m_pads.AttachXbox("first");
    // Attached between the two Xbox pads to show that a generic device uses up no user slot:
    // "second" still becomes user 1.
    m_pads.AttachGeneric(0x1234, 0x5678, 2, 4, 0);
    m_pads.AttachXbox("second");
    SOsStandardPadState s;
    EXPECT_TRUE(OsGamepad_GetStandardState(0, &s));
    EXPECT_TRUE(OsGamepad_GetStandardState(1, &s));
    EXPECT_FALSE(OsGamepad_GetStandardState(2, &s));

    SOsJoystickInfo infos[8];
    ASSERT_EQ(OsGamepad_ListJoysticks(infos, 8), 1); // standard pads are never raw joysticks
    EXPECT_STREQ(infos[0].name, "Virtual generic pad");
    EXPECT_EQ(infos[0].guid[4], 0x34); // vendor, little-endian
    EXPECT_EQ(infos[0].guid[5], 0x12);
    EXPECT_FALSE(OsGamepad_OpenJoystick(-5));

    // User 1 must not move down to the freed slot 0; the next standard pad to arrive takes it.
    m_pads.Detach(0); // "first" goes: its slot frees
    EXPECT_FALSE(OsGamepad_GetStandardState(0, &s));
    EXPECT_TRUE(OsGamepad_GetStandardState(1, &s));
    m_pads.AttachXbox("third");
    EXPECT_TRUE(OsGamepad_GetStandardState(0, &s));
    EXPECT_FALSE(OsGamepad_GetStandardState(4, &s));
    EXPECT_FALSE(OsGamepad_GetStandardState(-1, &s));
}

TEST_F(OsGamepadTest, StandardStatesUseTheStandardLayoutAndScales)
{
    const int pad = m_pads.AttachXbox();
    EXPECT_EQ(State(0).leftTrigger, 0);
    m_pads.SetStandardAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    m_pads.SetStandardAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768); // pushed up
    m_pads.SetStandardAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    m_pads.SetStandardAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    m_pads.SetStandardButton(pad, SDL_CONTROLLER_BUTTON_A, true);
    m_pads.SetStandardButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    m_pads.SetStandardButton(pad, SDL_CONTROLLER_BUTTON_BACK, true);
    const SOsStandardPadState s = State(0);
    // A full trigger of 32767 becomes 255, the top of an 8-bit range; the untouched right one
    // stays 0.
    EXPECT_EQ(s.leftTrigger, 255);
    EXPECT_EQ(s.rightTrigger, 0);
    EXPECT_EQ(s.leftY, 32767); // up is positive, and -32768 has no positive twin
    EXPECT_EQ(s.rightY, -32767);
    // Only the Y axes change sign, so X keeps its full -32768.
    EXPECT_EQ(s.rightX, -32768);
    // A is bit 12, D-pad up bit 0 and Back bit 5, together 0x1021. Comparing the whole word also
    // proves that no other button is set.
    EXPECT_EQ(s.buttons, (1u << 12) | (1u << 0) | (1u << 5));
}

TEST_F(OsGamepadTest, VibrationReachesThePad)
{
    const int pad = m_pads.AttachXbox();
    // Runs an update and confirms that the pad is user 0 before it is made to rumble.
    State(0);
    OsGamepad_SetStandardVibration(0, 1000, 65535);
    // The strengths arrive unscaled, the first one at the low-frequency motor and the second at
    // the high-frequency one.
    EXPECT_EQ(m_pads.Rumble(pad).low, 1000);
    EXPECT_EQ(m_pads.Rumble(pad).high, 65535);
    OsGamepad_SetStandardVibration(1, 5, 5); // nobody there
}

TEST_F(OsGamepadTest, RawJoysticksReadTheirOwnArrays)
{
    // Three axes, 140 buttons and two hats: more buttons than the state reports, so that the cap
    // is tested.
    const int pad = m_pads.AttachGeneric(0x1234, 0x5678, 3, 140, 2);
    SOsJoystickInfo info;
    ASSERT_EQ(OsGamepad_ListJoysticks(&info, 1), 1);
    ASSERT_TRUE(OsGamepad_OpenJoystick(info.instance));
    m_pads.SetAxis(pad, 0, -32768);
    m_pads.SetAxis(pad, 1, 32767);
    m_pads.SetAxis(pad, 2, 0);
    m_pads.SetButton(pad, 3, true);
    m_pads.SetButton(pad, 139, true); // beyond the 128 the engine reads
    m_pads.SetHat(pad, 1, SDL_HAT_RIGHTDOWN);
    SOsJoystickState s;
    OsGamepad_Update();
    ASSERT_TRUE(OsGamepad_ReadJoystick(info.instance, &s));
    EXPECT_EQ(s.axisCount, 3);
    EXPECT_EQ(s.buttonCount, 128);
    EXPECT_EQ(s.hatCount, 2);
    // Raw axes are scaled to -1000..1000, and both uneven ends, -32768 and 32767, must reach the
    // full value.
    EXPECT_EQ(s.axes[0], -1000);
    EXPECT_EQ(s.axes[1], 1000);
    EXPECT_EQ(s.axes[2], 0);
    EXPECT_EQ(s.buttons[3], 1);
    EXPECT_EQ(s.buttons[2], 0);
    // Hat directions are bits: right is 2 and down is 4, so the diagonal reads 6.
    EXPECT_EQ(s.hats[1], 2 | 4);

    m_pads.Detach(pad);
    EXPECT_FALSE(OsGamepad_ReadJoystick(info.instance, &s));
    // Closing must also work for a device that has already gone.
    OsGamepad_CloseJoystick(info.instance);
}

TEST_F(OsGamepadTest, LegacyJoysticksAreTheFirstTwoDevicesOfAnyKind)
{
    // Attached first, so it is legacy joystick 0 and the generic device is 1. Standard pads count
    // here, unlike in the raw list.
    m_pads.AttachXbox();
    const int generic = m_pads.AttachGeneric(0x1234, 0x5678, 2, 10, 0);
    EXPECT_TRUE(OsGamepad_ProbeLegacyJoystick(0));
    EXPECT_TRUE(OsGamepad_ProbeLegacyJoystick(1));
    m_pads.SetAxis(generic, 0, -32768);
    m_pads.SetAxis(generic, 1, 32767);
    m_pads.SetButton(generic, 0, true);
    m_pads.SetButton(generic, 2, true);
    m_pads.SetButton(generic, 9, true); // only the first eight count
    SOsLegacyJoystick j;
    ASSERT_TRUE(OsGamepad_ReadLegacyJoystick(1, &j));
    // Legacy axes run from 0 to 65535, the signed value plus 32768: -32768 gives 0 and 32767 gives
    // 65535. An axis at rest therefore reads 32768, as the pad does below.
    EXPECT_EQ(j.x, 0);
    EXPECT_EQ(j.y, 65535);
    // Buttons 0 and 2 set bits 0 and 2; button 9 leaves no trace.
    EXPECT_EQ(j.buttons, 0b101u);
    ASSERT_TRUE(OsGamepad_ReadLegacyJoystick(0, &j));
    EXPECT_EQ(j.x, 32768);

    // With the generic device gone only one is left, so index 1 fails both the read and the probe.
    m_pads.Detach(generic);
    EXPECT_FALSE(OsGamepad_ReadLegacyJoystick(1, &j));
    EXPECT_FALSE(OsGamepad_ProbeLegacyJoystick(1));
}

} // namespace
