// Gamepad slots: how stored values answer button and axis queries, and the connection
// events a slot posts.
#include "input/gamepad.h"

#include "ds/ds_lifecycle.h"
#include "input/input_lifecycle.h"
#include "posted_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Button and axis values are fed to a pad of four buttons and two axes, then read back through its
// query methods, while TakePostedEvents collects the events its connection changes post. SetUp
// puts the pad in slot 2 before connecting it, then takes the event of that connection so each
// test starts with an empty queue. TearDown empties the slot table first, because the table keeps
// a plain pointer to the pad member, which is destroyed afterwards.
class GamepadTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Gamepad_SetCount(3);
        Gamepad_SetSlot(2, &m_pad);
        m_pad.SetConnected(true);
        TakePostedEvents();
    }
    void TearDown() override
    {
        Gamepad_SetCount(0);
        TakePostedEvents();
        DS_FreeAll();
    }

    // Sets the current values (the old ones become the previous ones).
    void Values(std::initializer_list<float> buttons, std::initializer_list<float> axes)
    {
        // Update gets bare pointers without lengths, so both arrays are filled up to the pad's own
        // sizes; a value left out of a list counts as 0.
        std::vector<float> b(buttons), a(axes);
        b.resize(4, 0.0f);
        a.resize(2, 0.0f);
        m_pad.Update(b.data(), a.data());
    }

    CGamepad m_pad{4, 2};
};

TEST_F(GamepadTest, AxisValuesFollowTheDeadZone)
{
    struct SCase
    {
        float deadzone, raw;
        int32_t code;
        float want;
    };
    // What lies beyond the dead zone is stretched over the full range: (0.625 - 0.25) / (1 - 0.25)
    // = 0.5. A dead zone of 1 would divide by zero there, and the table wants 1 and -1 at full
    // tilt and 0 at 0.99. Bit 0x8000 negates the axis, and codes without an axis give 0.
    const SCase cases[] = {
        {0.25f, 0.625f, 0, 0.5f},       {0.25f, -0.2f, 0, 0.0f},    {0.25f, -1.0f, 0, -1.0f},
        {1.0f, 1.0f, 0, 1.0f},          {1.0f, -1.0f, 0, -1.0f},    {1.0f, 0.99f, 0, 0.0f},
        {0.0f, 0.5f, 0x8000, -0.5f},    {0.0f, 0.5f, 0x8001, 0.0f}, // axis 1 rests at 0
        {0.0f, 0.5f, 2, 0.0f},          {0.0f, 0.5f, -1, 0.0f},     {0.0f, 0.5f, 0x7FFF, 0.0f},
        {0.25f, 0.625f, 0x8000, -0.5f},
    };
    for (const SCase& c : cases) {
        m_pad.m_axisDeadzone = c.deadzone;
        Values({}, {c.raw});
        EXPECT_FLOAT_EQ(m_pad.AxisValue(c.code), c.want)
            << "dead zone " << c.deadzone << ", raw " << c.raw << ", code " << c.code;
    }
}

TEST_F(GamepadTest, AButtonReadAsAnAxisSkipsTheDeadZone)
{
    // With 0x1000 added the code names a button. A dead zone of 0.9 would turn 0.25 into 0 if it
    // were applied.
    m_pad.m_axisDeadzone = 0.9f;
    Values({0, 0.25f}, {});
    EXPECT_FLOAT_EQ(m_pad.AxisValue(0x1001), 0.25f);
    EXPECT_FLOAT_EQ(m_pad.AxisValue(0x1004), 0.0f); // no fifth button
}

TEST_F(GamepadTest, AnAxisReadAsAButtonComparesWithTheThreshold)
{
    struct SCase
    {
        float raw, deadzone;
        int32_t code;
        bool check;
        float value;
    };
    // Here 0x1000 picks an axis and 0x2000 its negative side, so a raw -0.7 reads as 0.7. Unlike
    // AxisValue, the dead zone cuts without stretching: with 0.2, a raw -0.1 stays -0.1 and -0.3
    // becomes 0. The threshold lies between 0.3 and 0.6.
    const SCase cases[] = {
        {-0.7f, 0.0f, 0x1000 | 0x2000 | 1, true, 0.7f},
        {-0.3f, 0.0f, 0x1000 | 0x2000 | 1, false, 0.3f},
        {0.6f, 0.0f, 0x1000 | 1, true, 0.6f},
        {0.6f, 0.0f, 0x1000 | 0x4000 | 1, true, 0.6f}, // 0x4000 is ignored
        {-0.1f, 0.2f, 0x1000 | 1, false, -0.1f},       // the positive side starts at -dead zone
        {-0.3f, 0.2f, 0x1000 | 1, false, 0.0f},
        {0.9f, 0.0f, 0x1000 | 5, false, 0.0f}, // no such axis
    };
    for (const SCase& c : cases) {
        m_pad.m_axisDeadzone = c.deadzone;
        Values({}, {0.0f, c.raw});
        EXPECT_EQ(m_pad.ButtonCheck(c.code), c.check) << "raw " << c.raw << ", code " << std::hex << c.code;
        EXPECT_FLOAT_EQ(m_pad.ButtonValue(c.code), c.value)
            << "raw " << c.raw << ", code " << std::hex << c.code;
    }
}

