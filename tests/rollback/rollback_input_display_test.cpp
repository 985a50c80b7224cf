// A rollback game's input from the real keyboard: keys pressed through the X server reach
// the player objects through the packed input of a local sync test, in the first run of
// each frame and in its re-simulation alike.
#include "../input/window_game_fixture.h"
#include "rollback_game_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The local player prints left × 1000 + d × 100 + d_pressed × 10 + d_released each step.
TestGame KeysGame()
{
    const std::string member = "push.v local.in\npush.v stacktop.";
    const std::string step = "push.v self.player_local\nconv.v.b\nbf done\n"
                             "call.i rollback_get_input 0\npop.v.v local.in\n" +
                             member + "left\npush.i 1000\nmul.i.v\n" + member + "d\npush.i 100\nmul.i.v\nadd.v.v\n" +
                             member + "d_pressed\npush.i 10\nmul.i.v\nadd.v.v\n" + member + "d_released\nadd.v.v\n" +
                             PrintTop() + "done:\n";
    const std::string create = PushJson("{'d': 68, 'left': [37, 65]}") + "call.i rollback_define_input 1\npopz.v\n" +
                               CallWith("rollback_define_player", {0}) + CallWith("rollback_create_game", {2});
    return GameTest::SmallGame()
        .Object("o_player", {{EEvent::Step, step}}, {.managed = true})
        .Object("o_ctrl", {{EEvent::Create, create}})
        .Room("r0", {{"o_ctrl", 0, 0}});
}

class RollbackKeysTest : public WindowGameTest
{
  protected:
    void TearDown() override
    {
        EndRollbackGame();
        m_output.reset();
        WindowGameTest::TearDown();
    }

    void StartKeysGame()
    {
        StartGame(KeysGame());
        Focus();
        m_output = std::make_unique<CCaptureConsole>(g_OutputConsole);
    }

    // Frames until the local player has printed `count` more lines; those lines.
    std::vector<std::string> NextLines(size_t count)
    {
        m_output->m_lines.clear();
        EXPECT_TRUE(FramesUntil([&] { return m_output->m_lines.size() >= count; }));
        std::vector<std::string> lines;
        for (std::string line : m_output->m_lines) {
            if (!line.empty() && line.back() == '\n') line.pop_back();
            lines.push_back(line);
        }
        lines.resize(count);
        return lines;
    }
    // Frames until a frame prints `value`; how many times that frame printed it (0 when
    // none did).
    long FramesUntilPrinted(const std::string& value)
    {
        long times = 0;
        FramesUntil([&] {
            times = std::count(m_output->m_lines.begin(), m_output->m_lines.end(), value + "\n");
            m_output->m_lines.clear();
            return times > 0;
        });
        return times;
    }

    std::unique_ptr<CCaptureConsole> m_output;
};

TEST_F(RollbackKeysTest, HoldingAKeyIsPressedInOneFrameAndReleasedInOneAgain)
{
    StartKeysGame();
    Xdotool("keydown d");
    // Each frame runs twice, the second time re-simulated from the frame before's state.
    EXPECT_EQ(FramesUntilPrinted("110"), 2);
    EXPECT_EQ(NextLines(4), (std::vector<std::string>{"100", "100", "100", "100"}));
    Xdotool("keyup d");
    EXPECT_EQ(FramesUntilPrinted("1"), 2);
    EXPECT_EQ(NextLines(2), (std::vector<std::string>{"0", "0"}));
}

TEST_F(RollbackKeysTest, EitherKeyOfALabelHoldsIt)
{
    StartKeysGame();
    for (const char* key : {"a", "Left"}) {
        Xdotool(std::string("keydown ") + key);
        EXPECT_GT(FramesUntilPrinted("1000"), 0) << key;
        Xdotool(std::string("keyup ") + key);
        EXPECT_GT(FramesUntilPrinted("0"), 0) << key;
    }
}

} // namespace
