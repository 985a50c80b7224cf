// The SDL backend of the window: native events become the engine's event records, keys
// carry virtual-key codes, text arrives as UTF-16 units. Events are pushed into SDL's own
// queue, as the desktop would deliver them.
#include "os/os_window.h"

#include "os/linux/sdl_keys.h"
#include "os/os_keyboard.h"
#include "os/os_keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Gives each test a fresh window with an emptied queue. A test pushes SDL events, then Take polls
// them through the backend and returns the translated records in order.
class OsWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SOsWindowDesc desc;
        desc.width = 120;
        desc.height = 90;
        desc.title = "os window test";
        ASSERT_TRUE(OsWindow_Create(desc)) << OsWindow_LastError();
        // Creating the window queues events of its own; they are thrown away so that a test starts
        // with none.
        Drain();
    }

    void TearDown() override { OsWindow_Destroy(); }

    static void Drain()
    {
        SOsEvent e{EOsEvent::Close};
        while (OsWindow_PollEvent(&e)) {
        }
    }

    // The pushed events only: the X server may still deliver focus, pointer or size
    // events for the new window at any time, and those are not what these tests send.
    static std::vector<SOsEvent> Take()
    {
        std::vector<SOsEvent> events;
        SOsEvent e{EOsEvent::Close};
        while (OsWindow_PollEvent(&e)) {
            if (!IsWindowManagement(e.kind)) events.push_back(e);
        }
        return events;
    }

    // Kinds the desktop may send unasked. Take drops them, so a test that pushes one of these,
    // such as a mouse move, cannot find it there.
    static bool IsWindowManagement(EOsEvent kind)
    {
        switch (kind) {
        case EOsEvent::MouseMove:
        case EOsEvent::FocusGained:
        case EOsEvent::FocusLost:
        case EOsEvent::Resized:
        case EOsEvent::SizeMoveEnded:
        case EOsEvent::Minimized:
        case EOsEvent::Restored:
        case EOsEvent::Maximized:
            return true;
        default:
            return false;
        }
    }

    static void PushKey(uint32_t type, SDL_Scancode scancode, uint16_t mod, bool repeat)
    {
        SDL_Event ev{};
        ev.type = type;
        // With no window in focus this is 0, so the tests do not depend on the desktop giving
        // focus to the new window.
        ev.key.windowID = SDL_GetWindowID(SDL_GetKeyboardFocus());
        ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        ev.key.repeat = repeat ? 1 : 0;
        // Only the scancode is filled in and the keysym's sym stays 0, so the expected codes must
        // come from the physical key.
        ev.key.keysym.scancode = scancode;
        ev.key.keysym.mod = mod;
        SDL_PushEvent(&ev);
    }
};

TEST_F(OsWindowTest, KeysArriveAsVirtualKeysWithTheirFlags)
{
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_NONE, false);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_NONE, true);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT, false);
    PushKey(SDL_KEYUP, SDL_SCANCODE_RCTRL, KMOD_NONE, false);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_INTERNATIONAL5, KMOD_NONE, false); // no code: dropped
    std::vector<SOsEvent> events = Take();
    // Five keys were pushed; the one without a virtual-key code leaves no record at all.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, EOsEvent::KeyDown);
    EXPECT_EQ(events[0].key, kVkA);
    EXPECT_FALSE(events[0].repeat);
    EXPECT_TRUE(events[1].repeat);
    EXPECT_EQ(events[2].key, kVkF4);
    EXPECT_TRUE(events[2].alt);
    EXPECT_EQ(events[3].kind, EOsEvent::KeyUp);
    // Left and right modifiers share one code, and the extended flag is what marks the right Ctrl.
    EXPECT_EQ(events[3].key, kVkControl);
    EXPECT_TRUE(events[3].extended);
}

// Text events carry no control characters; the four editing keys type theirs with every
// key-down, auto-repeats included, unless Alt makes it a system key.
TEST_F(OsWindowTest, EditingKeysTypeTheirControlCharacters)
{
    // No text event is pushed here, so every Char below must have been made from a key-down.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, KMOD_NONE, false);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_NONE, true);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_TAB, KMOD_NONE, false);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, KMOD_NONE, false);
    PushKey(SDL_KEYUP, SDL_SCANCODE_ESCAPE, KMOD_NONE, false);
    // The Alt case: its key-down arrives, but no character 13 follows it.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT, false);
    std::vector<SOsEvent> events = Take();
    // For a Char only the unit is compared and for a key only the key code; the other field is a
    // filler 0.
    struct SWant
    {
        EOsEvent kind;
        int key;
        uint16_t unit;
    };
    const SWant want[] = {
        {EOsEvent::KeyDown, kVkBack, 0},   {EOsEvent::Char, 0, 8},         {EOsEvent::KeyDown, kVkReturn, 0},
        {EOsEvent::Char, 0, 13},           {EOsEvent::KeyDown, kVkTab, 0}, {EOsEvent::Char, 0, 9},
        {EOsEvent::KeyDown, kVkEscape, 0}, {EOsEvent::Char, 0, 27},        {EOsEvent::KeyUp, kVkEscape, 0},
        {EOsEvent::KeyDown, kVkReturn, 0},
    };
    // Asserted before the loop, which indexes want by the number of events received.
    ASSERT_EQ(events.size(), std::size(want));
    for (size_t i = 0; i < events.size(); i++) {
        EXPECT_EQ(events[i].kind, want[i].kind) << "event " << i;
        if (want[i].kind == EOsEvent::Char)
            EXPECT_EQ(events[i].unit, want[i].unit) << "event " << i;
        else
            EXPECT_EQ(events[i].key, want[i].key) << "event " << i;
    }
}