TEST_F(GamepadTest, PressedAndReleasedLastOneUpdate)
{
    const float steps[] = {0, 1, 1, 0, 0};
    const bool pressed[] = {false, true, false, false, false};
    const bool released[] = {false, false, false, true, false};
    for (int i = 0; i < 5; ++i) {
        // Axis 1 gets the negated button value, so code 0x3001, its negative side, goes through
        // the same history as button 1. Pressed needs a change from the previous update: 0 to 1 at
        // step 1 counts, 1 to 1 at step 2 does not.
        Values({0, steps[i]}, {0, -steps[i]});
        EXPECT_EQ(m_pad.ButtonCheck(1), steps[i] >= 0.5f) << "step " << i;
        EXPECT_EQ(m_pad.ButtonCheckPressed(1), pressed[i]) << "step " << i;
        EXPECT_EQ(m_pad.ButtonCheckReleased(1), released[i]) << "step " << i;
        EXPECT_EQ(m_pad.ButtonCheckPressed(0x3001), pressed[i]) << "axis, step " << i;
        EXPECT_EQ(m_pad.ButtonCheckReleased(0x3001), released[i]) << "axis, step " << i;
    }
    // Just below the first button, just past the last, and the highest code without the axis bit.
    for (int32_t code : {-1, 4, 0x0FFF})
        EXPECT_FALSE(m_pad.ButtonCheck(code) || m_pad.ButtonCheckPressed(code)) << code;
}

TEST_F(GamepadTest, HatsExistOnlyOnceABackEndSetsThem)
{
    EXPECT_EQ(m_pad.GetHatCount(), 0);
    EXPECT_EQ(m_pad.HatValue(0), 0);
    // Sizes come first, since UpdateWithHats is given no counts for its three arrays.
    m_pad.SetSizesWithHats(4, 2, 2);
    const float b[4] = {}, a[2] = {};
    const int32_t hats[2] = {0, 9};
    m_pad.UpdateWithHats(b, a, hats);
    EXPECT_EQ(m_pad.GetHatCount(), 2);
    EXPECT_EQ(m_pad.HatValue(1), 9);
    EXPECT_EQ(m_pad.HatValue(2), 0);
    EXPECT_EQ(m_pad.HatValue(-1), 0);
}

TEST_F(GamepadTest, ConnectionChangesPostOneEventEach)
{
    m_pad.SetConnected(true); // no change
    m_pad.m_buttonThreshold = 0.75f;
    Values({1, 1}, {0.5f});
    m_pad.SetConnected(false);
    m_pad.SetConnected(false);
    // Five calls lie behind this, but disconnecting a connected pad is the one change among them,
    // so one event is due.
    const std::vector<SPostedEvent> posted = TakePostedEvents();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].event, 75);
    EXPECT_EQ(posted[0].type, "gamepad lost");
    EXPECT_EQ(posted[0].pad, 2.0);
    // Disconnected: counts and values 0, settings kept.
    EXPECT_EQ(m_pad.GetButtonCount(), 0);
    EXPECT_EQ(m_pad.GetAxisCount(), 0);
    EXPECT_EQ(m_pad.ButtonValue(1), 0.0f);
    EXPECT_EQ(m_pad.AxisValue(0), 0.0f);
    EXPECT_EQ(m_pad.m_buttonThreshold, 0.75f);

    m_pad.SetConnected(true);
    // Announcing posts again for a pad that is already connected, which makes two events with the
    // one from reconnecting.
    Gamepad_AnnounceConnected();
    const std::vector<SPostedEvent> again = TakePostedEvents();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].type, "gamepad discovered");
    EXPECT_EQ(again[1].type, "gamepad discovered");
    EXPECT_EQ(again[1].pad, 2.0);
}

TEST_F(GamepadTest, VibrationIsClampedToTheMotorRange)
{
    m_pad.SetVibration(2.0f, -1.0f);
    EXPECT_EQ(m_pad.GetVibrationLeft(), 1.0f);
    EXPECT_EQ(m_pad.GetVibrationRight(), 0.0f);
    // NaN fails every ordered comparison, so a plain clamp could let it through; it has to end as
    // 0.
    m_pad.SetVibration(std::nanf(""), 0.25f);
    EXPECT_EQ(m_pad.GetVibrationLeft(), 0.0f);
    EXPECT_EQ(m_pad.GetVibrationRight(), 0.25f);
}

TEST_F(GamepadTest, DescriptionsAreCutToFit)
{
    m_pad.SetDescription(std::string(600, 'd').c_str());
    EXPECT_EQ(std::string(m_pad.GetDescription()), std::string(511, 'd'));
    // A null description leaves the earlier text in place, hence still 511 characters.
    m_pad.SetDescription(nullptr);
    EXPECT_EQ(std::string(m_pad.GetDescription()).size(), 511u);
}

TEST(GamepadSlots, SlotTableLookups)
{
    Gamepad_SetCount(2);
    // The table does not own its pads: this one lives on the stack, and the table is emptied
    // before it goes.
    CGamepad pad(1, 1);
    Gamepad_SetSlot(1, &pad);
    EXPECT_EQ(Gamepad_Get(1), &pad);
    EXPECT_EQ(Gamepad_Get(0), nullptr);
    EXPECT_EQ(Gamepad_Get(2), nullptr);
    EXPECT_EQ(Gamepad_Get(-1), nullptr);
    EXPECT_EQ(Gamepad_SlotIndex(&pad), 1);
    Gamepad_SetCount(0);
    EXPECT_EQ(Gamepad_SlotIndex(&pad), -1);
}

} // namespace
