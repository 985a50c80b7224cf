// The demo game `make run` plays, in the built player on the test display: it loads, its
// window shows and its room runs frame after frame (balls bouncing, one meeting the player
// and beeping, the text drawn) without a code error until the window is closed.
#include "demo/demo_game.h"
#include "player_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

TEST_F(PlayerProcessTest, DemoGameRunsWithoutErrorsUntilClosed)
{
    Start(Demo_Game().Write((m_dir / "data.win").string()), true);
    ASSERT_FALSE(WaitForViewableWindow("Lumeno demo").empty()) << Output();
    // A couple of seconds of frames: every ball crosses an edge or two of the room.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(waitpid(m_pid, nullptr, WNOHANG), 0) << Output();
    EXPECT_EQ(Close(), 0) << Output();
    const std::string output = Output();
    EXPECT_NE(output.find("Lumeno demo: arrows move, Escape quits\n"), std::string::npos) << output;
    const size_t loop = output.find("Entering main loop.\n");
    ASSERT_NE(loop, std::string::npos) << output;
    EXPECT_NE(output.find("###game_end###", loop), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}

} // namespace