// keyboard_key_press and keyboard_key_release: the key arrives as if it had been typed.
TEST_F(OsWindowTest, PostedKeysArriveLikeTypedOnes)
{
    // Letter codes are consecutive, so kVkA + 2 is the C key.
    OsKeyboard_PostKey(kVkA + 2, true);
    OsKeyboard_PostKey(kVkA + 2, false);
    OsKeyboard_PostKey(kVkLShift, true);
    OsKeyboard_PostKey(0x07, true); // no key gives this code
    std::vector<SOsEvent> events = Take();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, EOsEvent::KeyDown);
    EXPECT_EQ(events[0].key, kVkA + 2);
    EXPECT_FALSE(events[0].repeat);
    EXPECT_EQ(events[1].kind, EOsEvent::KeyUp);
    // A side-specific code goes in and the general Shift code comes out, as with a typed key.
    EXPECT_EQ(events[2].key, kVkShift);
}

TEST_F(OsWindowTest, TextBecomesUtf16Units)
{
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    // Seven UTF-8 bytes become four units. The last character, U+1F600, lies above 0xFFFF and
    // needs a pair: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give 0xD83D and whose
    // lower ten bits 0x200 give 0xDE00.
    std::strcpy(ev.text.text, "a\xC3\xA9\xF0\x9F\x98\x80"); // a, e-acute, a grinning face
    SDL_PushEvent(&ev);
    std::vector<SOsEvent> events = Take();
    ASSERT_EQ(events.size(), 4u);
    const uint16_t want[] = {0x61, 0xE9, 0xD83D, 0xDE00};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(events[i].kind, EOsEvent::Char);
        EXPECT_EQ(events[i].unit, want[i]) << "unit " << i;
    }
}

TEST_F(OsWindowTest, MouseWheelAndCloseArrive)
{
    SDL_Event ev{};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_X2;
    ev.button.x = 12;
    ev.button.y = 34;
    SDL_PushEvent(&ev);
    // The event is a union, so it is cleared before reuse; otherwise the button's fields would
    // show through in the wheel event.
    ev = SDL_Event{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.y = -2;
    SDL_PushEvent(&ev);
    ev = SDL_Event{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
    std::vector<SOsEvent> events = Take();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, EOsEvent::MouseDown);
    EXPECT_EQ(events[0].button, 5);
    EXPECT_EQ(events[0].x, 12);
    EXPECT_EQ(events[0].y, 34);
    EXPECT_EQ(events[1].kind, EOsEvent::Wheel);
    // One wheel notch counts 120, so two notches towards the user give -240.
    EXPECT_EQ(events[1].delta, -240);
    EXPECT_EQ(events[2].kind, EOsEvent::Close);
}

TEST_F(OsWindowTest, WindowReportsItsClientSizeAndScreen)
{
    int w = 0, h = 0;
    ASSERT_TRUE(OsWindow_GetClientSize(&w, &h));
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 90);
    ASSERT_TRUE(OsWindow_GetScreenSize(&w, &h));
    // The screen's size depends on the machine, so it is only required to be positive.
    EXPECT_GT(w, 0);
    EXPECT_NE(OsWindow_Id(), 0u);
}

// Calls the translation directly and needs no window, hence no fixture.
TEST(SdlKeys, TranslationTable)
{
    struct SCase
    {
        SDL_Scancode scancode;
        bool numLock;
        int vk;
        bool extended;
    };
    // Num Lock decides the keypad digits: KP_7 is Numpad 7 with it and Home without. The extended
    // flag separates keys that share a code, such as the keypad's Enter from the main Return,
    // while keypad Home stays unextended, unlike the arrow key Left.
    const SCase cases[] = {
        {SDL_SCANCODE_Z, false, kVkA + 25, false},     {SDL_SCANCODE_0, false, kVk0, false},
        {SDL_SCANCODE_9, false, kVk0 + 9, false},      {SDL_SCANCODE_F12, false, kVkF1 + 11, false},
        {SDL_SCANCODE_F13, false, kVkF13, false},      {SDL_SCANCODE_KP_7, true, kVkNumpad0 + 7, false},
        {SDL_SCANCODE_KP_7, false, kVkHome, false},    {SDL_SCANCODE_KP_ENTER, true, kVkReturn, true},
        {SDL_SCANCODE_LEFT, false, kVkLeft, true},     {SDL_SCANCODE_RALT, false, kVkAlt, true},
        {SDL_SCANCODE_LSHIFT, false, kVkShift, false}, {SDL_SCANCODE_GRAVE, false, kVkOem3, false},
        {SDL_SCANCODE_SPACE, false, kVkSpace, false},
    };
    for (const SCase& c : cases) {
        SSdlKey key = SdlKeys_Translate(c.scancode, c.numLock);
        EXPECT_EQ(key.vk, c.vk) << SDL_GetScancodeName(c.scancode) << " numlock " << c.numLock;
        EXPECT_EQ(key.extended, c.extended) << SDL_GetScancodeName(c.scancode);
    }
}

} // namespace
