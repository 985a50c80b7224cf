// Virtual keys in a game on a real window: the mouse pressed through the X server presses
// the key it lies on, and shown keys are drawn white over the finished frame.
#include "input/input_state.h"
#include "os/os_keys.h"
#include "window_game_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kWindowWidth = 160, kWindowHeight = 120;

class VirtualKeysWindowTest : public WindowGameTest
{
  protected:
    // Moves the pointer to a client point of the game's window and presses or lets go of
    // the left button there.
    static void Mouse(int x, int y, const char* action)
    {
        Xdotool(std::string("search --name '^") + kTitle + "$' mousemove --window %1 " + std::to_string(x) + " " +
                std::to_string(y) + " " + action + " 1");
    }

    static uint32_t Pixel(int x, int y)
    {
        uint8_t* p = GR_D3D_ReadScreenPixels(0, 0, kWindowWidth, kWindowHeight);
        if (p == nullptr) return 0;
        const uint8_t* at = p + (size_t(y) * kWindowWidth + x) * 4;
        const uint32_t rgb = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16;
        MemoryManager::Free(p);
        return rgb;
    }

    static std::string ErrorOf(const char* name, std::vector<RValue> args)
    {
        try {
            RValue r = Call(name, std::move(args));
            RValue_Free(&r);
        } catch (const KVVXLException& e) {
            return e.Message();
        }
        return "<no error>";
    }

};

TEST_F(VirtualKeysWindowTest, TheMousePressesAKeyAndShownKeysAreDrawnWhite)
{
    TestGame game;
    game.Header().windowWidth = kWindowWidth;
    game.Header().windowHeight = kWindowHeight;
    game.Room("r0", {}, {.width = kWindowWidth, .height = kWindowHeight});
    game.Room("r1", {}, {.width = kWindowWidth, .height = kWindowHeight});
    StartGame(game);
    EXPECT_EQ(Real("virtual_key_add", {N(100), N(100), N(5), N(5), N(kVkA)}), 1);
    Drop(Call("room_goto", {N(1)}));
    Frame();
    EXPECT_EQ(Real("virtual_key_add", {N(10), N(10), N(50), N(50), N(kVkSpace)}), 1)
        << "the room change freed every key";
    EXPECT_EQ(ErrorOf("virtual_key_show", {N(0)}), "Illegal virtual key handle");
    EXPECT_EQ(ErrorOf("virtual_key_show", {N(129)}), "Illegal virtual key handle");
    Focus();

    // Hidden, it still works: pressed in one frame, held while the button stays down.
    Mouse(10, 10, "mousedown");
    ASSERT_TRUE(FramesUntil([] { return IO_KeyCheck(kVkSpace); }));
    Frame();
    EXPECT_TRUE(IO_KeyCheck(kVkSpace));
    EXPECT_FALSE(IO_KeyCheckPressed(kVkSpace));
    Mouse(10, 10, "mouseup");
    ASSERT_TRUE(FramesUntil([] { return IO_KeyCheckReleased(kVkSpace); }));
    Frame();
    EXPECT_FALSE(IO_KeyCheckReleased(kVkSpace)) << "released once";

    Mouse(60, 60, "mousedown");
    ASSERT_TRUE(FramesUntil([] { return IO_MouseButtonCheck(1, 0); }));
    Frame();
    EXPECT_FALSE(IO_KeyCheck(kVkSpace)) << "(60, 60) lies outside";
    Mouse(60, 60, "mouseup");
    ASSERT_TRUE(FramesUntil([] { return IO_MouseButtonCheckReleased(1, 0); }));

    Drop(Call("virtual_key_show", {N(1)}));
    Frame();
    EXPECT_EQ(Pixel(10, 10), 0xFFFFFFu);
    EXPECT_EQ(Pixel(59, 59), 0xFFFFFFu);
    EXPECT_NE(Pixel(60, 30), 0xFFFFFFu);
    EXPECT_NE(Pixel(5, 5), 0xFFFFFFu);
    Mouse(30, 30, "mousedown");
    EXPECT_TRUE(FramesUntil([] { return IO_KeyCheckPressed(kVkSpace); })) << "a shown key works as well";
    Mouse(30, 30, "mouseup");
    Drop(Call("virtual_key_hide", {N(1)}));
    Frame();
    EXPECT_NE(Pixel(30, 30), 0xFFFFFFu);
}

} // namespace
