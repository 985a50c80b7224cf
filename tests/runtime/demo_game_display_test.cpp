// The demo game `make run` plays, in the built player on the test display: it loads, its
// window shows its room (the background, the balls and the player read back from the first
// frame) and runs frame after frame (balls bouncing off the edges, the player and each
// other, the text drawn) without a code error until the window is closed.
#include "demo/demo_game.h"
#include "player_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// Prints draw_getpixel(x, y) of the finished frame.
std::string PrintPixel(int x, int y)
{
    return "push.i " + std::to_string(y) + "\nconv.i.v\npush.i " + std::to_string(x) +
           "\nconv.i.v\ncall.i draw_getpixel 2\ncall.i show_debug_message 1\npopz.v\n";
}

TEST_F(PlayerProcessTest, DemoGameRunsWithoutErrorsUntilClosed)
{
    // The first frame, after one step: the background far from every ball, the middle of the
    // ball that starts at (100, 120) (3 pixels from where it was, inside its radius of 7.5),
    // and a corner of the player's square away from the ball that starts on it.
    constexpr int kEndOfGUIDraw = 75;
    TestGame game = Demo_Game({{"o_probe"}});
    game.Object("o_probe", {{EEvent::Draw, kEndOfGUIDraw,
                             PrintPixel(600, 300) + PrintPixel(108, 128) + PrintPixel(325, 433) +
                                 "call.i instance_destroy 0\npopz.v\n"}});
    Start(game.Write((m_dir / "data.win").string()), true);
    ASSERT_FALSE(WaitForViewableWindow("Lumeno demo").empty()) << Output();
    // A couple of seconds of frames: every ball crosses an edge or two of the room.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(waitpid(m_pid, nullptr, WNOHANG), 0) << Output();
    EXPECT_EQ(Close(), 0) << Output();
    const std::string output = Output();
    EXPECT_NE(output.find("Lumeno demo: arrows or gamepad move, Escape quits\n"), std::string::npos)
        << output;
    const std::string background = "4202512\n", ball = "2150655\n", player = "14729216\n"; // 0xBBGGRR
    EXPECT_NE(output.find(background + ball + player), std::string::npos) << output;
    const size_t loop = output.find("Entering main loop.\n");
    ASSERT_NE(loop, std::string::npos) << output;
    EXPECT_NE(output.find("###game_end###", loop), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}

} // namespace
