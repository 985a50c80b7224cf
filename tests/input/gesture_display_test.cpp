// Gestures in a game on a real window: a mouse drag through the X server is a drag of
// device 0, and two touches made as SDL finger events (devices 1 and 2) moving apart pinch.
#include "event_data_print.h"
#include "input/gesture_events.h"
#include "input/input_state.h"
#include "os/os_window.h"
#include "window_game_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A small game whose object prints gesture event data runs on a 200-pixel window, and the tests
// look for the printed lines. StartWith starts the game and then captures its output; after that,
// input is sent from outside and frames are run until the game has seen it. Each stage of a
// gesture needs a frame of its own, because stages that arrive together could merge into one
// sampled state.
constexpr int kSize = 200;

class GestureWindowTest : public WindowGameTest
{
  protected:
    void StartWith(std::vector<SEventCode> events)
    {
        TestGame game;
        game.Header().windowWidth = game.Header().windowHeight = kSize;
        game.Object("o_gestures", std::move(events));
        game.Room("r0", {{"o_gestures", 0, 0}}, {.width = kSize, .height = kSize});
        StartGame(game);
        // Capturing starts after the game does, so what it prints while starting is not searched.
        m_output = std::make_unique<CCaptureConsole>(g_OutputConsole);
    }
    void TearDown() override
    {
        // The capture ends before the base class takes the game down.
        m_output.reset();
        WindowGameTest::TearDown();
    }

    // The line end stops "drag end 12" from matching "drag end 120".
    bool Printed(const std::string& line) const { return m_output->m_text.find(line + "\n") != std::string::npos; }

    static void Finger(uint32_t type, int64_t finger, float x, float y)
    {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = finger;
        // SDL gives finger positions as fractions of the window, so pixel 80 of 200 is sent as
        // 0.4.
        e.tfinger.x = x / kSize;
        e.tfinger.y = y / kSize;
        e.tfinger.pressure = 1.0f;
        e.tfinger.windowID = uint32_t(OsWindow_Id());
        // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a
        // negative number on failure.
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    std::unique_ptr<CCaptureConsole> m_output;
};

SEventCode Global(int32_t kind, const std::string& tag, const std::string& key)
{
    return {EEvent::Gesture, kGestureGlobalBase + kind, PrintEventData(tag, key)};
}

TEST_F(GestureWindowTest, AMouseDragIsADragOfTheMouse)
{
    StartWith({Global(kGestureDragStart, "drag start", "rawposX"), Global(kGestureDragging, "dragging", "touch"),
               Global(kGestureDragEnd, "drag end", "rawposX")});
    Focus();
    const std::string window = std::string("search --name '^") + kTitle + "$' mousemove --window %1 ";
    Xdotool(window + "20 30 mousedown 1");
    // The press must be seen at 20 before the pointer moves, or the drag would start elsewhere.
    ASSERT_TRUE(FramesUntil([] { return IO_MouseButtonCheck(1, 0); }));
    for (int x = 40; x <= 120; x += 40) {
        Xdotool(window + std::to_string(x) + " 30");
        ASSERT_TRUE(FramesUntil([x] { return g_InputState.current.deviceX[0] == x; }));
    }
    Xdotool(window + "120 30 mouseup 1");
    ASSERT_TRUE(FramesUntil([this] { return Printed("drag end 120"); })) << m_output->m_text;
    EXPECT_TRUE(Printed("drag start 20")) << m_output->m_text;
    EXPECT_TRUE(Printed("dragging 0"));
}

TEST_F(GestureWindowTest, TwoTouchesMovingApartPinchOut)
{
    StartWith({Global(kGesturePinchStart, "pinch start", "touch1"), Global(kGesturePinchOut, "pinch out", "touch2"),
               Global(kGesturePinchEnd, "pinch end", "relativescale")});
    Finger(SDL_FINGERDOWN, 11, 80, 100);
    Finger(SDL_FINGERDOWN, 12, 120, 100);
    // Both fingers are down, 40 pixels apart, in one frame before either moves.
    Frame();
    for (int step = 1; step <= 6; ++step) {
        // Each finger moves 8 pixels outwards, so the gap grows by 16 a step, from 40 to 136. The
        // sixth step leaves them at 32 and 168, where they are lifted.
        Finger(SDL_FINGERMOTION, 11, 80.0f - 8 * step, 100);
        Finger(SDL_FINGERMOTION, 12, 120.0f + 8 * step, 100);
        Frame();
    }
    Finger(SDL_FINGERUP, 11, 32, 100);
    Finger(SDL_FINGERUP, 12, 168, 100);
    ASSERT_TRUE(FramesUntil([this] { return Printed("pinch end 1"); })) << m_output->m_text;
    EXPECT_TRUE(Printed("pinch start 1")) << m_output->m_text;
    EXPECT_TRUE(Printed("pinch out 2"));
}

} // namespace
