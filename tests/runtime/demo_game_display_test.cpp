// The demo game `make run` plays, in the built player on the test display: it loads, its
// room runs frame after frame (balls bouncing, the player's step, the text drawn) without a
// code error until the window is closed.
#include "demo/demo_game.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class DemoGameTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lumeno_demo_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        fs::remove_all(m_dir);
    }

    // Starts the player on the game; error dialogs are off so a code error only prints.
    void Start(const std::string& game)
    {
        const std::string log = (m_dir / "output.txt").string();
        m_pid = fork();
        ASSERT_GE(m_pid, 0);
        if (m_pid == 0) {
            setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
            if (!freopen(log.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(127);
            execl(LUMENO_BINARY, LUMENO_BINARY, "-noerrors", "-game", game.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // Waits up to a minute for the text in the output; false if the player ended first.
    bool WaitFor(const std::string& text)
    {
        for (int i = 0; i < 1200; i++) {
            if (Output().find(text) != std::string::npos) return true;
            if (waitpid(m_pid, nullptr, WNOHANG) != 0) {
                m_pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Ends the player through the close request and answers its exit code.
    int Close()
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output() const
    {
        std::ifstream in(m_dir / "output.txt");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path m_dir;
    pid_t m_pid = -1;
};

TEST_F(DemoGameTest, RunsFramesWithoutErrorsUntilClosed)
{
    Start(Demo_Game().Write((m_dir / "data.win").string()));
    ASSERT_TRUE(WaitFor("Entering main loop.\n")) << Output();
    // A couple of seconds of frames: every ball crosses an edge or two of the room.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(waitpid(m_pid, nullptr, WNOHANG), 0) << Output();
    EXPECT_EQ(Close(), 0) << Output();
    const std::string output = Output();
    EXPECT_NE(output.find("Lumeno demo: arrows move, Escape quits\n"), std::string::npos) << output;
    EXPECT_NE(output.find("###game_end###"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}

} // namespace
