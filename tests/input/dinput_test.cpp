// The raw-joystick back-end over virtual generic pads: slots 4 to 11, mappings from the
// game's "gamecontrollerdb.txt" that present a pad in the standard layout, raw arrays
// without one, connection events and the window-focus rule.
#include "input/dinput.h"

#include "pads_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int32_t kFace1 = 32769, kLeftTrigger = 32775, kSelect = 32777, kLeftStickY = 32786;

using DInputTest = PadsTest;

// A mapping line for the pad, written with the name checksum zeroed as most lines are.
std::string Line(const std::string& guid, const char* name, const char* bindings)
{
    std::string zeroed = guid;
    zeroed.replace(4, 4, "0000");
    return zeroed + "," + name + ",platform:Linux," + bindings + "\n";
}

TEST_F(DInputTest, AMappedPadReadsInTheStandardLayout)
{
    const int pad = m_pads.AttachGeneric(0x1234, 0x5678, 4, 6, 1, "Plain pad");
    Write(Game("gamecontrollerdb.txt"),
          Line(m_pads.Guid(pad), "Mapped pad",
               "a:b2,b:b0,guide:b5,back:b3,lefttrigger:a2,leftx:a0,lefty:a1,dpup:h0.1,x:b40,rightx:a9"));
    Start();
    Frame();
    CGamepad* slot = Gamepad_Get(4);
    ASSERT_TRUE(slot->IsConnected());
    EXPECT_EQ(std::string(slot->GetGUID()), m_pads.Guid(pad));
    EXPECT_STREQ(slot->GetDescription(), "Mapped pad");
    // 17 mapped buttons, then raw buttons 1 and 4 that no button binding took; 4 mapped axes,
    // then raw axes 2 and 3 (an axis read as a trigger button is not taken).
    EXPECT_EQ(slot->GetButtonCount(), 19);
    EXPECT_EQ(slot->GetAxisCount(), 6);

    struct SCase
    {
        Sint16 raw;
        float want;
    };
    for (const SCase c : {SCase{-32768, 0.0f}, SCase{32767, 1.0f}, SCase{0, 0.5f}}) {
        m_pads.SetAxis(pad, 2, c.raw);
        Frame();
        EXPECT_EQ(ButtonValue(4, kLeftTrigger), c.want) << "trigger axis at " << c.raw;
    }
    m_pads.SetButton(pad, 2, true);
    m_pads.SetButton(pad, 5, true);
    m_pads.SetButton(pad, 3, true);
    m_pads.SetButton(pad, 4, true);
    m_pads.SetAxis(pad, 1, -32768);
    m_pads.SetAxis(pad, 3, 32767);
    m_pads.SetHat(pad, 0, SDL_HAT_LEFTUP);
    Frame();
    EXPECT_TRUE(ButtonCheck(4, kFace1));
    EXPECT_TRUE(ButtonCheck(4, kSelect));        // the guide binding
    EXPECT_TRUE(slot->ButtonCheck(16));          // back, by its raw index only
    EXPECT_TRUE(slot->ButtonCheck(18));          // raw button 4, appended
    EXPECT_TRUE(ButtonCheck(4, 32781));          // the pad's up, from the hat
    EXPECT_FALSE(ButtonCheck(4, kFace1 + 2));    // x: a button the pad does not have
    EXPECT_EQ(AxisValue(4, kLeftStickY), -1.0f); // not inverted on this back-end
    EXPECT_EQ(slot->AxisValue(5), 1.0f);         // raw axis 3, appended
    EXPECT_EQ(AxisValue(4, 32787), 0.0f);        // rightx names an axis the pad does not have
    EXPECT_EQ(slot->GetHatCount(), 0);           // mapped pads have no hats
}

TEST_F(DInputTest, AnUnmappedPadReadsItsRawArrays)
{
    const int pad = m_pads.AttachGeneric(0x1234, 0x9999, 2, 3, 1, "Unknown pad");
    Start();
    m_pads.SetButton(pad, 1, true);
    m_pads.SetAxis(pad, 1, 32767);
    m_pads.SetHat(pad, 0, SDL_HAT_DOWN);
    Frame();
    CGamepad* slot = Gamepad_Get(4);
    EXPECT_STREQ(slot->GetDescription(), "Unknown pad");
    EXPECT_EQ(slot->GetButtonCount(), 3);
    EXPECT_EQ(slot->GetAxisCount(), 2);
    EXPECT_EQ(slot->GetHatCount(), 1);
    EXPECT_TRUE(ButtonCheck(4, 32770)); // b is raw button 1
    EXPECT_EQ(AxisValue(4, kLeftStickY), 1.0f);
    EXPECT_EQ(slot->HatValue(0), 4);
}

TEST_F(DInputTest, ThePadIsDiscoveredAtItsFirstReadAndLostOnce)
{
    const int pad = m_pads.AttachGeneric(0x1234, 0x5678, 2, 4, 0);
    Start();
    EXPECT_FALSE(Gamepad_Get(4)->IsConnected()); // not read yet
    EXPECT_TRUE(TakePostedEvents().empty());
    Frame();
    Frame();
    m_pads.Detach(pad);
    DeviceChange();
    Frame();
    DeviceChange();
    const std::vector<SPostedEvent> posted = TakePostedEvents();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].type, "gamepad discovered");
    EXPECT_EQ(posted[0].pad, 4.0);
    EXPECT_EQ(posted[1].type, "gamepad lost");
    EXPECT_EQ(posted[1].pad, 4.0);
    EXPECT_STREQ(Gamepad_Get(4)->GetDescription(), "");
}

TEST_F(DInputTest, APluggedPadTakesTheSlotTheLastOneGaveBack)
{
    Start();
    const int first = m_pads.AttachGeneric(0x1234, 0x0001, 2, 4, 0, "first");
    DeviceChange();
    m_pads.AttachGeneric(0x1234, 0x0002, 2, 4, 0, "second");
    DeviceChange();
    EXPECT_STREQ(Gamepad_Get(4)->GetDescription(), "first");
    EXPECT_STREQ(Gamepad_Get(5)->GetDescription(), "second");
    m_pads.Detach(first);
    DeviceChange();
    m_pads.AttachGeneric(0x1234, 0x0003, 2, 4, 0, "third");
    DeviceChange();
    EXPECT_STREQ(Gamepad_Get(4)->GetDescription(), "third");
    EXPECT_STREQ(Gamepad_Get(5)->GetDescription(), "second");
}

TEST_F(DInputTest, PadsInTheBackgroundKeepTheirValues)
{
    const int pad = m_pads.AttachGeneric(0x1234, 0x5678, 2, 4, 0);
    Start();
    m_pads.SetButton(pad, 0, true);
    Frame();
    Window_Proc(kWmKillFocus, 0, 0);
    m_pads.SetButton(pad, 0, false);
    Frame();
    EXPECT_TRUE(ButtonCheck(4, kFace1));
    Window_Proc(kWmSetFocus, 0, 0);
    Frame();
    EXPECT_FALSE(ButtonCheck(4, kFace1));
}

} // namespace
